#!/usr/bin/env bash
# Runs a fuzz target for a bounded number of inputs from its seed corpus. New inputs go to a
# scratch folder in the build tree, so the seeds in the source tree stay as they are.
# Usage: run-fuzz.sh <fuzz program> <seed folder> <scratch folder> <runs>
set -euo pipefail
program="$1" seeds="$2" scratch="$3" runs="$4"
rm -rf "$scratch"
mkdir -p "$scratch"
exec "$program" -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 "$scratch" "$seeds"
