#!/usr/bin/env bash
# The playback engine at real pace: A/V offset, gaps in the heard output and
# the player thread's CPU share. Options pass through to engine_bench, whose
# defaults take about 11½ minutes. --figures runs the whole set, first
# without load and then with --load, and ends with a table (about 31
# minutes); --figures-quick runs it at a tenth of the lengths, as a smoke run
# (about 3 minutes). Fails when a goal is missed.
#
# usage: bash bench/engine_bench.sh [BUILD_DIR] [engine_bench options | --figures | --figures-quick]
#   e.g. bash bench/engine_bench.sh build --continuity-seconds 30 --cpu-seconds 10 --chunk-rate 50
set -euo pipefail
export LC_ALL=C

build=build
if [[ $# -gt 0 && $1 != --* ]]; then
    build=$1
    shift
fi
bench=$build/bench/engine_bench
if [[ ! -x $bench ]]; then
    echo "engine_bench: $bench not found; build $build first" >&2
    exit 2
fi

case ${1-} in
    --figures) scale=1 ;;
    --figures-quick) scale=10 ;;
    *) exec "$bench" "$@" ;;
esac
if [[ $# -ne 1 ]]; then
    echo "usage: bash bench/engine_bench.sh [BUILD_DIR] --figures|--figures-quick (nothing after it)" >&2
    exit 2
fi

# measurement, its length (chunks or seconds) in the full set, chunk rate
figures=(
    "av 500 25"
    "continuity 600 25"
    "continuity 120 50"
    "continuity 120 100"
    "cpu 60 25"
)
declare -A lengthOption=([av]=--av-chunks [continuity]=--continuity-seconds [cpu]=--cpu-seconds)
declare -A lengthUnit=([av]=chunks [continuity]=s [cpu]=s)
# The figure each measurement's output line gives, for the table.
declare -A figurePattern=(
    [av]='s/^A\/V: .* median \([-0-9.]*\) ms, worst \([-0-9.]*\) ms .* worst after it \([-0-9.]*\) ms.*/median \1, worst \2 (after the first \3) ms/p'
    [continuity]='s/^continuity: .* \([0-9]*\) gaps in the output; smallest lead \([-0-9.]* ms\) .*/\1 gaps, smallest lead \2/p'
    [cpu]='s/^CPU: player thread \([0-9.]*%\) of one core .*/player thread \1 of one core/p'
)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
rows=()
missed=0
for load in "" --load; do
    for figure in "${figures[@]}"; do
        read -r measurement length rate <<<"$figure"
        length=$((length / scale))
        echo
        echo "== $measurement, $length ${lengthUnit[$measurement]} at $rate/s, palette8${load:+, $load}"
        status=0
        "$bench" --only "$measurement" "${lengthOption[$measurement]}" "$length" --chunk-rate "$rate" \
            --picture palette8 $load | tee "$log" || status=$?
        result=$(sed -n "${figurePattern[$measurement]}" "$log")
        case $status in
            0) verdict=met ;;
            1) verdict=MISSED ;;
            *) verdict="failed ($status)" ;;
        esac
        [[ $status -eq 0 ]] || missed=1
        rows+=("${load:-none}|$measurement $length ${lengthUnit[$measurement]} at $rate/s|${result:-no figure}|$verdict")
    done
done

echo
printf '%-7s  %-26s  %-54s  %s\n' load measurement figure goal
for row in "${rows[@]}"; do
    IFS='|' read -r load what result verdict <<<"$row"
    printf '%-7s  %-26s  %-54s  %s\n' "$load" "$what" "$result" "$verdict"
done
exit "$missed"
