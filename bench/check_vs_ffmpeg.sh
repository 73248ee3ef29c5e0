#!/usr/bin/env bash
# Whole-file decoding, zoetra --check against FFmpeg's CDXL decoder on the
# same 2000-chunk 320x256 8-plane file, best wall time of a few runs each,
# taken in turns. Fails when zoetra is not at least 5 times faster.
#
# usage: bash bench/check_vs_ffmpeg.sh [BUILD_DIR]    (default build)
set -euo pipefail
export LC_ALL=C

build=${1:-build}
zoetra=$build/zoetra
maker=$build/bench/zoetra-make-bench-file
runs=5
goal=5
# The number of chunks zoetra-make-bench-file writes.
expected_chunks=2000

for tool in "$zoetra" "$maker"; do
    if [[ ! -x $tool ]]; then
        echo "check_vs_ffmpeg: $tool not found; build $build first" >&2
        exit 2
    fi
done

# FFmpeg is only the yardstick here, not something zoetra needs.
if ! command -v ffmpeg >/dev/null; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "check_vs_ffmpeg: ffmpeg not found; install it (apt-get install ffmpeg) or run as root" >&2
        exit 2
    fi
    echo "check_vs_ffmpeg: installing Debian's ffmpeg for the comparison" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ffmpeg >/dev/null
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/bench.cdxl
"$maker" "$file"

run_zoetra() { "$zoetra" --check "$file"; }
run_ffmpeg() { ffmpeg -nostdin -v error -f cdxl -i "$file" -an -f null -; }

# The first run of each warms the page cache and shows that both decode every
# chunk, so that neither is timed on less work than the other.
summary=$(run_zoetra | grep -E '^[0-9]+ chunks, [0-9]+ failed, [0-9]+ not decoded$' || true)
echo "zoetra --check: ${summary:-no summary line}"
if [[ $summary != "$expected_chunks chunks, 0 failed, 0 not decoded" ]]; then
    echo "check_vs_ffmpeg: zoetra did not decode all $expected_chunks chunks" >&2
    exit 1
fi
frames=$(ffmpeg -nostdin -v error -stats -f cdxl -i "$file" -an -f null - 2>&1 \
    | tr '\r' '\n' | sed -n 's/^frame= *\([0-9]*\).*/\1/p' | tail -n 1 || true)
echo "ffmpeg: ${frames:-no} frames"
if [[ $frames != "$expected_chunks" ]]; then
    echo "check_vs_ffmpeg: ffmpeg did not decode all $expected_chunks chunks" >&2
    exit 1
fi

# Seconds of wall time that one run of the command takes.
wall_time() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    local end=$EPOCHREALTIME
    awk -v start="$start" -v end="$end" 'BEGIN { printf "%.6f", end - start }'
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

best_zoetra=
best_ffmpeg=
for ((i = 0; i < runs; ++i)); do
    best_zoetra=$(smaller "$best_zoetra" "$(wall_time run_zoetra)")
    best_ffmpeg=$(smaller "$best_ffmpeg" "$(wall_time run_ffmpeg)")
done

awk -v z="$best_zoetra" -v f="$best_ffmpeg" -v goal="$goal" -v runs="$runs" 'BEGIN {
    ratio = f / z
    printf "zoetra --check: %.3f s, ffmpeg: %.2f s, ratio %.1fx (goal %dx; best of %d runs each)\n", z, f, ratio, goal, runs
    exit ratio >= goal ? 0 : 1
}'
