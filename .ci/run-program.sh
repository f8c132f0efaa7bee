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
  exit 1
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
Xvfb -displayfd 3 -screen 0 3840x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_for 30 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -n 1 "$work/display")"

# Whether the launcher has ended (gone, or a child not yet waited for).
launcher_ended() {
  local state
  state="$(ps -o stat= -p "$launcher" 2>/dev/null)" || return 0
  [[ "$state" == Z* ]]
}
# The program's windows: the operator's and the projection's.
windows_up() {
  ! launcher_ended || fail "run.sh ended before the program was up"
  grep -q "password:" "$work/run.log" || return 1
  (($(DISPLAY="$display" xdotool search --class cantilune 2>/dev/null | wc -l) >= 2))
}
# Nothing of the run left: no process of its session, none naming its folder.
all_ended() {
  ! pgrep -s "$launcher" >/dev/null && ! pgrep -f -- "$work" >/dev/null
}

cd "$top"
# A session of its own, so that what it leaves can be found (and, after a failure, ended).
env -u CANTILUNE_DEPLOYMENT -u WAYLAND_DISPLAY -u XDG_CACHE_HOME -u XDG_DATA_DIRS \
  HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work" DISPLAY="$display" \
  CANTILUNE_MONITORS="0,0,1920,1080;1920,0,1920,1080" \
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" CANTILUNE_BUILD="$build" \
  setsid ./scripts/run.sh >"$work/run.log" 2>&1 </dev/null &
launcher=$!
wait_for 600 windows_up || fail "the program's two windows did not come"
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
