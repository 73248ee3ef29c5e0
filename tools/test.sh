#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite twice: in a plain build and
# with the address and undefined-behaviour sanitizers, and between them the
# command line's tests in a build without Qt; then the tests of the
# playback engine, the window, the command line, opening and the stress runs
# under ThreadSanitizer; then each fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
jobs=$(nproc)

run_suite() { # build-dir, ctest label filter, extra cmake arguments...
  local dir=$1 labels=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "$jobs" ${labels:+-L "$labels"})
}

run_suite build "" -DCMAKE_BUILD_TYPE=Release
# Without Qt the command line, its tests and the layers below still build.
run_suite build-headless "cli_tests|texts_tests" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DZOETRA_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  run_suite build-asan "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOETRA_SANITIZE=address,undefined -DZOETRA_BENCH=OFF
# The threads of the playback engine and the window, under ThreadSanitizer,
# which needs the kernel's address randomisation at 28 bits or fewer.
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] && [ "$(id -u)" -eq 0 ]; then
  sysctl -q -w vm.mmap_rnd_bits=28 || true
fi
export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp"
run_suite build-tsan "platform_tests|player_tests|gui_widget_tests|stress_tests" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOETRA_SANITIZE=thread -DZOETRA_BENCH=OFF
# And the command line's, which --check and --export read and encode on, and
# the opening of a long run of small chunks, which is read ahead on helpers.
(cd build-tsan && ctest --output-on-failure --no-tests=error -j "$jobs" -R '^CommandLine\.|^AnimationFile\.IndexesRuns')
unset TSAN_OPTIONS
# The fuzz targets, a minute each, after the inputs that once made them fail.
bash tools/fuzz.sh 60
