#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and starts it through its launcher
# (service/launcher.py), as the installed `cantilune` command does: with no web service configured
# (no CANTILUNE_DEPLOYMENT, and resources/deployment.conf naming no WebHost) it starts the local
# demo service beside the program and prints the demo account's e-mail and password; the demo
# service ends with the program. `./scripts/run.sh --fresh` sets the program's database and the
# demo's folder aside first.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
build="${CANTILUNE_BUILD:-$top/build/release}"
launch=(/usr/bin/python3 "$top/service/launcher.py" --program "$build/src/cantilune" --catalogue "$build/demo"
  --deployment "$top/resources/deployment.conf")
# No display, or another copy running: said before minutes of building, not after.
"${launch[@]}" --check
# A build folder made already keeps its settings (the build step configures it again when the
# sources ask for it): another build of the program, the tests' for one, serves as it is.
[[ -f "$build/CMakeCache.txt" ]] ||
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTILUNE_TESTS=OFF -DCANTILUNE_BENCH=OFF >/dev/null
# A web service built in as the default leaves the demo out.
grep -Eq '^CANTILUNE_WEB_HOST:STRING=.+' "$build/CMakeCache.txt" && launch+=(--configured)
cmake --build "$build" -j "$(nproc)" --target cantilune cantilune_demo
exec "${launch[@]}" "$@"
