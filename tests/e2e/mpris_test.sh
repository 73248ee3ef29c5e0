#!/usr/bin/env bash
# The desktop's media controls end to end: the real program in a private Xvfb
# on a private session bus, driven by playerctl as the desktop's media keys
# and panels drive it. It says it plays, pauses (the picture stands still)
# and plays again, seeks, names the file and its length, takes the volume,
# goes on to the next file of the list, a second program takes a name of its
# own, and Quit ends it with 0, removing the picture it gave the desktop; a
# bus that takes the connection and never answers does not hold the window.
# Usage: mpris_test.sh ZOETRA DEMO. Exit 77: skipped.
set -euo pipefail

zoetra=$1
demo=$2

for tool in Xvfb xdotool import playerctl dbus-run-session dbus-send dbus-monitor; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "mpris_test: $tool is not installed, skipping"
    exit 77
  fi
done
# The bus of this test alone, which ends with it.
if [ -z "${ZOETRA_MPRIS_TEST_BUS:-}" ]; then
  ZOETRA_MPRIS_TEST_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
xvfb_pid=
app_pid=
second_pid=
monitor_pid=
silent_pid=
cleanup() {
  for pid in $app_pid $second_pid $monitor_pid $silent_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "mpris_test: $*" >&2
  [ -s "$work/zoetra.err" ] && sed 's/^/  zoetra: /' "$work/zoetra.err" >&2
  exit 1
}

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache LANGUAGE=en \
  SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

. "$(dirname "$0")/../../tools/xvfb.sh"
start_xvfb "$work" || fail "no X server"

# Two files of the list, told apart by their names; at a quarter of its rate
# the demo lasts long enough to seek 10 s into.
cp "$demo" "$work/first.cdxl"
cp "$demo" "$work/second.cdxl"

dbus-monitor --session "type='signal',member='PropertiesChanged'" "type='signal',member='Seeked'" \
  >"$work/signals.log" 2>&1 &
monitor_pid=$!

# Polls until the command prints what is expected, for up to 20 s.
await() {
  local expected=$1 got=
  shift
  for _ in $(seq 200); do
    got=$("$@" 2>/dev/null || true)
    [ "$got" = "$expected" ] && return 0
    sleep 0.1
  done
  fail "$* said \"$got\", not \"$expected\""
}

ctl() {
  playerctl -p zoetra "$@"
}

grab() {
  import -window "$window" -depth 8 "ppm:$work/$1.ppm"
}

"$zoetra" --rate 2756 "$work/first.cdxl" "$work/second.cdxl" 2>>"$work/zoetra.err" &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" | head -n 1)
[ -n "$window" ] || fail "no window appeared"

echo "mpris_test: the player plays and names the file"
await Playing ctl status
await "first.cdxl" ctl metadata xesam:title
length=$(ctl metadata mpris:length)
[ "$length" -gt 20000000 ] || fail "the length is $length µs, not over 20 s"
art=$(ctl metadata mpris:artUrl 2>/dev/null || true)
for _ in $(seq 100); do
  [ -n "$art" ] && break
  sleep 0.1
  art=$(ctl metadata mpris:artUrl 2>/dev/null || true)
done
art=${art#file://}
[ -s "$art" ] || fail "no picture of the file for the desktop: \"$art\""

echo "mpris_test: play-pause pauses and plays again"
ctl play-pause
await Paused ctl status
sleep 0.5
grab paused1
sleep 1
grab paused2
cmp -s "$work/paused1.ppm" "$work/paused2.ppm" || fail "the picture moved while paused"
ctl play-pause
await Playing ctl status
sleep 1
grab playing
cmp -s "$work/paused2.ppm" "$work/playing.ppm" && fail "the picture stood still after play-pause played again"

echo "mpris_test: position 10 seeks there"
ctl pause
await Paused ctl status
ctl position 10
# The chunk that plays at 10 s, which starts at most a chunk before.
await yes bash -c 'playerctl -p zoetra position | awk "{ print (\$1 > 9.5 && \$1 <= 10) ? \"yes\" : \$1 }"'
grep -q 'member=Seeked' "$work/signals.log" || fail "no Seeked signal after the seek"
grep -q '"Paused"' "$work/signals.log" || fail "no PropertiesChanged with the status Paused"

echo "mpris_test: volume 0.5 makes the volume 50 %"
ctl volume 0.5
await 0.500000 ctl volume

echo "mpris_test: next opens the second file"
ctl next
await "second.cdxl" ctl metadata xesam:title
await Playing ctl status

echo "mpris_test: a second player takes a name of its own"
"$zoetra" "$work/first.cdxl" 2>>"$work/zoetra.err" &
second_pid=$!
await "zoetra.instance$second_pid" bash -c "playerctl -l | grep -x zoetra.instance$second_pid"
dbus-send --session --print-reply --dest="org.mpris.MediaPlayer2.zoetra.instance$second_pid" /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Quit >/dev/null
code=0
wait "$second_pid" || code=$?
second_pid=
[ "$code" -eq 0 ] || fail "Quit ended the second player with $code, not 0"

echo "mpris_test: Quit ends the player with 0 and takes its picture away"
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.zoetra /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Quit >/dev/null
code=0
wait "$app_pid" || code=$?
app_pid=
[ "$code" -eq 0 ] || fail "Quit ended the player with $code, not 0"
[ -e "$art" ] && fail "the picture for the desktop is still there: $art"
grep -rqx 'volume=50' "$XDG_CONFIG_HOME" || fail "the window did not take the volume of 50 %"
echo "mpris_test: a bus that never answers does not hold the window up"
/usr/bin/python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
time.sleep(600)' "$work/silent-bus" &
silent_pid=$!
for _ in $(seq 100); do
  [ -S "$work/silent-bus" ] && break
  sleep 0.1
done
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/silent-bus "$zoetra" "$work/first.cdxl" 2>"$work/silent.err" &
app_pid=$!
timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" >/dev/null || fail "no window with a silent bus"
grep -q "session bus does not answer" "$work/silent.err" || fail "no word of the silent bus: $(cat "$work/silent.err")"
kill -TERM "$app_pid"
code=0
wait "$app_pid" || code=$?
app_pid=
[ "$code" -eq 0 ] || fail "with a silent bus SIGTERM ended the window with $code, not 0"
echo "mpris_test: all passed"
