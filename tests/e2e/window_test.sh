#!/usr/bin/env bash
# The program's window end to end in a private Xvfb: a real file plays in the
# video area, is stretched when the window grows, the window has the program's
# icon, and the program ends with 0 on its close button, SIGINT and SIGTERM,
# and with 20 without a display.
# Usage: window_test.sh ZOETRA WINDOW_PROBE SAMPLES_DIR DEMO. The first real
# file of SAMPLES_DIR plays; without one, the generated DEMO. Exit 77: skipped.
set -euo pipefail

zoetra=$1
probe=$2
samples=${ZOETRA_SAMPLES:-$3}
demo=$4

for tool in Xvfb xdotool xwininfo xprop import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "window_test: $tool is not installed, skipping"
    exit 77
  fi
done
sample=$(find "$samples" -maxdepth 1 -type f \( -iname '*.cdxl' -o -iname '*.xl' \) 2>/dev/null | sort | head -n 1 || true)
if [ -z "$sample" ]; then
  echo "window_test: no CDXL file in $samples, playing the demo instead"
  sample=$demo
fi

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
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

# Starts the program with the arguments given and sets app_pid and window.
start() {
  "$zoetra" "$@" 2>>"$work/zoetra.err" &
  app_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" | head -n 1)
  [ -n "$window" ] || fail "no window appeared"
}

# Waits for the program to end and checks its exit code.
expect_exit() {
  local what=$1 code=0
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$app_pid" || code=$?
  app_pid=
  [ "$code" -eq 0 ] || fail "$what: exit code $code, not 0"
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

# Fails unless the rectangle shows one of the file's frames stretched over it.
expect_picture() {
  local what=$1 match
  match=$("$probe" match "$sample" "$work/$what.ppm" "$2" "$3" "$4" "$5")
  # The probe forgives Qt's rounding to a neighbouring source pixel; a
  # picture not stretched over the area, or in wrong colours, matches far less.
  [ "$match" -ge 98 ] || fail "$what: the video area matches the file's frames only to $match%"
  echo "window_test: $what: $4 x $5 match the file's frames to $match%"
}

echo "window_test: the empty window, closed by its close button"
start
geometry
grab empty
# The black video area, and its distances to the window's edges: the area
# takes all the room that the window gains.
read -r area_x area_y area_w area_h < <("$probe" area "$work/empty.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT")
left=$((area_x - X)) top=$((area_y - Y))
right=$((X + WIDTH - area_x - area_w)) bottom=$((Y + HEIGHT - area_y - area_h))
[ "$area_w" -ge 320 ] && [ "$area_h" -ge 200 ] || fail "the video area is $area_w x $area_h, less than 320 x 200"
"$probe" close "$window"
expect_exit "close button"

echo "window_test: $sample plays"
start "$sample"
geometry
grab small
expect_picture small $((X + left)) $((Y + top)) $((WIDTH - left - right)) $((HEIGHT - top - bottom))

echo "window_test: a larger window stretches the picture"
xdotool windowsize "$window" 900 700
geometry
[ "$WIDTH" -eq 900 ] && [ "$HEIGHT" -eq 700 ] || fail "the window is $WIDTH x $HEIGHT after resizing to 900 x 700"
grab large
expect_picture large $((X + left)) $((Y + top)) $((WIDTH - left - right)) $((HEIGHT - top - bottom))

echo "window_test: SIGINT"
kill -INT "$app_pid"
expect_exit SIGINT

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
