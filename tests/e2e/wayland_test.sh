#!/usr/bin/env bash
# The program's window on Wayland itself, in a private headless Weston: the
# Qt platform plugin opens it without a warning, the empty window shows its
# black video area, a real file plays in it at its own shape in the file's
# colours and asks the session bus to keep the screen on, fullscreen (asked
# through the media controls, since a headless compositor has no keyboard)
# covers the output and ends, and the program ends with 0 on SIGINT.
# Usage: wayland_test.sh ZOETRA WINDOW_PROBE SAMPLES_DIR DEMO. The first real
# file of SAMPLES_DIR plays; without one, the generated DEMO. Exit 77: skipped.
set -euo pipefail

zoetra=$1
probe=$2
samples=${ZOETRA_SAMPLES:-$3}
demo=$4

for tool in weston weston-screenshooter weston-debug convert dbus-run-session dbus-send dbus-monitor; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "wayland_test: $tool is not installed, skipping"
    exit 77
  fi
done
. "$(dirname "$0")/picture_checks.sh"
pick_sample

# The bus of this test alone, which ends with it.
if [ -z "${ZOETRA_WAYLAND_TEST_BUS:-}" ]; then
  ZOETRA_WAYLAND_TEST_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
weston_pid=
app_pid=
monitor_pid=
cleanup() {
  for pid in $app_pid $monitor_pid $weston_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wayland_test: $*" >&2
  exit 1
}

# A private runtime folder for the compositor's socket, settings of the
# test's own, English texts, sound on no card, and no X server to fall back to.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config LANGUAGE=en SDL_AUDIODRIVER=dummy
export WAYLAND_DISPLAY=zoetra-test QT_QPA_PLATFORM=wayland
unset DISPLAY

# Pixman draws without a GPU; --debug lets the screenshooter and the scene
# graph's reader in.
HOME=$work weston --backend=headless-backend.so --use-pixman --debug --idle-time=0 --width=1024 --height=768 \
  --socket="$WAYLAND_DISPLAY" >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || fail "Weston did not start: $(cat "$work/weston.log")"

# The program's window as Weston places it: sets X, Y, WIDTH, HEIGHT and
# TITLE; returns 1 while there is none.
geometry() {
  local found
  found=$(timeout 10 weston-debug scene-graph 2>/dev/null | awk -v pid="PID $app_pid," '
    /top-level window/ && index($0, pid) { title = $0; sub(/^.*top-level window '\''/, "", title); sub(/'\'' of .*$/, "", title); take = 1; next }
    take && /position:/ { gsub(/[(),>-]/, " "); print $2, $3, $4 - $2, $5 - $3, title; exit }')
  [ -n "$found" ] || return 1
  read -r X Y WIDTH HEIGHT TITLE <<<"$found"
}

# Qt's Wayland plugin and libwayland-client keep allocations to the end that
# LeakSanitizer cannot name (the plugin is unloaded by then); Zoetra's own
# memory is checked by the X11 and offscreen tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# Starts the program with the arguments given, sets app_pid, and waits for
# its window; title, when given, is what the window's title must begin with.
start() {
  local title=$1
  shift
  "$zoetra" "$@" 2>>"$work/zoetra.err" &
  app_pid=$!
  for _ in $(seq 100); do
    geometry && [[ $TITLE == "$title"* ]] && return
    sleep 0.1
  done
  fail "no window titled \"$title\" appeared"
}

# The whole output through Weston's screenshooter, as $work/NAME.ppm.
grab() {
  local shot
  rm -rf "$work/shot"
  mkdir "$work/shot"
  (cd "$work/shot" && weston-screenshooter) || fail "the screenshooter failed"
  for _ in $(seq 100); do
    shot=$(find "$work/shot" -name '*.png' | head -n 1)
    [ -n "$shot" ] && convert "$shot" -depth 8 "ppm:$work/$1.ppm" 2>/dev/null && return
    sleep 0.1
  done
  fail "no screenshot came"
}

echo "wayland_test: the empty window"
start Zoetra
settle
grab empty
measure_area empty
kill -INT "$app_pid"
expect_exit SIGINT

# The calls that keep the screen on; nobody answers them on this bus.
dbus-monitor --session "type='method_call',member='Inhibit'" >"$work/inhibit.log" 2>&1 &
monitor_pid=$!

echo "wayland_test: $sample plays"
start "$(basename "$sample")" "$sample"
settle
grab opened
expect_fitted_in_window opened
# Playing: a later picture differs.
for attempt in $(seq 20); do
  grab later
  cmp -s "$work/opened.ppm" "$work/later.ppm" || break
  [ "$attempt" -lt 20 ] || fail "the picture did not change while playing"
  sleep 0.25
done
expect_fitted_in_window later
for _ in $(seq 100); do
  grep -q "interface=org.freedesktop.ScreenSaver; member=Inhibit" "$work/inhibit.log" && break
  sleep 0.1
done
grep -q "interface=org.freedesktop.ScreenSaver; member=Inhibit" "$work/inhibit.log" ||
  fail "playing did not ask to keep the screen on"

echo "wayland_test: fullscreen covers the output and ends"
fullscreen() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zoetra /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Set string:org.mpris.MediaPlayer2 string:Fullscreen "variant:boolean:$1" \
    >/dev/null 2>&1
}
# Waits for the window to have the geometry given: "X Y WIDTH HEIGHT".
expect_geometry() {
  for _ in $(seq 100); do
    geometry && [ "$X $Y $WIDTH $HEIGHT" = "$1" ] && return
    sleep 0.1
  done
  fail "$2: the window is $WIDTH x $HEIGHT at $X,$Y, not $1"
}
before="$X $Y $WIDTH $HEIGHT"
for _ in $(seq 100); do
  fullscreen true && break
  sleep 0.1
done
expect_geometry "0 0 1024 768" fullscreen
grab fullscreen
expect_fitted fullscreen 0 0 1024 768
fullscreen false
expect_geometry "$before" "after fullscreen"
kill -INT "$app_pid"
expect_exit SIGINT

# Qt says on standard error when the platform plugin is missing or falls
# back, or when the compositor lacks something the window asks for.
if grep -i -E "qt\.qpa|wayland" "$work/zoetra.err" >&2; then
  fail "the program warned about the platform (above)"
fi
echo "wayland_test: passed"
