#!/usr/bin/env bash
# Makes the README's screenshots (docs/images/) from the demo under Xvfb: the demo's test plays a
# demo song as a newcomer would and keeps its picture of both windows there. Run it again when the
# screens change. Uses the test build (CANTILUNE_TEST_BUILD, else build/test), as scripts/test.sh.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
build="${CANTILUNE_TEST_BUILD:-$top/build/test}"
[[ -f "$build/CMakeCache.txt" ]] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCANTILUNE_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target test_shell cantilune_demo
mkdir -p "$top/docs/images"
cd "$build/tests"
CANTILUNE_SCREENSHOTS="$top/docs/images" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
  ./test_shell --gtest_filter='DemoProgramTest.*'
echo "Screenshots in $top/docs/images"
