#!/usr/bin/env bash
# Whole-file decoding, zoetra --check against FFmpeg's CDXL decoder on the
# same 2000-chunk files of three kinds: 320x256 8-plane palette, 320x256
# HAM6 and 640x480 HAM8. Each kind's file is made, both decoders are timed
# on it in turns, and the medians of their wall times give the ratio. Fails
# when zoetra is not at least 10 times faster on the palette kind and 25
# times on the HAM kinds.
#
# usage: bash bench/check_vs_ffmpeg.sh [BUILD_DIR] [KIND...]
#        (default build; kinds palette8 ham6 ham8, all three by default)
set -euo pipefail
export LC_ALL=C

runs=7
# How many times faster than ffmpeg zoetra must be on a kind.
goal_for() { [[ $1 == ham* ]] && echo 25 || echo 10; }
# The number of chunks zoetra-make-bench-file writes.
expected_chunks=2000

bench_name=check_vs_ffmpeg
source "$(dirname "$0")/lib.sh"
take_kind_arguments "$@"
need_tools ffmpeg:ffmpeg

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/bench.cdxl

run_zoetra() { "$zoetra" --check "$file"; }
run_ffmpeg() { ffmpeg -nostdin -v error -f cdxl -i "$file" -an -f null -; }

failed=0
results=()
for kind in "${kinds[@]}"; do
    # One kind's file at a time: the HAM8 one alone is over 600 MB.
    "$maker" "--$kind" "$file"

    # The first run of each warms the page cache and shows that both decode
    # every chunk, so that neither is timed on less work than the other.
    summary=$(run_zoetra | grep -E '^[0-9]+ chunks, [0-9]+ failed, [0-9]+ not decoded$' || true)
    frames=$(ffmpeg -nostdin -v error -stats -f cdxl -i "$file" -an -f null - 2>&1 \
        | tr '\r' '\n' | sed -n 's/^frame= *\([0-9]*\).*/\1/p' | tail -n 1 || true)
    echo "$kind: zoetra --check: ${summary:-no summary line}; ffmpeg: ${frames:-no} frames"
    if [[ $summary != "$expected_chunks chunks, 0 failed, 0 not decoded" || $frames != "$expected_chunks" ]]; then
        echo "check_vs_ffmpeg: $kind: not every one of the $expected_chunks chunks was decoded by both" >&2
        exit 1
    fi

    read -r z f < <(medians_in_turns run_zoetra run_ffmpeg)
    goal=$(goal_for "$kind")
    line=$(awk -v kind="$kind" -v z="$z" -v f="$f" -v goal="$goal" 'BEGIN {
        printf "%-8s  zoetra --check %.3f s  ffmpeg %.2f s  ratio %.1fx  goal %dx  %s\n", kind, z, f, f / z,
            goal, (f / z >= goal ? "met" : "MISSED")
    }')
    results+=("$line")
    [[ $line == *met ]] || failed=1
done

echo "medians of $runs runs each, taken in turns, and how many times faster than ffmpeg zoetra must be:"
printf '%s\n' "${results[@]}"
exit $failed
