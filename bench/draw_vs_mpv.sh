#!/usr/bin/env bash
# Drawing fullscreen against mpv: the 2000-chunk 640x480 HAM8 file of
# check_vs_ffmpeg.sh plays looping, fullscreen, in a private Xvfb (with
# openbox) of the size given, by zoetra (sharp pixels, then smooth) and by
# `mpv --vo=x11 --fs --loop` in turns, for SECONDS each. The processor time
# (user + system, from /proc/PID/stat) of the player and of the X server over
# that time is printed as a share of one core, the medians of the turns, with
# the player's most threads. Goals: at 1920x1080 zoetra under 4 % of a core
# with sharp pixels, zoetra and the X server then at most a sixth of mpv and
# the X server, and under 8 % smooth; at any other size under 10 % with
# sharp pixels; no more than 8 threads. Exits with 1 when a goal is missed.
#
# usage: bash bench/draw_vs_mpv.sh [BUILD_DIR] [SECONDS] [WIDTHxHEIGHT] [TURNS]
#        (default build, 60 s, 1920x1080, 3 turns)
set -euo pipefail
export LC_ALL=C

bench_name=draw_vs_mpv
source "$(dirname "$0")/lib.sh"
build=${1:-build}
seconds=${2:-60}
screen=${3:-1920x1080}
turns=${4:-3}
zoetra=$build/zoetra
maker=$build/bench/zoetra-make-bench-file
need_built "$build" "$zoetra" "$maker"
need_tools Xvfb:xvfb openbox:openbox xdotool:xdotool import:imagemagick
if ! command -v mpv >/dev/null; then
    echo "draw_vs_mpv: mpv is missing; install it by hand (apt-get install -y mpv)" >&2
    exit 2
fi
# The smooth goal and the sixth of mpv hold at 1920x1080 only (a share of 1
# is no goal).
case $screen in
    1920x1080) sharp_goal=4 sharp_share=6 smooth_goal=8 ;;
    *) sharp_goal=10 sharp_share=1 smooth_goal=100 ;;
esac
thread_goal=8

source "$(dirname "$0")/draw_lib.sh"
file=$dir/bench.cdxl
"$maker" --ham8 "$file" >/dev/null
start_screen "$screen"

# Processor ticks (user + system) of a process so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
threads() { ls "/proc/$1/task" | wc -l; }

# Plays with the command given (after the word saying who plays) and
# measures it: prints "player% server% threads".
measure() {
    local who=$1
    shift
    start_player "$who" "$@" || { echo "$bench_name: $who: no window" >&2; exit 1; }
    local hz most=0 count
    hz=$(getconf CLK_TCK)
    local p0 x0 t0 p1 x1 t1
    p0=$(ticks "$player_pid")
    x0=$(ticks "$xvfb_pid")
    t0=$EPOCHREALTIME
    for ((i = 0; i < seconds; ++i)); do
        sleep 1
        count=$(threads "$player_pid")
        ((count > most)) && most=$count
    done
    p1=$(ticks "$player_pid")
    x1=$(ticks "$xvfb_pid")
    t1=$EPOCHREALTIME
    stop_player
    awk -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v n="$most" 'BEGIN {
        printf "%.2f %.2f %d\n", 100 * p / hz / (t1 - t0), 100 * x / hz / (t1 - t0), n
    }'
}

sharp=$(zoetra_settings false)
smooth=$(zoetra_settings true)
run_zoetra() { XDG_CONFIG_HOME=$1 exec "$zoetra" "$file"; }
run_mpv() { exec mpv --no-config --vo=x11 --fs --loop --ao=null --demuxer-lavf-format=cdxl "$file"; }

declare -A player server most
for ((turn = 0; turn < turns; ++turn)); do
    for who in zoetra-sharp zoetra-smooth mpv; do
        case $who in
            mpv) read -r p x n < <(measure "$who" run_mpv) ;;
            zoetra-sharp) read -r p x n < <(measure "$who" run_zoetra "$sharp") ;;
            *) read -r p x n < <(measure "$who" run_zoetra "$smooth") ;;
        esac
        echo "turn $((turn + 1)) $who: player $p %, X server $x %, $n threads"
        player[$who]+="$p "
        server[$who]+="$x "
        ((n > ${most[$who]:-0})) && most[$who]=$n
    done
done

med() { tr ' ' '\n' | grep . | median; }
together() {
    paste <(tr ' ' '\n' <<<"${player[$1]}" | grep .) <(tr ' ' '\n' <<<"${server[$1]}" | grep .) \
        | awk '{ print $1 + $2 }' | median
}
echo "medians of $turns turns of ${seconds} s at $screen, share of one core (load now: $(cut -d' ' -f1-3 /proc/loadavg)):"
failed=0
mpv_both=$(together mpv)
for who in zoetra-sharp zoetra-smooth mpv; do
    p=$(med <<<"${player[$who]}")
    both=$(together "$who")
    line=$(awk -v who="$who" -v p="$p" -v b="$both" -v m="$mpv_both" -v n="${most[$who]}" 'BEGIN {
        printf "%-14s player %5.2f %%  player + X server %5.2f %%  (%.2f of mpv + X server)  %d threads", who, p, b,
            b / m, n
    }')
    case $who in
        zoetra-sharp) goal=$sharp_goal share=$sharp_share ;;
        zoetra-smooth) goal=$smooth_goal share=1 ;;
        *) goal= ;;
    esac
    if [[ -n $goal ]]; then
        verdict=$(awk -v p="$p" -v b="$both" -v m="$mpv_both" -v n="${most[$who]}" -v goal="$goal" -v share="$share" \
            -v threads="$thread_goal" 'BEGIN { print (p < goal && b <= m / share && n <= threads) ? "met" : "MISSED" }')
        line+="  goal under $goal %, 1/$share of mpv, $thread_goal threads: $verdict"
        [[ $verdict == met ]] || failed=1
    fi
    echo "$line"
done
exit $failed
