#!/usr/bin/env bash
# Sets up, builds and plays the demo animation that the build generates, in
# Zoetra's window. Without a display it plays in a virtual X server for a few
# seconds, saves a screenshot of the window and prints where it went.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

demo=build/demo.cdxl
./build/zoetra --info "$demo"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/zoetra "$demo"
fi

echo "demo: no display here, so the window plays in Xvfb for a few seconds"
work=$(mktemp -d)
xvfb_pid=
zoetra_pid=
cleanup() {
  if [ -n "$zoetra_pid" ]; then kill "$zoetra_pid" 2>/dev/null || true; wait "$zoetra_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

. tools/xvfb.sh
start_xvfb "$work" || exit 1
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# Without a sound card SDL's silent dummy output plays the sound, so that
# ALSA does not fill the terminal with complaints.
if [ ! -e /dev/snd ] && [ -z "${SDL_AUDIODRIVER:-}" ]; then
  export SDL_AUDIODRIVER=dummy
fi

./build/zoetra "$demo" &
zoetra_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$zoetra_pid" | head -n 1)
sleep 3
screenshot=$PWD/build/zoetra-demo.png
import -window "$window" "$screenshot"
kill -INT "$zoetra_pid"
wait "$zoetra_pid"
zoetra_pid=
echo "demo: a screenshot of the playing window is in $screenshot"
