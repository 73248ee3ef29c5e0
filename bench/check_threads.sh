#!/usr/bin/env bash
# Whole-file checking on every core against one: zoetra --check pinned to a
# single core (where it reads with one thread) and free to use every core
# the script may, on the 2000-chunk files of check_vs_ffmpeg.sh: 320x256
# 8-plane palette, 320x256 HAM6 and 640x480 HAM8. Each kind's file is made,
# the two are timed in turns, and the medians of their wall times give the
# ratio. Fails when every core is not at least 5 times faster on every kind.
# The start of the program (zoetra --version) is timed too, and each ratio
# is also shown without it.
#
# usage: bash bench/check_threads.sh [BUILD_DIR] [KIND...]
#        (default build; kinds palette8 ham6 ham8, all three by default)
set -euo pipefail
export LC_ALL=C

runs=7
goal=5
expected_chunks=2000

bench_name=check_threads
source "$(dirname "$0")/lib.sh"
take_kind_arguments "$@"
need_tools taskset:util-linux

# The first core of those this script may use, for the one-thread run.
cores=$(taskset -cp $$ | sed 's/.*: *//')
one_core=${cores%%[-,]*}
every=$(nproc)
if ((every < 2)); then
    echo "check_threads: only one core to run on; nothing to compare" >&2
    exit 2
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/bench.cdxl
summary="$expected_chunks chunks, 0 failed, 0 not decoded"
on_one_core() { taskset -c "$one_core" "$zoetra" --check "$file"; }
on_every_core() { "$zoetra" --check "$file"; }

# What every run spends before it reads: loading the program and its
# libraries, the same on one core as on all. Printed beside each ratio, which
# is taken on whole runs all the same.
start_on_one_core() { taskset -c "$one_core" "$zoetra" --version; }
start_on_every_core() { "$zoetra" --version; }
read -r start_one start_all < <(medians_in_turns start_on_one_core start_on_every_core)

failed=0
results=()
for kind in "${kinds[@]}"; do
    "$maker" "--$kind" "$file"
    # The first runs warm the page cache and show that both read every chunk.
    one=$(on_one_core || true)
    all=$(on_every_core || true)
    if [[ $one != "$summary" || $all != "$summary" ]]; then
        echo "check_threads: $kind: not every chunk was read: '$one' / '$all'" >&2
        exit 1
    fi
    read -r o a < <(medians_in_turns on_one_core on_every_core)
    line=$(awk -v kind="$kind" -v o="$o" -v a="$a" -v n="$every" -v goal="$goal" \
        -v so="$start_one" -v sa="$start_all" 'BEGIN {
        less = a > sa ? sprintf("%.1fx", (o - so) / (a - sa)) : "-"
        printf "%-8s  one core %.3f s  %d cores %.3f s  ratio %.1fx (%s without the start)  %s\n", kind, o, n, a,
            o / a, less, (o / a >= goal ? "met" : "MISSED")
    }')
    results+=("$line")
    [[ $line == *met ]] || failed=1
done

echo "medians of $runs runs each, taken in turns; goal ${goal}x faster on every core than on one:"
awk -v so="$start_one" -v sa="$start_all" 'BEGIN {
    printf "start     one core %.3f s  every core %.3f s  (zoetra --version)\n", so, sa
}'
printf '%s\n' "${results[@]}"
exit $failed
