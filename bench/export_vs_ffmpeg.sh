#!/usr/bin/env bash
# Exporting every frame as PNG, zoetra --export against FFmpeg's PNG export
# with its default settings, on the same 2000-chunk 640x480 HAM8 file: first
# on every core of the machine, then with both pinned to cores 0 and 1. Each
# is timed on the same folder, emptied between runs, in turns; the medians of
# the wall times give the ratio, and zoetra's peak memory is the largest
# maximum resident size of its runs. Fails when zoetra, on every core, is not
# at least 3 times faster or takes 100 MB or more; the figure on two cores is
# printed, not judged.
#
# usage: bash bench/export_vs_ffmpeg.sh [BUILD_DIR]   (default build)
set -euo pipefail
export LC_ALL=C

build=${1:-build}
zoetra=$build/zoetra
maker=$build/bench/zoetra-make-bench-file
runs=5
goal=3
memory_goal_kb=$((100 * 1000))
expected_chunks=2000

bench_name=export_vs_ffmpeg
source "$(dirname "$0")/lib.sh"
need_built "$build" "$zoetra" "$maker"
need_tools ffmpeg:ffmpeg /usr/bin/time:time taskset:util-linux

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/bench.cdxl
out=$dir/out
"$maker" --ham8 "$file"

# Runs one export (the command after the folder it writes) into an empty
# folder and prints its wall time in seconds and its maximum resident size in
# kilobytes. The emptying is not timed, and what the last run wrote is on
# disk before the next starts.
measure() {
    rm -rf "$out"
    mkdir -p "$out"
    sync
    local start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$dir/memory" "$@" >/dev/null
    local end=$EPOCHREALTIME
    awk -v start="$start" -v end="$end" -v memory="$(tail -n 1 "$dir/memory")" \
        'BEGIN { printf "%.6f %d\n", end - start, memory }'
}

zoetra_export=("$zoetra" --export "$out" "$file")
ffmpeg_export=(ffmpeg -nostdin -v error -f cdxl -i "$file" -autoscale 0 -fps_mode passthrough "$out/%05d.png")

# The first run of each warms the page cache and shows that both write a
# picture for every chunk, so that neither is timed on less work.
measure "${zoetra_export[@]}" >/dev/null
pictures=$(find "$out" -name 'frame*.png' | wc -l)
listed=$(grep -c ' READ_OK ' "$out/frames.txt" || true)
measure "${ffmpeg_export[@]}" >/dev/null
theirs=$(find "$out" -name '*.png' | wc -l)
echo "zoetra --export: $pictures pictures, $listed chunks read; ffmpeg: $theirs pictures"
if [[ $pictures != "$expected_chunks" || $listed != "$expected_chunks" || $theirs != "$expected_chunks" ]]; then
    echo "export_vs_ffmpeg: not every one of the $expected_chunks chunks was exported by both" >&2
    exit 1
fi

failed=0
results=()
for pinning in all two; do
    prefix=()
    label="every core ($(nproc))"
    if [[ $pinning == two ]]; then
        prefix=(taskset -c 0,1)
        label="cores 0,1"
    fi
    zoetra_times=()
    ffmpeg_times=()
    peak_kb=0
    for ((i = 0; i < runs; ++i)); do
        read -r seconds kb < <(measure "${prefix[@]}" "${zoetra_export[@]}")
        zoetra_times+=("$seconds")
        if ((kb > peak_kb)); then
            peak_kb=$kb
        fi
        read -r seconds kb < <(measure "${prefix[@]}" "${ffmpeg_export[@]}")
        ffmpeg_times+=("$seconds")
    done
    z=$(printf '%s\n' "${zoetra_times[@]}" | median)
    f=$(printf '%s\n' "${ffmpeg_times[@]}" | median)
    line=$(awk -v label="$label" -v z="$z" -v f="$f" -v kb="$peak_kb" -v goal="$goal" -v memory="$memory_goal_kb" \
        -v judged="$([[ $pinning == all ]] && echo 1 || echo 0)" 'BEGIN {
        verdict = !judged ? "" : (f / z >= goal && kb < memory ? "  met" : "  MISSED")
        printf "%-17s zoetra --export %6.2f s (peak %3d MB)  ffmpeg %6.2f s  ratio %4.1fx%s\n",
            label, z, kb / 1000, f, f / z, verdict
    }')
    results+=("$line")
    if [[ $line == *MISSED ]]; then
        failed=1
    fi
done

echo "medians of $runs runs each, taken in turns; goal on every core: ${goal}x faster than ffmpeg," \
    "under $((memory_goal_kb / 1000)) MB:"
printf '%s\n' "${results[@]}"
exit $failed
