#!/usr/bin/env bash
# Sets up, builds and runs Zoetra on the demo animation it generates.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

./build/zoetra --info build/demo.cdxl
./build/zoetra --check build/demo.cdxl
