#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and starts it.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
build="${CANTILUNE_BUILD:-$top/build/release}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCANTILUNE_TESTS=OFF -DCANTILUNE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target cantilune
exec "$build/src/cantilune" "$@"
