#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and regenerating
# Cantivo's resources needs. Safe to run again: it installs only what is
# missing and says what that is. Needs root (or sudo) for apt-get.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang libclang-rt-14-dev
  # the sanitizers' symbolizer: clang's runtime runs /usr/bin/llvm-symbolizer-14 to put function
  # names and lines into a report (without it: "invalid path to external symbolizer")
  llvm-14
  # framework and the system libraries it links
  juce-modules-source libflac-dev libasound2-dev libfreetype-dev libpng-dev zlib1g-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
  libgl-dev libcurl4-gnutls-dev
  # a font for the window's text (the framework finds fonts through fontconfig)
  fontconfig fonts-dejavu-core
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # resource tools: piano samples rendered from a free soundfont
  fluidsynth musescore-general-soundfont-small flac
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
