#!/usr/bin/env bash
# Runs a fuzz target for a bounded number of inputs from its seed corpus. New inputs go to a
# scratch folder of this run's own under the given parent (two runs of one build folder side by
# side never share one), removed when the run ends, so the seeds in the source tree stay as they
# are. Usage: run-fuzz.sh <fuzz program> <seed folder> <scratch parent folder> <runs>
set -euo pipefail
program="$1" seeds="$2" parent="$3" runs="$4"
mkdir -p "$parent"
scratch="$(mktemp -d "$parent/run.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
"$program" -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 "$scratch" "$seeds"
