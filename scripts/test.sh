#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; then builds the test programs again with ThreadSanitizer (a build folder of its
# own: the two runtimes cannot share a program) and runs them once more. Any failure or sanitizer
# report fails the run; both runs happen either way, so one run's failures do not hide the other's.
# Arguments go to both ctest runs (for example -R Audio). CANTILUNE_TEST_TSAN=0 leaves the
# ThreadSanitizer run out, for a quick run while working.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
build="${CANTILUNE_TEST_BUILD:-$top/build/test}"
tsan_build="${CANTILUNE_TSAN_BUILD:-$top/build/tsan}"
jobs="$(nproc)"
status=0
failed_phases=()

# What failed, a few lines each: printed last, since a long run's log is often read from its end.
summarise() {
  local label="$1" dir="$2/Testing/Temporary"
  [[ -s "$dir/LastTestsFailed.log" ]] || return 0
  echo "== Failed $label:"
  while IFS=: read -r _ name; do
    echo "  $name"
    awk -v name="$name" '
      $0 ~ ("Testing: " name "$") { inside = 1; next }
      inside && /end time/ { exit }
      inside && (/: Failure$/ || /^SUMMARY: / || /ERROR: / || /^(Expected|  Actual|Value of|Which is)/) {
        print "    " substr($0, 1, 200); if (++shown == 6) exit }' "$dir/LastTest.log"
  done < "$dir/LastTestsFailed.log"
}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCANTILUNE_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
(
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
) || { status=1; failed_phases+=("under AddressSanitizer|$build"); }

if [[ "${CANTILUNE_TEST_TSAN:-1}" != 0 ]]; then
  echo "== The same tests under ThreadSanitizer"
  # The benchmarks and fuzz targets are left to the first build.
  cmake -S "$top" -B "$tsan_build" -DCMAKE_BUILD_TYPE=Debug -DCANTILUNE_TSAN=ON -DCANTILUNE_BENCH=OFF >/dev/null
  cmake --build "$tsan_build" -j "$jobs"
  (
    # The test programs (and the program the shell's tests start) carry these options already;
    # spelt out here too, they hold for anything else of ours that a test starts.
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:allocator_may_return_null=1:second_deadlock_stack=1}"
    rm -f "$tsan_build/Testing/Temporary/LastTestsFailed.log"
    ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" "$@"
  ) || { status=1; failed_phases+=("under ThreadSanitizer|$tsan_build"); }
fi
for phase in "${failed_phases[@]}"; do summarise "${phase%%|*}" "${phase#*|}"; done
exit "$status"
