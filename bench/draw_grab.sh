#!/usr/bin/env bash
# The picture on screen, one build against another: the first chunk of the
# 640x480 HAM8 file of check_vs_ffmpeg.sh, alone in a file, plays looping
# fullscreen in a private Xvfb (with openbox) of the size given, with sharp
# and with smooth pixels, by each build in turn; the screen is grabbed
# (import -window root) once the texts over the picture are gone. Sharp
# grabs must be the same pixel for pixel, smooth ones within one level per
# colour; exits with 1 when they are not. The grabs are left in OUT_DIR.
#
# usage: bash bench/draw_grab.sh BEFORE_BUILD AFTER_BUILD OUT_DIR [WIDTHxHEIGHT]
#        (default 1920x1080)
set -euo pipefail
export LC_ALL=C

bench_name=draw_grab
source "$(dirname "$0")/lib.sh"
if [[ $# -lt 3 ]]; then
    echo "usage: bash bench/draw_grab.sh BEFORE_BUILD AFTER_BUILD OUT_DIR [WIDTHxHEIGHT]" >&2
    exit 2
fi
before=$1
after=$2
out=$3
screen=${4:-1920x1080}
maker=$after/bench/zoetra-make-bench-file
need_built "$before" "$before/zoetra"
need_built "$after" "$after/zoetra" "$maker"
need_tools Xvfb:xvfb openbox:openbox xdotool:xdotool import:imagemagick
mkdir -p "$out"
source "$(dirname "$0")/draw_lib.sh"

"$maker" --ham8 "$dir/whole.cdxl" >/dev/null
# The first chunk's size stands big-endian in bytes 2 to 5 of its header.
size=$(od -A n -t u1 -j 2 -N 4 "$dir/whole.cdxl" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
head -c "$size" "$dir/whole.cdxl" >"$dir/one.cdxl"
rm "$dir/whole.cdxl"
start_screen "$screen"
sharp=$(zoetra_settings false)
smooth=$(zoetra_settings true)

failed=0
for mode in sharp smooth; do
    for build in before after; do
        settings=$sharp
        [[ $mode == smooth ]] && settings=$smooth
        start_player "zoetra-$build-$mode" env XDG_CONFIG_HOME="$settings" "${!build}/zoetra" "$dir/one.cdxl" \
            || { echo "draw_grab: $build: no window" >&2; exit 1; }
        import -window root "$out/$build-$mode.png"
        stop_player
    done
    # compare prints the count of differing pixels (AE) or the largest
    # difference on a scale of 65535 (PAE); 257 is one level of 255.
    if [[ $mode == sharp ]]; then
        differ=$(compare -metric AE "$out/before-$mode.png" "$out/after-$mode.png" null: 2>&1 || true)
        verdict=$([[ $differ == 0 ]] && echo same || echo DIFFERENT)
        echo "$mode at $screen: $differ pixels differ: $verdict"
    else
        differ=$(compare -metric PAE "$out/before-$mode.png" "$out/after-$mode.png" null: 2>&1 || true)
        verdict=$(awk -v d="${differ%% *}" 'BEGIN { print (d <= 257 ? "within one level" : "DIFFERENT") }')
        echo "$mode at $screen: largest difference $differ: $verdict"
    fi
    [[ $verdict == DIFFERENT ]] && failed=1
done
exit $failed
