# Sourced by scripts that need a private X server: start_xvfb WORK starts
# Xvfb on a display number of its own choosing, with its log in WORK, sets
# xvfb_pid (for the caller's cleanup to kill) and exports DISPLAY. Returns 1,
# with Xvfb's log on standard error, when the server did not come up within
# ten seconds.
start_xvfb() {
  local work=$1
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=:$(head -n 1 "$work/display")
}
