#!/usr/bin/env bash
# The zoetra program needs none of the window's libraries (Qt, SDL, X11 and
# the sound and display libraries under them) nor FFmpeg's, and loads none of
# them for --info, --check, --export and --thumbnail (the dynamic loader's
# own list of the files it opened says so), so that the command line starts
# without them; --convert goes through zoetra-convert beside it, which loads
# FFmpeg's. Alone, without the programs beside it, it still runs the command
# line, checks --convert's arguments itself, and says plainly that the window
# or the converter cannot start.
# Usage: headless_program_test.sh ZOETRA DEMO
set -euo pipefail

zoetra=$1
demo=$2
converter=$(dirname "$zoetra")/zoetra-convert

fail() {
  echo "headless_program_test: $*" >&2
  exit 1
}

window_libraries='^lib(qt|sdl|x11|xcb|gl|egl|wayland|pulse|asound|pipewire|dbus)'
ffmpeg_libraries='^lib(av|sw|postproc)'

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }

needed=$(needed "$zoetra")
[ -n "$needed" ] || fail "readelf lists no libraries for $zoetra"
unwanted=$(grep -iE "$window_libraries|$ffmpeg_libraries" <<<"$needed" || true)
[ -z "$unwanted" ] || fail "zoetra needs the window's or FFmpeg's libraries: $(tr '\n' ' ' <<<"$unwanted")"
echo "headless_program_test: zoetra needs only $(tr '\n' ' ' <<<"$needed")"
unwanted=$(needed "$converter" | grep -iE "$window_libraries" || true)
[ -z "$unwanted" ] || fail "zoetra-convert needs the window's libraries: $(tr '\n' ' ' <<<"$unwanted")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The libraries that the dynamic loader opened for one run, by name.
loaded() {
  rm -f "$work"/ld.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >/dev/null 2>&1 || true
  cat "$work"/ld.* 2>/dev/null | sed -n 's/.*file=\([^ ]*\) *\[.*/\1/p' | xargs -r -n1 basename | sort -u
}

mkdir "$work/export"
for command in "--info $demo" "--check $demo" "--export $work/export $demo" \
  "--thumbnail $demo $work/thumbnail.png"; do
  # shellcheck disable=SC2086 # the command's words, none with a space
  libraries=$(loaded "$zoetra" $command)
  [ -n "$libraries" ] || fail "the dynamic loader listed nothing for zoetra ${command%% *}"
  unwanted=$(grep -iE "$window_libraries|$ffmpeg_libraries" <<<"$libraries" || true)
  [ -z "$unwanted" ] || fail "zoetra ${command%% *} loads $(tr '\n' ' ' <<<"$unwanted")"
done
[ -s "$work/thumbnail.png" ] && [ -s "$work/export/frames.txt" ] || fail "--thumbnail or --export wrote nothing"
echo "headless_program_test: --info, --check, --export and --thumbnail load none of the window's or FFmpeg's libraries"

libraries=$(loaded "$zoetra" --convert "$work/demo.mkv" "$demo")
[ -s "$work/demo.mkv" ] || fail "--convert wrote no video"
grep -q '^libavcodec' <<<"$libraries" || fail "--convert did not go through zoetra-convert: no libavcodec loaded"
rm "$work/demo.mkv"
"$zoetra" --convert "$work/demo.mkv" "$demo" || fail "--convert fails"
[ "$(head -c 4 "$work/demo.mkv" | od -An -tx1 | tr -d ' ')" = 1a45dfa3 ] || fail "--convert wrote no Matroska file"
echo "headless_program_test: --convert converts through zoetra-convert"

mkdir "$work/alone"
cp "$zoetra" "$work/alone/zoetra"
alone=$work/alone/zoetra
"$alone" --info "$demo" >"$work/info" || fail "--info fails without the window program"
grep -q "^[0-9]* x [0-9]* (" "$work/info" || fail "--info printed: $(cat "$work/info")"
code=0
"$alone" "$demo" >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 20 ] || fail "the window without its program: exit $code, not 20"
grep -qxF "zoetra: cannot start $work/alone/zoetra-window: No such file or directory" "$work/err" ||
  fail "the window without its program says: $(cat "$work/err")"
code=0
"$alone" --convert "$work/demo.avi" "$demo" 2>"$work/err" || code=$?
[ "$code" -eq 2 ] || fail "--convert to .avi without zoetra-convert: exit $code, not 2"
grep -qxF "zoetra: $work/demo.avi: the name ends in none of .mkv, .mp4, .webm, .gif" "$work/err" ||
  fail "--convert to .avi says: $(cat "$work/err")"
code=0
"$alone" --convert "$work/alone/demo.mkv" "$demo" 2>"$work/err" || code=$?
[ "$code" -eq 1 ] || fail "--convert without zoetra-convert: exit $code, not 1"
grep -qxF "zoetra: cannot start $work/alone/zoetra-convert: No such file or directory" "$work/err" ||
  fail "--convert without zoetra-convert says: $(cat "$work/err")"
[ ! -e "$work/alone/demo.mkv" ] || fail "--convert without zoetra-convert wrote a video"
echo "headless_program_test: passed"
