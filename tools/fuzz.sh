#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, makes their seed
# corpus, runs each target over the inputs that once made it fail and then
# fuzzes the targets one after another for SECONDS x 4 in all (default 60:
# four minutes), an equal share each. Prints a line per target and exits
# non-zero when any target fails.
#
#   tools/fuzz.sh [SECONDS]
#
# ZOETRA_FUZZ_BUILD names another build folder than build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case $seconds in
  '' | *[!0-9]*) echo "usage: tools/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
targets=(fuzz_file fuzz_decode fuzz_catalog fuzz_export fuzz_thumbnail)
share=$((seconds * 4 / ${#targets[@]}))
[ "$share" -gt 0 ] || share=1

bash tools/install-deps.sh
build=${ZOETRA_FUZZ_BUILD:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZOETRA_FUZZ=ON -DZOETRA_TESTS=OFF -DZOETRA_BENCH=OFF
cmake --build "$build"

work=$build/fuzz
rm -rf "$work/seeds"
"$build/tests/fuzz/zoetra-fuzz-seeds" "$work/seeds"
# The export and thumbnail targets write into a temporary folder for every
# input: in memory when /dev/shm takes one (a disk's metadata writes would
# set their pace), else inside the build tree.
if tmp=$(mktemp -d /dev/shm/zoetra-fuzz.XXXXXX 2>/dev/null); then
  trap 'rm -rf "$tmp"' EXIT
else
  tmp=$PWD/$work/tmp
  mkdir -p "$tmp"
fi
export TMPDIR=$tmp
export UBSAN_OPTIONS=print_stacktrace=1

failed=0
for target in "${targets[@]}"; do
  fuzzer=$build/tests/fuzz/$target
  corpus=$work/corpus/$target
  artifacts=$work/artifacts/$target
  log=$work/$target.log
  mkdir -p "$corpus" "$artifacts"

  saved=()
  for input in tests/fuzz/regressions/$target/*; do
    if [ -f "$input" ] && [ "$(basename "$input")" != README.md ]; then
      saved+=("$input")
    fi
  done
  limits=(-timeout=10 -rss_limit_mb=2048)
  export ASAN_OPTIONS=
  if [ "$target" = fuzz_export ]; then
    # Freed blocks wait in a quarantine of 16 MB, not the default 256: more
    # than one input frees, and each picture's zlib state then comes from
    # memory already mapped rather than from fresh pages, which made a small
    # picture's encoding two to four times slower.
    export ASAN_OPTIONS=quarantine_size_mb=16
    # Inputs of up to 8 kB, not the 32 kB of the largest seed: a file that
    # long holds only more pictures and chunks of the kinds a shorter one
    # has, and the fuzzer spent most of its time on such inputs once its
    # corpus had grown (from 4,500 executions a second to under 2,000).
    limits+=(-max_len=8192)
  fi
  if [ "$target" = fuzz_thumbnail ]; then
    # The thumbnail's budget, about a second and 64 MB on any file, as the
    # sanitizers see it: they run it two to three times slower; no block may
    # be larger than the whole budget; and the process may grow by the budget
    # and its shadow (1/8) over its own 40-50 MB, with the quarantine of
    # freed blocks cut to 16 MB so that what one input freed does not count
    # against the next.
    limits=(-timeout=2 -malloc_limit_mb=64 -rss_limit_mb=160)
    export ASAN_OPTIONS=quarantine_size_mb=16
  fi
  if [ ${#saved[@]} -gt 0 ] && ! "$fuzzer" "${limits[@]}" "${saved[@]}" >"$work/$target-regressions.log" 2>&1; then
    echo "fuzz: $target: a saved input fails again, see $work/$target-regressions.log"
    failed=1
    continue
  fi

  if "$fuzzer" "${limits[@]}" -max_total_time="$share" -artifact_prefix="$artifacts/" \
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
