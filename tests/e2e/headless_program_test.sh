#!/usr/bin/env bash
# The zoetra program needs none of the window's libraries (Qt, SDL, X11 and
# the sound and display libraries under them), so that the command line starts
# without loading them; and alone, without the window program beside it, it
# still runs the command line and says plainly that the window cannot start.
# Usage: headless_program_test.sh ZOETRA DEMO
set -euo pipefail

zoetra=$1
demo=$2

fail() {
  echo "headless_program_test: $*" >&2
  exit 1
}

needed=$(readelf -d "$zoetra" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || fail "readelf lists no libraries for $zoetra"
window_libraries=$(grep -iE '^lib(qt|sdl|x11|xcb|gl|egl|wayland|pulse|asound|pipewire|dbus)' <<<"$needed" || true)
[ -z "$window_libraries" ] || fail "zoetra needs the window's libraries: $(tr '\n' ' ' <<<"$window_libraries")"
echo "headless_program_test: zoetra needs only $(tr '\n' ' ' <<<"$needed")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$zoetra" "$work/zoetra"
"$work/zoetra" --info "$demo" >"$work/info" || fail "--info fails without the window program"
grep -q "^[0-9]* x [0-9]* (" "$work/info" || fail "--info printed: $(cat "$work/info")"
code=0
"$work/zoetra" "$demo" >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 20 ] || fail "the window without its program: exit $code, not 20"
grep -qxF "zoetra: cannot start $work/zoetra-window: No such file or directory" "$work/err" ||
  fail "the window without its program says: $(cat "$work/err")"
echo "headless_program_test: passed"
