#!/usr/bin/env bash
# End to end through a real sound server: a private PipeWire running at
# 11025 Hz with a null sink, whose monitor parec records while play_capture
# plays a mono fixture through SDL's pipewire driver. The recording must hold
# the stream bit for bit, in order and without a gap. Every daemon is started
# here and stopped again, whatever happens; the whole run is bounded in time.
#
# usage: bash tests/e2e/pipewire_test.sh PLAY_CAPTURE
# Exit status 0 passed, 1 failed, 77 skipped (no sound server installed).
set -euo pipefail

player=${1:?usage: pipewire_test.sh PLAY_CAPTURE}

if [[ ${ZOETRA_E2E_SESSION:-} != 1 ]]; then
    for tool in dbus-run-session timeout pipewire wireplumber pipewire-pulse pw-metadata pw-cli pactl parec; do
        if ! command -v "$tool" >/dev/null; then
            echo "pipewire_test: skipped: $tool is not installed (bash tools/install-deps.sh installs it)"
            exit 77
        fi
    done
    # WirePlumber needs a session bus: a private one, gone with this run.
    exec timeout -k 5 100 env ZOETRA_E2E_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
chmod 700 "$work"
pids=()

stop_daemons() {
    local status=$? pid
    trap - EXIT TERM INT
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    # A daemon that does not end on TERM within a few seconds is killed.
    for _ in {1..50}; do
        local alive=0
        for pid in "${pids[@]}"; do
            kill -0 "$pid" 2>/dev/null && alive=1
        done
        ((alive)) || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if ((status != 0)); then
        for log in "$work"/*.log; do
            [[ -s $log ]] || continue
            echo "--- the end of $(basename "$log")"
            tail -n 15 "$log"
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap stop_daemons EXIT
trap 'exit 1' TERM INT

start() { # name, command...: runs the command in the background, logged
    local name=$1
    shift
    "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
}

wait_for() { # what, command...: polls the command for up to 10 s
    local what=$1
    shift
    for _ in {1..100}; do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "pipewire_test: $what did not come within 10 s" >&2
    return 1
}

has_source_output() { [[ -n $(pactl list short source-outputs) ]]; }

# Everything of the sound server lives in the private directory, away from
# any user's settings and sockets.
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_CACHE_HOME=$work/cache
mkdir -m 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
unset DISPLAY WAYLAND_DISPLAY PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PULSE_SINK PULSE_SOURCE

start pipewire pipewire
wait_for "the PipeWire socket" test -S "$XDG_RUNTIME_DIR/pipewire-0"
start wireplumber wireplumber
start pipewire-pulse pipewire-pulse
wait_for "the PulseAudio side of PipeWire" pactl info

# The whole graph at the player's rate, so that nothing is resampled. The
# quantum is left to the player's stream, which asks for one SDL buffer: a
# graph cycle of any other length puts silence between the buffers that SDL's
# pipewire driver hands over, one a cycle.
pw-metadata -n settings 0 clock.force-rate 11025 >/dev/null
pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=test_sink
    media.class=Audio/Sink object.linger=true audio.position=[FL FR] audio.rate=11025 }' >/dev/null
wait_for "the null sink" bash -c 'pactl list short sinks | grep -q test_sink'
pactl set-default-sink test_sink

# Plays the fixture while parec records the monitor, then checks the record.
play_and_check() { # attempt number
    local capture=$work/capture-$1.raw
    start parec parec --device=test_sink.monitor --format=u8 --rate=11025 --channels=2 --raw --latency-msec=100 "$capture"
    wait_for "the recording of the monitor" has_source_output || return 1
    SDL_AUDIODRIVER=pipewire timeout 40 "$player" play || return 1
    # What the server still holds reaches the monitor, then the recording ends.
    sleep 0.5
    kill "${pids[-1]}"
    wait "${pids[-1]}" || true
    unset 'pids[-1]'
    "$player" check "$capture"
}

# The daemons run without realtime priority here: on a loaded machine the
# server can miss a cycle, so a first failure gets one more try, and only a
# second one fails the test.
if ! play_and_check 1; then
    echo "pipewire_test: the first attempt failed; trying once more"
    play_and_check 2
fi
