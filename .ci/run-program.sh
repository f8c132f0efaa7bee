#!/usr/bin/env bash
# CI: the README's first command, ./scripts/run.sh, as a newcomer runs it with no web service
# configured, so with the local demo service, under an X server of its own (two monitors side by
# side). It passes once the demo has printed its account and both of the program's windows are
# up, and then the program, asked to end, ends cleanly, the demo service with it. The build is the
# folder given (the tests' build: the program is not built twice). Everything the run writes lies
# in a temporary folder, removed after, and nothing it started runs on.
# usage: .ci/run-program.sh <build folder>
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
xvfb=""
launcher=""

finish() {
  # Whatever of the run is left (only after a failure): its whole session, then the X server.
  [[ -z "$launcher" ]] || kill -KILL -- "-$launcher" 2>/dev/null || true
  if [[ -n "$xvfb" ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "run.sh did not pass: $*" >&2
  echo "== what run.sh printed:" >&2
  cat "$work/run.log" >&2 || true
  report_x >&2
  exit 1
}

# How the X server fares, and what it printed.
report_x() {
  [[ -n "$xvfb" ]] || return 0
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "== the X server has ended"
  elif x_answers; then
    echo "== the X server on $display answers"
  else
    echo "== the X server on $display runs but does not answer"
  fi
  echo "== what the X server printed:"
  cat "$work/xvfb.log" || true
}

# Waits up to the seconds given for the command to succeed.
wait_for() {
  local seconds="$1"
  shift
  local tries=$((seconds * 5))
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

mkdir -m 700 "$work/home" "$work/runtime"

# Whether the X server answers a client.
x_answers() {
  DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1
}
# A new X server with two monitors' width; -noreset as the tests' servers run, so that it keeps
# its state when its last client leaves.
start_x() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 3840x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
  display=":$(head -n 1 "$work/display")"
  wait_for 30 x_answers || fail "the X server on $display does not answer"
}
stop_x() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
}

# Whether the launcher has ended (gone, or a child not yet waited for).
launcher_ended() {
  local state
  state="$(ps -o stat= -p "$launcher" 2>/dev/null)" || return 0
  [[ "$state" == Z* ]]
}
# The program's windows: the operator's and the projection's.
# Waiting ends too if the launcher ended.
windows_up() {
  launcher_ended && return 0
  grep -q "password:" "$work/run.log" || return 1
  (($(DISPLAY="$display" xdotool search --class cantilune 2>/dev/null | wc -l) >= 2))
}
# Nothing of the run left: no process of its session, none naming its folder.
all_ended() {
  ! pgrep -s "$launcher" >/dev/null && ! pgrep -f -- "$work" >/dev/null
}

launch() {
  # A session of its own, so that what it leaves can be found (and, after a failure, ended).
  env -u CANTILUNE_DEPLOYMENT -u WAYLAND_DISPLAY -u XDG_CACHE_HOME -u XDG_DATA_DIRS \
    HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
    XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work" DISPLAY="$display" \
    CANTILUNE_MONITORS="0,0,1920,1080;1920,0,1920,1080" \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" CANTILUNE_BUILD="$build" \
    setsid ./scripts/run.sh >"$work/run.log" 2>&1 </dev/null &
  launcher=$!
}

cd "$top"
start_x
launch
wait_for 600 windows_up || fail "the program's two windows did not come"
if launcher_ended && ! x_answers; then
  # The program could not open its windows because the X server went away under it: a fault of
  # this machine's X server, not of the program, so the run is made once more on a new server.
  # The program's data stays, as a newcomer's would on a second start.
  echo "run.sh ended before the program was up, with the X server gone; trying once more:"
  cat "$work/run.log"
  report_x
  wait "$launcher" || true
  launcher=""
  stop_x
  start_x
  launch
  wait_for 600 windows_up || fail "the program's two windows did not come"
fi
! launcher_ended || fail "run.sh ended before the program was up"
echo "run.sh started the demo service and the program:"
cat "$work/run.log"

# The launcher passes the request to end on to the program, and ends the demo service after it.
kill -TERM "$launcher"
wait_for 60 launcher_ended || fail "the program did not end when asked"
status=0
wait "$launcher" || status=$?
((status == 0)) || fail "the program ended with status $status"
wait_for 30 all_ended || fail "processes of the run are left: $(pgrep -a -s "$launcher"; pgrep -a -f -- "$work")"
launcher=""
echo "run.sh: the program and the demo service ended cleanly"
