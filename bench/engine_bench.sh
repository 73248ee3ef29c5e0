#!/usr/bin/env bash
# The playback engine at real pace: A/V offset over 500 chunks, gaps over a
# 10-minute run and the player thread's CPU share over 60 s, one after
# another (about 11 minutes). Fails when a goal is missed.
#
# usage: bash bench/engine_bench.sh [BUILD_DIR] [engine_bench options]
#   e.g. bash bench/engine_bench.sh build --continuity-seconds 30 --cpu-seconds 10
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

exec "$bench" "$@"
