#!/bin/sh
# Runs every benchmark; each prints the figures it measures in the same run
# (interleaved medians) and the peak memory it saw. A benchmark that fails
# (a run that did not give the expected result) is reported and makes the
# exit status 1; the others still run. At the end the figures that have a
# target are printed together, each beside its target. Extra arguments go
# to every benchmark program (for instance --benchmark_filter=...).
set -u
BUILD=${1:-build/bench}
[ $# -gt 0 ] && shift
status=0
found=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
for b in "$BUILD"/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  out=$(mktemp)
  "$b" "$@" >"$out" 2>&1
  rc=$?
  cat "$out"
  grep -e '(target <=' -e ': not measured' "$out" >>"$summary"
  rm -f "$out"
  if [ $rc -ne 0 ]; then
    echo "   FAILED: $(basename "$b")"
    status=1
  fi
done
if [ $found -eq 0 ]; then
  echo "no benchmark programs in $BUILD" >&2
  exit 1
fi
echo "== the figures with a target"
cat "$summary"
exit $status
