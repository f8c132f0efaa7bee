#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers), runs each of them, and ends with one table of
# every result: the median of interleaved rounds of ours and the peer, and the ratio of medians.
# Every row is judged on our figure against its target (bench/support/Rounds.h): "missed, peer
# too" is an absolute target (a largest gap, a worst pass) that ours missed and the peer missed
# too in the same rounds, and is a miss like any other. The script ends with a non-zero status
# when a row did not meet its target, a benchmark failed, or a benchmark recorded no row.
#
#   bench/run.sh [-j jobs] [build folder] [benchmark name...]
#
# -j limits the build's jobs (default: all processors), for a machine that others share; the
# build folder defaults to build/bench; names (e.g. JsonBench) pick some of the benchmarks.
# CANTILUNE_BENCH_ROUNDS sets the rounds of each comparison (at least five).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
build="${CANTILUNE_BENCH_BUILD:-$top/build/bench}"
while getopts "j:" option; do
  case "$option" in
    j) jobs="$OPTARG" ;;
    *) echo "usage: $0 [-j jobs] [build folder] [benchmark name...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -gt 0 && "$1" != *Bench ]]; then
  build="$(realpath -m "$1")"
  shift
fi
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCANTILUNE_TESTS=OFF -DCANTILUNE_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"

results="$(mktemp /tmp/cantilune-bench-XXXXXX)"
trap 'rm -f "$results"' EXIT
export CANTILUNE_BENCH_RESULTS="$results"
status=0
for program in "$build"/bench/bench_*; do
  [[ -x "$program" ]] || continue
  name="$(basename "$program")"
  name="${name#bench_}"
  if [[ $# -gt 0 ]]; then
    wanted=0
    for pick in "$@"; do [[ "$pick" == "$name" ]] && wanted=1; done
    [[ $wanted == 1 ]] || continue
  fi
  echo "== $name"
  before=$(wc -l < "$results")
  "$program" || { echo "$name ended with a non-zero status" >&2; status=1; }
  if [[ $(wc -l < "$results") -eq $before ]]; then
    echo "$name recorded no result" >&2
    status=1
  fi
done

echo
echo "Results (medians in ms; ratio = ours / peer, below 1 means ours is faster)"
awk -F'\t' '
  BEGIN { n = 0; split("benchmark,ours,peer,peer ms,ratio,target,verdict", head, ",")
          for (c = 1; c <= 7; c++) { cell[0, c] = head[c]; width[c] = length(head[c]) } }
  { n++; for (c = 1; c <= 7; c++) { cell[n, c] = $c; if (length($c) > width[c]) width[c] = length($c) } }
  END { for (r = 0; r <= n; r++) { line = ""
          for (c = 1; c <= 7; c++) line = line sprintf(c == 1 || c == 3 ? "%-*s  " : "%*s  ", width[c], cell[r, c])
          print line } }' "$results"
if [[ ! -s "$results" ]]; then
  echo "no benchmark recorded a result" >&2
  status=1
fi
unmet="$(awk -F'\t' '$7 != "met"' "$results" | wc -l)"
echo
echo "$(( $(wc -l < "$results") - unmet )) of $(wc -l < "$results") rows met their targets"
if [[ $unmet -gt 0 ]]; then
  echo "not met:" >&2
  awk -F'\t' '$7 != "met" { print "  " $1 ": " $7 }' "$results" >&2
  status=1
fi
exit $status
