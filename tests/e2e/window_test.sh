#!/usr/bin/env bash
# The program's window end to end in a private Xvfb with a small window
# manager: a real file plays in the video area at its own shape, Space pauses
# and continues it, F makes the window cover the screen and Esc brings it
# back, a wide window shows the picture letterboxed, the window has the
# program's icon, files dragged onto it from another program play (several as
# a list), and the program ends with 0 on its close button, SIGINT and
# SIGTERM, and with 20 without a display.
# Usage: window_test.sh ZOETRA WINDOW_PROBE SAMPLES_DIR DEMO DRAG_SOURCE. The
# first real file of SAMPLES_DIR plays; without one, the generated DEMO. Exit
# 77: skipped.
set -euo pipefail

zoetra=$1
probe=$2
samples=${ZOETRA_SAMPLES:-$3}
demo=$4
drag_source=$5

for tool in Xvfb openbox xdotool xwininfo xprop import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "window_test: $tool is not installed, skipping"
    exit 77
  fi
done
. "$(dirname "$0")/picture_checks.sh"
pick_sample

work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
source_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$source_pid" ] && kill "$source_pid" 2>/dev/null && wait "$source_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window_test: $*" >&2
  exit 1
}

# A private runtime and settings folder, English texts, sound on no card.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config LANGUAGE=en SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

echo "window_test: no display"
set +e
env -u DISPLAY "$zoetra" "$sample" 2>"$work/nodisplay.err"
code=$?
set -e
[ "$code" -eq 20 ] || fail "without a display the exit code is $code, not 20"
grep -q "zoetra: .*display" "$work/nodisplay.err" || fail "without a display: no clear message: $(cat "$work/nodisplay.err")"

. "$(dirname "$0")/../../tools/xvfb.sh"
start_xvfb "$work" || fail "no X server"
# Without a window manager the server ignores requests for fullscreen.
HOME=$work openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || fail "the window manager did not start"

# Starts the program with the arguments given and sets app_pid and window.
start() {
  "$zoetra" "$@" 2>>"$work/zoetra.err" &
  app_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" | head -n 1)
  [ -n "$window" ] || fail "no window appeared"
}

grab() {
  sleep 0.5
  import -window root -depth 8 "ppm:$work/$1.ppm"
}

# The window's position and size: X, Y, WIDTH and HEIGHT.
geometry() {
  local info
  info=$(xwininfo -id "$window")
  X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  WIDTH=$(sed -n 's/^ *Width: *//p' <<<"$info")
  HEIGHT=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

press() {
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers "$1"
}

echo "window_test: the empty window, closed by its close button"
start
geometry
grab empty
measure_area empty
"$probe" close "$window"
expect_exit "close button"

echo "window_test: $sample plays"
start "$sample"
settle
grab opened
expect_fitted_in_window opened

echo "window_test: Space pauses and continues"
press space
sleep 0.5
grab paused1
sleep 1
grab paused2
cmp -s "$work/paused1.ppm" "$work/paused2.ppm" || fail "the window changed while paused"
press space
sleep 1.5
grab playing
cmp -s "$work/paused2.ppm" "$work/playing.ppm" && fail "nothing changed after Space continued"

echo "window_test: F covers the screen, Esc brings the window back"
before_w=$WIDTH before_h=$HEIGHT
press f
for _ in $(seq 50); do
  geometry
  [ "$WIDTH" -eq 1024 ] && [ "$HEIGHT" -eq 768 ] && break
  sleep 0.1
done
[ "$X" -eq 0 ] && [ "$Y" -eq 0 ] && [ "$WIDTH" -eq 1024 ] && [ "$HEIGHT" -eq 768 ] ||
  fail "fullscreen: the window is $WIDTH x $HEIGHT at $X,$Y, not the whole 1024 x 768 screen"
grab fullscreen
expect_fitted fullscreen 0 0 1024 768
press Escape
for _ in $(seq 50); do
  geometry
  [ "$WIDTH" -eq "$before_w" ] && [ "$HEIGHT" -eq "$before_h" ] && break
  sleep 0.1
done
[ "$WIDTH" -eq "$before_w" ] && [ "$HEIGHT" -eq "$before_h" ] ||
  fail "after Esc the window is $WIDTH x $HEIGHT, not $before_w x $before_h as before"

echo "window_test: a wide window shows the picture letterboxed"
xdotool windowsize "$window" 1000 400
settle
[ "$WIDTH" -eq 1000 ] && [ "$HEIGHT" -eq 400 ] || fail "the window is $WIDTH x $HEIGHT after resizing to 1000 x 400"
grab wide
expect_fitted_in_window wide

echo "window_test: SIGINT"
kill -INT "$app_pid"
expect_exit SIGINT

# The centre of a window: "X Y".
centre() {
  local info
  info=$(xwininfo -id "$1")
  echo $(($(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info") + $(sed -n 's/^ *Width: *//p' <<<"$info") / 2)) \
    $(($(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info") + $(sed -n 's/^ *Height: *//p' <<<"$info") / 2))
}

# Drags the files given from the drag source onto the window through the X
# drag-and-drop protocol, as from a file manager: the pointer presses on the
# source and goes over the window in steps before it lets go.
drop() {
  local source_window sx sy tx ty step
  "$drag_source" "$@" >"$work/drag.out" 2>>"$work/drag.err" &
  source_pid=$!
  source_window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$source_pid" | head -n 1)
  [ -n "$source_window" ] || fail "the drag source did not appear"
  read -r sx sy < <(centre "$source_window")
  read -r tx ty < <(centre "$window")
  xdotool mousemove "$sx" "$sy" mousedown 1
  for step in $(seq 10); do
    xdotool mousemove $((sx + (tx - sx) * step / 10)) $((sy + (ty - sy) * step / 10))
    sleep 0.05
  done
  xdotool mouseup 1
  for _ in $(seq 100); do
    [ -s "$work/drag.out" ] && break
    sleep 0.1
  done
  # It serves the URLs until the window has read them: end_source after.
  grep -q "dropped" "$work/drag.out" || fail "the window did not take the drop of $*: $(cat "$work/drag.out")"
}

end_source() {
  kill "$source_pid"
  wait "$source_pid" 2>/dev/null || true
  source_pid=
}

# Waits for the window's title to begin with the text given.
expect_title() {
  local title
  for _ in $(seq 100); do
    title=$(xdotool getwindowname "$window")
    [[ $title == "$1"* ]] && return
    sleep 0.1
  done
  fail "the window's title is \"$title\", not \"$1...\""
}

echo "window_test: files dropped on the window play"
# Names with a space, which a file:// URL writes as %20.
ln -s "$(realpath "$sample")" "$work/dropped one.cdxl"
ln -s "$(realpath "$demo")" "$work/dropped two.xl"
start
drop "$work/dropped two.xl"
expect_title "dropped two.xl"
end_source
drop "$work/dropped one.cdxl" "$work/dropped two.xl"
expect_title "dropped one.cdxl"
press Next
expect_title "dropped two.xl"
end_source
"$probe" close "$window"
expect_exit "close button after the drops"

echo "window_test: the program icon, and SIGTERM"
start
# Qt may set the property a moment after the window shows. grep reads all of
# xprop's long output: with -q it would stop early, and xprop's broken pipe
# would fail the pipeline.
has_icon() { xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep "_NET_WM_ICON(CARDINAL) = " >/dev/null; }
for _ in $(seq 50); do
  has_icon && break
  sleep 0.1
done
has_icon || fail "the window has no icon"
kill -TERM "$app_pid"
expect_exit SIGTERM
echo "window_test: passed"
