#!/usr/bin/env bash
# Builds the Cantivo plug-in, installs the VST3 bundle where Linux hosts look for it (~/.vst3) and
# starts the Standalone window. Installs missing Debian packages first. Builds only the VST3 and the
# Standalone targets and what they link; the tests, tools and benchmarks are tools/test.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target Cantivo_VST3 Cantivo_Standalone

vst3="build/plugin/Cantivo_artefacts/Release/VST3/Cantivo.vst3"
standalone="build/plugin/Cantivo_artefacts/Release/Standalone/Cantivo"
if [ ! -d "$vst3" ]; then
  echo "run: the plug-in was not built (configure with -DCANTIVO_BUILD_PLUGIN=ON)" >&2
  exit 1
fi

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Cantivo.vst3"
cp -r "$vst3" "$HOME/.vst3/"
echo "run: installed $HOME/.vst3/Cantivo.vst3"

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY is not set), so the Standalone window is not started."
  echo "     On a desktop, run: $standalone"
  echo "     Without one, try it under a virtual display: xvfb-run -a $standalone"
  exit 0
fi
exec "$standalone"
