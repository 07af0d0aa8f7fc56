#!/bin/sh
# Runs every fuzz target for a bounded time (FUZZ_SECONDS each, default 60),
# starting from its seed corpus. New inputs go to build/fuzz/corpus/<target>;
# crashes are left as crash-* files in build/fuzz (timeout-* for an input
# that ran longer than 10 seconds, oom-* for one that needed over 1 GB).
# A crash input becomes a regression seed: fix the fault, then copy the
# file into fuzz/corpus/<target>/ under a name that says what it holds.
set -eu
BUILD=$(cd "${1:-build/fuzz}" && pwd)  # absolute: some targets change directory
SECONDS_EACH=${FUZZ_SECONDS:-60}
SRC=$(cd "$(dirname "$0")/.." && pwd)
status=0
for bin in "$BUILD"/*_fuzz; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin" _fuzz)
  work="$BUILD/corpus/$name"
  mkdir -p "$work"
  echo "== $name ($SECONDS_EACH s)"
  if ! "$bin" -max_total_time="$SECONDS_EACH" -artifact_prefix="$BUILD/" -max_len=65536 \
      -timeout=10 -rss_limit_mb=1024 \
      "$work" "$SRC/fuzz/corpus/$name" >"$BUILD/$name.log" 2>&1; then
    echo "   FAILED: see $BUILD/$name.log"
    status=1
  else
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$BUILD/$name.log" | tail -n 1 || true)
    echo "   $(tail -n 1 "$BUILD/$name.log") ($cov)"
  fi
done
exit $status
