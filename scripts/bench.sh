#!/bin/sh
# Runs every benchmark; each prints the ratio it measures in the same run.
set -eu
BUILD=${1:-build/bench}
for b in "$BUILD"/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
