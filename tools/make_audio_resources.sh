#!/usr/bin/env bash
# Regenerates the preview piano's resources into a directory: the 120 piano samples
# "Steinway-V<L>-<NNN>.flac", the reverb impulse response "Hamburg_Cathedral.wav" and the sampler
# preset "steinway_piano_preset.vtpreset". Every run gives the same bytes. Other files in the
# directory are left alone.
#
# usage: make_audio_resources.sh <piano_samples> <impulse_response> <piano_preset> <output directory> [jobs]
# (the build target audio_resources runs it into resources/ with the freshly built tools)
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 <piano_samples> <impulse_response> <piano_preset> <output directory> [jobs]" >&2
  exit 2
fi
piano_samples=$1
impulse_response=$2
piano_preset=$3
out=$4
jobs=${5:-4}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

mkdir -p "$out"
start=$(date +%s.%N)
"$here/piano_samples/render_piano.sh" "$piano_samples" "$out" "$jobs"
"$impulse_response" "$out/Hamburg_Cathedral.wav"
"$piano_preset" "$out/steinway_piano_preset.vtpreset" "$out"
end=$(date +%s.%N)

flac_bytes=$(find "$out" -maxdepth 1 -name 'Steinway-V*.flac' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
flac_count=$(find "$out" -maxdepth 1 -name 'Steinway-V*.flac' | wc -l)
echo "audio resources: $flac_count samples, $flac_bytes bytes of FLAC;" \
     "generated in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s"
