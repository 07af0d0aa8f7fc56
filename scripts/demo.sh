#!/bin/sh
# Runs the tester's main job on the bundled demo node.
set -eu
BUILD=${1:-build/release}
echo "Kestrune built in $BUILD."
echo "The demo node is not built yet: the tester cannot show an upload run so far."
