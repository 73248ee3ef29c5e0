#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, makes their seed
# corpus, runs each target over the inputs that once made it fail and then
# fuzzes it for SECONDS_PER_TARGET (default 60). Prints a line per target and
# exits non-zero when any target fails.
#
#   tools/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case $seconds in
  '' | *[!0-9]*) echo "usage: tools/fuzz.sh [SECONDS_PER_TARGET]" >&2; exit 2 ;;
esac

bash tools/install-deps.sh
build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOETRA_FUZZ=ON -DZOETRA_TESTS=OFF -DZOETRA_BENCH=OFF
cmake --build "$build"

work=$build/fuzz
rm -rf "$work/seeds"
"$build/tests/fuzz/zoetra-fuzz-seeds" "$work/seeds"
# The export target writes its pictures and sound to a temporary folder:
# keep it, and whatever a crash leaves there, inside the build tree.
mkdir -p "$work/tmp"
export TMPDIR=$PWD/$work/tmp
export UBSAN_OPTIONS=print_stacktrace=1

failed=0
for target in fuzz_file fuzz_decode fuzz_catalog fuzz_export; do
  fuzzer=$build/tests/fuzz/$target
  corpus=$work/corpus/$target
  artifacts=$work/artifacts/$target
  log=$work/$target.log
  mkdir -p "$corpus" "$artifacts"

  saved=()
  for input in tests/fuzz/regressions/$target/*; do
    [ "$(basename "$input")" = README.md ] || saved+=("$input")
  done
  limits=(-timeout=10 -rss_limit_mb=2048)
  if [ ${#saved[@]} -gt 0 ] && ! "$fuzzer" "${limits[@]}" "${saved[@]}" >"$work/$target-regressions.log" 2>&1; then
    echo "fuzz: $target: a saved input fails again, see $work/$target-regressions.log"
    failed=1
    continue
  fi

  if "$fuzzer" "${limits[@]}" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
    "$corpus" "$work/seeds/$target" >"$log" 2>&1; then
    done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)
    echo "fuzz: $target: saved inputs clean (${#saved[@]}); ${done_line#Done }, nothing found"
  else
    echo "fuzz: $target: FAILED, see $log; the input is in $artifacts/:"
    grep -E '^(==[0-9]+== ?ERROR|SUMMARY|.*runtime error|fuzz check failed)' "$log" | head -n 5 | sed 's/^/  /' || true
    failed=1
  fi
done
exit $failed
