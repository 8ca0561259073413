#!/usr/bin/env bash
# Makes the 120 embedded piano samples "Steinway-V<L>-<NNN>.flac": renders every root note of every
# velocity layer from the grand piano of Debian's MuseScore General (Lite) soundfont with fluidsynth
# (no reverb, no chorus, 44.1 kHz, 32-bit float), masters the renders to FLAC with piano_samples and
# checks the result. The output is the same bytes on every run.
#
# usage: render_piano.sh <piano_samples executable> <output directory> [parallel jobs, default 4]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <piano_samples executable> <output directory> [jobs]" >&2
  exit 2
fi
tool=$1
out=$2
jobs=${3:-4}
soundfont=/usr/share/sounds/sf3/MuseScore_General_Lite.sf3

for need in fluidsynth "$tool" "$soundfont"; do
  if ! command -v "$need" >/dev/null 2>&1 && [ ! -e "$need" ]; then
    echo "render_piano: $need is missing (run tools/setup.sh, build piano_samples)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/cantivo-piano.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$tool" notes "$work"

# One fluidsynth process per note: no interactive shell, no MIDI input, no reverb or chorus,
# a fixed rate and gain, only the samples of the piano preset decoded, raw little-endian floats.
render_one() {
  fluidsynth -q -n -i -R 0 -C 0 -r 44100 -g 0.5 \
    -o synth.dynamic-sample-loading=1 -o synth.cpu-cores=1 \
    -T raw -O float -E little -F "${2%.mid}.raw" "$1" "$2" >/dev/null
}
export -f render_one
find "$work" -name '*.mid' -print0 | sort -z | xargs -0 -n 1 -P "$jobs" bash -c 'render_one "$0" "$1"' "$soundfont"

"$tool" master "$work" "$out"
"$tool" check "$out"
