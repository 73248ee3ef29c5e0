# What the drawing scripts share; sourced after lib.sh, never run. Sets dir
# (a temporary folder, removed at the end) and the cleanup of what it starts.

dir=$(mktemp -d)
xvfb_pid=
wm_pid=
player_pid=
cleanup() {
    local pid
    for pid in $player_pid $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}
trap cleanup EXIT

# Starts Xvfb at a size (WIDTHxHEIGHT) with openbox on it and exports DISPLAY,
# a private runtime folder and sound on SDL's dummy driver. mpv's x11 output
# takes a display numbered 10 or more for a remote one and sends its pictures
# without shared memory, so the server gets a free number from 1 to 9.
start_screen() {
    local number
    for number in 1 2 3 4 5 6 7 8 9; do
        [[ -e /tmp/.X$number-lock || -e /tmp/.X11-unix/X$number ]] && continue
        Xvfb ":$number" -screen 0 "${1}x24" -nolisten tcp -noreset 2>"$dir/xvfb.log" &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [[ -e /tmp/.X11-unix/X$number ]] && break
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null && [[ -e /tmp/.X11-unix/X$number ]]; then
            export DISPLAY=:$number
            mkdir -m 700 "$dir/runtime"
            export XDG_RUNTIME_DIR=$dir/runtime LANGUAGE=en SDL_AUDIODRIVER=dummy
            unset WAYLAND_DISPLAY QT_QPA_PLATFORM
            openbox >/dev/null 2>&1 &
            wm_pid=$!
            sleep 1
            return 0
        fi
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    done
    echo "$bench_name: no display number from 1 to 9 is free" >&2
    exit 2
}

# A settings folder for zoetra with sharp (false) or smooth (true) pixels;
# prints its path.
zoetra_settings() {
    mkdir -p "$dir/config-$1/zoetra"
    printf '[view]\nsmooth=%s\n' "$1" >"$dir/config-$1/zoetra/zoetra.conf"
    echo "$dir/config-$1"
}

# Starts a player (the command after the log's name) in the background as
# player_pid and waits for its window; for zoetra (a log whose
# name starts with zoetra) it then presses F for fullscreen. Returns 1 when no
# window came.
start_player() {
    local log=$1
    shift
    "$@" >"$dir/$log.log" 2>&1 &
    player_pid=$!
    local window
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$player_pid" | head -n 1 || true)
    [[ -n $window ]] || return 1
    if [[ $log == zoetra* ]]; then
        xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
        xdotool key --window "$window" f
    fi
    # Time for the window to take the screen and the texts over it to go.
    sleep 3
}

stop_player() {
    kill "$player_pid"
    wait "$player_pid" 2>/dev/null || true
    player_pid=
}
