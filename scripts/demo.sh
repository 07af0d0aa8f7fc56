#!/bin/sh
# The demo: a fresh PCBoard node and an installed tester under build/demo,
# then the tester run on sample uploads as the host runs it, showing plainly
# what it decided for each.
#
#   scripts/demo.sh BUILD_DIR      (make demo passes the build directory)
#
# It builds nothing: BUILD_DIR must hold kestrune, KESTRUNE.SCR and
# make-demo-node. To add an upload, write a maker function below (it makes
# the file named by its argument) and add one `upload` line at the end.
set -eu

BUILD=${1:-build/release}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
DEMO=$ROOT/build/demo
TESTER=$DEMO/kestrune
NODE=$DEMO/node
UPLOADS=$DEMO/uploads

for f in kestrune KESTRUNE.SCR make-demo-node; do
  if [ ! -e "$BUILD/$f" ]; then
    echo "demo: $BUILD/$f is missing; build first (make demo does)." >&2
    exit 1
  fi
done

# A fresh demo tree: the node, the tester directory as a sysop installs it,
# and the uploads.
rm -rf "$DEMO"
mkdir -p "$TESTER" "$UPLOADS"
cp "$BUILD/kestrune" "$BUILD/KESTRUNE.SCR" "$TESTER/"
[ -e "$BUILD/kestrune-setup" ] && cp "$BUILD/kestrune-setup" "$TESTER/"
cp -R "$ROOT/data/install/." "$TESTER/"
"$BUILD/make-demo-node" --shell "$NODE" >"$DEMO/node.env"
# shellcheck disable=SC1091
. "$DEMO/node.env"
# ClamAV, when configured, scans with the one signature shipped beside the
# tester (EICAR.NDB): its own databases need not be installed, and load
# slowly. The path is relative to the node directory, where the tester runs.
if grep -q '^Parms=-r -i' "$TESTER/KESTRUNE.INI"; then
  sed 's|^Parms=-r -i.*|Parms=-r -i -d ../kestrune/EICAR.NDB|' "$TESTER/KESTRUNE.INI" \
    >"$TESTER/KESTRUNE.IN~" && mv "$TESTER/KESTRUNE.IN~" "$TESTER/KESTRUNE.INI"
fi
# Output to the caller goes into a file instead of a serial port.
KESTRUNE_COM1=$DEMO/caller-output.txt
export KESTRUNE_COM1
: >"$KESTRUNE_COM1"

# --- Makers of sample uploads: each writes the file named by $1. ---

# A good archive with its own description.
make_good_zip() {
  dir=$(mktemp -d)
  printf 'Kestrune demo utility 1.0\r\nThe sample upload of the demo.\r\n' >"$dir/FILE_ID.DIZ"
  printf 'Read me first.\r\n' >"$dir/README.TXT"
  (cd "$dir" && zip -q -X "$1" FILE_ID.DIZ README.TXT)
  rm -rf "$dir"
}

# The same as an ARJ archive.
make_good_arj() {
  dir=$(mktemp -d)
  printf 'Kestrune demo utility 1.0 (ARJ)\r\n' >"$dir/FILE_ID.DIZ"
  printf 'Read me first.\r\n' >"$dir/README.TXT"
  (cd "$dir" && arj a -y demo.arj FILE_ID.DIZ README.TXT >/dev/null && mv demo.arj "$1")
  rm -rf "$dir"
}

# A file of no known format.
make_unknown() {
  printf 'This is no archive of any kind.\r\n' >"$1"
}

# A file that claims to be a ZIP archive and is damaged.
make_damaged_zip() {
  make_good_zip "$1"
  head -c 60 "$1" >"$1.part" && mv "$1.part" "$1"
}

# An archive holding the EICAR test file, which every virus scanner knows.
make_eicar_zip() {
  dir=$(mktemp -d)
  printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-' \
    'ANTIVIRUS-TEST-FILE!$H+H*' >"$dir/EICAR.COM"
  printf 'A harmless test file for virus scanners\r\n' >"$dir/FILE_ID.DIZ"
  (cd "$dir" && zip -q -X "$1" EICAR.COM FILE_ID.DIZ)
  rm -rf "$dir"
}

# --- Running one upload as the host does, and what it decided. ---

# Prints a file's text with its DOS line ends removed, indented.
show() {
  tr -d '\r' <"$1" | sed 's/^/    /'
}

# Prints a verdict file: its bytes when it holds only line ends.
show_verdict() {
  if [ -z "$(tr -d '\r\n' <"$1")" ]; then
    printf '    (the bytes %s only)\n' "$(od -An -tx1 "$1" | tr -s ' ' | sed 's/^ //; s/ $//; s/0d/CR/g; s/0a/LF/g')"
  else
    show "$1"
  fi
}

# The bytes a file gained since it had `size` bytes.
gained() {
  tail -c +"$(($2 + 1))" "$1"
}

size_of() {
  if [ -e "$1" ]; then wc -c <"$1" | tr -d ' '; else echo 0; fi
}

# upload NAME MAKER DESCRIPTION: makes the upload, runs the tester on it and
# shows the verdict, the description file, new caller-log lines and new mail.
upload() {
  name=$1
  maker=$2
  text=$3
  file=$UPLOADS/$name
  "$maker" "$file"
  # The host's description file: name, size and date in 31 columns, then
  # the caller's description from column 34.
  printf '%-12s %8s  %8s  %s\r\n' "$name" "$(size_of "$file")" "$(date +%m-%d-%y)" "$text" \
    >"$NODE/DESC.TXT"
  log_size=$(size_of "$NODE/CALLER.LOG")
  mail_size=$(size_of "$NODE/MSGS/MAIN")
  rm -f "$NODE/PCBPASS.TXT" "$NODE/PCBFAIL.TXT"

  echo "=================================================================="
  echo "Upload $name: $text"
  echo "  kestrune $file UPLOAD DESC.TXT"
  status=0
  (cd "$NODE" && "$TESTER/kestrune" "$file" UPLOAD DESC.TXT) \
    >"$DEMO/screen-$name.txt" 2>&1 || status=$?
  echo "  exit status $status"
  if [ -e "$NODE/PCBFAIL.TXT" ]; then
    echo "  Verdict: FAILED (PCBFAIL.TXT):"
    show_verdict "$NODE/PCBFAIL.TXT"
  elif [ -e "$NODE/PCBPASS.TXT" ]; then
    echo "  Verdict: passed (PCBPASS.TXT):"
    show_verdict "$NODE/PCBPASS.TXT"
  else
    echo "  Verdict: none written"
  fi
  echo "  Description file afterwards:"
  show "$NODE/DESC.TXT"
  if [ "$(size_of "$NODE/CALLER.LOG")" -gt "$log_size" ]; then
    echo "  New caller-log lines:"
    gained "$NODE/CALLER.LOG" "$log_size" | tr -d '\r' | sed 's/^/    /'
  fi
  if [ "$(size_of "$NODE/MSGS/MAIN")" -gt "$mail_size" ]; then
    echo "  New mail (message text, header fields shown as text):"
    # Message lines end in byte 227; binary header fields become blanks.
    gained "$NODE/MSGS/MAIN" "$mail_size" | LC_ALL=C tr '\343' '\n' |
      LC_ALL=C tr -c '[:print:]\n' ' ' | sed 's/  */ /g; /^ *$/d; s/^/    /'
  fi
  # Without a terminal the tester prints its final screen as text after
  # whatever the archivers wrote; its lines that hold words are shown.
  echo "  Status screen at the end ($DEMO/screen-$name.txt):"
  rows=$(tail -n 25 "$DEMO/screen-$name.txt" | grep '^[║╟].*[A-Za-z]' || true)
  [ -n "$rows" ] || rows=$(tail -n 25 "$DEMO/screen-$name.txt")
  printf '%s\n' "$rows" | sed 's/^/  /'
}

echo "Demo node:   $NODE"
echo "Tester dir:  $TESTER"

# --- The uploads of the demo, one line each. ---
upload GOODDEMO.ZIP make_good_zip "A good archive with FILE_ID.DIZ"
upload GOODDEMO.ARJ make_good_arj "The same packed with ARJ"
upload STRANGE.XYZ make_unknown "A file of unknown format"
upload DAMAGED.ZIP make_damaged_zip "A damaged ZIP archive"
upload EICARDEM.ZIP make_eicar_zip "The EICAR virus-scanner test file"

if [ -s "$TESTER/KESTRUNE.LOG" ]; then
  echo "=================================================================="
  echo "The tester's own log ($TESTER/KESTRUNE.LOG):"
  show "$TESTER/KESTRUNE.LOG"
fi
