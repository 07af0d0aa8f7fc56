#!/bin/sh
# Runs every benchmark; each prints the ratio it measures in the same run
# and the peak memory it saw. A benchmark that fails (a run that did not
# give the expected result) is reported and makes the exit status 1; the
# others still run. Extra arguments go to every benchmark program (for
# instance --benchmark_filter=...).
set -u
BUILD=${1:-build/bench}
[ $# -gt 0 ] && shift
status=0
found=0
for b in "$BUILD"/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  if ! "$b" "$@"; then
    echo "   FAILED: $(basename "$b")"
    status=1
  fi
done
if [ $found -eq 0 ]; then
  echo "no benchmark programs in $BUILD" >&2
  exit 1
fi
exit $status
