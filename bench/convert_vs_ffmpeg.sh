#!/usr/bin/env bash
# Converting a whole file into a video, zoetra --convert against FFmpeg's own
# command line with the same encoders: Matroska with FFV1 and FLAC, and
# MPEG-4 with H.264 (-crf 18, 4:2:0) and AAC. On the 2000-chunk 640x480 HAM8
# file that check_vs_ffmpeg.sh makes and on a real sample (Fruit.CDXL from
# ../shared/samples, skipped when absent), first on every core, then with
# both pinned to cores 0 and 1. The two run in turns into the same file
# name, removed between runs; for each it prints the median wall time, the
# median CPU time (user and system), the largest maximum resident size, the
# ratio of the wall times and the speed against the video's own length.
# Nothing is judged: the figures are printed.
#
# usage: bash bench/convert_vs_ffmpeg.sh [BUILD_DIR]   (default build)
#        RUNS=N for another number of runs each (default 3)
set -euo pipefail
export LC_ALL=C

build=${1:-build}
zoetra=$build/zoetra
maker=$build/bench/zoetra-make-bench-file
runs=${RUNS:-3}
expected_chunks=2000
sample=$(dirname "$0")/../../shared/samples/Fruit.CDXL

bench_name=convert_vs_ffmpeg
source "$(dirname "$0")/lib.sh"
need_built "$build" "$zoetra" "$maker" "$build/zoetra-convert"
need_tools ffmpeg:ffmpeg ffprobe:ffmpeg /usr/bin/time:time taskset:util-linux

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ham8=$dir/ham8.cdxl
"$maker" --ham8 "$ham8"
files=("$ham8")
if [[ -f $sample ]]; then
    files+=("$sample")
else
    echo "convert_vs_ffmpeg: no $sample; the real sample is skipped" >&2
fi

# Runs one conversion (the command, which writes $out) after removing $out
# and prints its wall time and CPU time in seconds and its maximum resident
# size in kilobytes.
measure() {
    rm -f "$out"
    sync
    /usr/bin/time -f '%e %U %S %M' -o "$dir/usage" "$@" >/dev/null 2>"$dir/stderr" ||
        { cat "$dir/stderr" >&2; echo "$bench_name: failed: $*" >&2; exit 1; }
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$dir/usage"
}

# The video's length in seconds and its count of video frames, on a line.
video_facts() {
    local length frames
    length=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1")
    frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
        -of default=nw=1:nk=1 "$1")
    echo "$length $frames"
}

results=()
for file in "${files[@]}"; do
    name=$(basename "$file")
    [[ $file == "$ham8" ]] && name="HAM8 640x480"
    for format in mkv mp4; do
        out=$dir/out.$format
        zoetra_convert=("$zoetra" --convert "$out" "$file")
        if [[ $format == mkv ]]; then
            ffmpeg_convert=(ffmpeg -nostdin -v error -f cdxl -i "$file" -c:v ffv1 -c:a flac "$out")
        else
            ffmpeg_convert=(ffmpeg -nostdin -v error -f cdxl -i "$file" -c:v libx264 -crf 18 -pix_fmt yuv420p
                -c:a aac "$out")
        fi
        # The first run of each warms the page cache and shows that both
        # write a frame for every chunk, so that neither is timed on less work.
        measure "${zoetra_convert[@]}" >/dev/null
        read -r length frames < <(video_facts "$out")
        measure "${ffmpeg_convert[@]}" >/dev/null
        read -r their_length their_frames < <(video_facts "$out")
        echo "$name $format: zoetra $frames frames, ${length} s; ffmpeg $their_frames frames, ${their_length} s"
        if [[ $file == "$ham8" && ($frames != "$expected_chunks" || $their_frames != "$expected_chunks") ]]; then
            echo "$bench_name: not every one of the $expected_chunks chunks was converted by both" >&2
            exit 1
        fi
        for pinning in all two; do
            prefix=()
            cores="every core ($(nproc))"
            if [[ $pinning == two ]]; then
                prefix=(taskset -c 0,1)
                cores="cores 0,1"
            fi
            z_wall=() z_cpu=() f_wall=() f_cpu=() z_peak=0 f_peak=0
            for ((i = 0; i < runs; ++i)); do
                read -r wall cpu kb < <(measure "${prefix[@]}" "${zoetra_convert[@]}")
                z_wall+=("$wall") z_cpu+=("$cpu")
                ((kb > z_peak)) && z_peak=$kb
                read -r wall cpu kb < <(measure "${prefix[@]}" "${ffmpeg_convert[@]}")
                f_wall+=("$wall") f_cpu+=("$cpu")
                ((kb > f_peak)) && f_peak=$kb
            done
            results+=("$(awk -v what="$name $format, $cores" -v seconds="$length" \
                -v zw="$(printf '%s\n' "${z_wall[@]}" | median)" -v zc="$(printf '%s\n' "${z_cpu[@]}" | median)" \
                -v fw="$(printf '%s\n' "${f_wall[@]}" | median)" -v fc="$(printf '%s\n' "${f_cpu[@]}" | median)" \
                -v zm="$z_peak" -v fm="$f_peak" 'BEGIN {
                printf "%-32s zoetra %7.2f s wall %7.2f s CPU %4d MB %6.1fx real time | " \
                    "ffmpeg %7.2f s wall %7.2f s CPU %4d MB %6.1fx real time | ratio %5.2fx\n",
                    what, zw, zc, zm / 1000, seconds / zw, fw, fc, fm / 1000, seconds / fw, fw / zw
            }')")
        done
    done
done

echo "medians of $runs runs each, taken in turns (peak memory: the largest of the runs;" \
    "ratio: ffmpeg's wall time over zoetra's):"
printf '%s\n' "${results[@]}"
