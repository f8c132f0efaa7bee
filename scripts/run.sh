#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and starts it. With no web service
# configured (no CANTILUNE_DEPLOYMENT, and resources/deployment.conf naming no WebHost), it starts
# the local demo service beside the program (service/demo.py) and points the program at it: the
# demo account's e-mail and password are printed, and the demo service ends with the program.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
build="${CANTILUNE_BUILD:-$top/build/release}"
# A build folder made already keeps its settings (the build step configures it again when the
# sources ask for it): another build of the program, the tests' for one, serves as it is.
[[ -f "$build/CMakeCache.txt" ]] ||
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTILUNE_TESTS=OFF -DCANTILUNE_BENCH=OFF >/dev/null

# A web service named anywhere the program would look: the deployment file given, the shipped
# one, or the default the build was configured with.
configured() {
  [[ -n "${CANTILUNE_DEPLOYMENT:-}" ]] && return 0
  grep -Eq '^[[:space:]]*WebHost[[:space:]]*=[[:space:]]*[^[:space:]]' "$top/resources/deployment.conf" && return 0
  grep -Eq '^CANTILUNE_WEB_HOST:STRING=.+' "$build/CMakeCache.txt"
}

if configured; then
  cmake --build "$build" -j "$(nproc)" --target cantilune
  exec "$build/src/cantilune" "$@"
fi
cmake --build "$build" -j "$(nproc)" --target cantilune cantilune_demo
exec /usr/bin/python3 "$top/service/demo.py" --program "$build/src/cantilune" --catalogue "$build/demo" -- "$@"
