#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers) and runs each of them.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
build="${CANTILUNE_BENCH_BUILD:-$top/build/bench}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCANTILUNE_TESTS=OFF -DCANTILUNE_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
for program in "$build"/bench/bench_*; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
