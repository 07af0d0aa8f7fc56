#!/bin/sh
# The demo: a fresh PCBoard node and an installed tester under build/demo,
# then the tester run on sample uploads as the host runs it, showing plainly
# what it decided for each and why.
#
#   scripts/demo.sh BUILD_DIR      (make demo passes the build directory)
#
# It builds nothing: BUILD_DIR must hold kestrune, KESTRUNE.SCR and
# make-demo-node. Exits 0 when every upload got the verdict it should, 1
# otherwise (and 2 when something it needs is missing).
#
# To add a case, write a maker function below (it makes the file named by
# its argument) and a `run_case` call at the end.

# The makers and checks are called through variables.
# shellcheck disable=SC2317
set -eu

BUILD=${1:-build/release}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
DEMO=$ROOT/build/demo
TESTER=$DEMO/kestrune
NODE=$DEMO/node
UPLOADS=$DEMO/uploads
INI=$TESTER/KESTRUNE.INI

for f in kestrune kestrune-inventory KESTRUNE.SCR make-demo-node; do
  if [ ! -e "$BUILD/$f" ]; then
    echo "demo: $BUILD/$f is missing; build first (make demo does)." >&2
    exit 2
  fi
done
# The tools the sample uploads are made and tested with (scripts/install-deps.sh
# installs them).
for tool in zip unzip arj convert clamscan; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "demo: $tool is not installed; run scripts/install-deps.sh (make demo does)." >&2
    exit 2
  fi
done

# A step that fails stops the demo; say so, after the step's own message.
trap 'echo "demo: stopped by the error above" >&2' EXIT

# --- The demo tree: the node, the tester as a sysop installs it, uploads. ---

rm -rf "$DEMO"
mkdir -p "$TESTER" "$UPLOADS"
cp "$BUILD/kestrune" "$BUILD/kestrune-inventory" "$BUILD/KESTRUNE.SCR" "$TESTER/"
[ -e "$BUILD/kestrune-setup" ] && cp "$BUILD/kestrune-setup" "$TESTER/"
cp -R "$ROOT/data/install/." "$TESTER/"
"$BUILD/make-demo-node" --shell "$NODE" >"$DEMO/node.env"
# shellcheck disable=SC1091
. "$DEMO/node.env"
# Output to the caller goes into a file instead of a serial port.
KESTRUNE_COM1=$DEMO/caller-output.txt
export KESTRUNE_COM1
: >"$KESTRUNE_COM1"

# ini_set KEY VALUE: sets the first KEY= line of the demo's KESTRUNE.INI.
ini_set() {
  awk -v key="$1" -v value="$2" '
    !done && index($0, key "=") == 1 { print key "=" value; done = 1; next }
    { print }' "$INI" >"$INI.demo"
  mv "$INI.demo" "$INI"
  if ! grep -qx "$1=$2" "$INI"; then
    echo "demo: cannot set $1 in $INI" >&2
    exit 2
  fi
}

# ClamAV scans with the one signature shipped beside the tester (EICAR.NDB):
# its own databases need not be installed, and load slowly. The path is
# relative to the node directory, where the tester runs.
ini_set Virus clamscan
ini_set Parms "-r -i -d ../kestrune/EICAR.NDB"
ini_set Level 1
# The age test: at least half of an archive's files newer than 24 months;
# the newest and oldest file dates go into the description.
ini_set AgeLimit 24
ini_set DatePercent 50
ini_set Date Yes
ini_set OldDate Yes
# GIF pictures are accepted from 320x200 with 16 colours; the resolution
# goes into the description.
ini_set Extension GIF
ini_set GIFRes Yes
ini_set GIFXRes 320
ini_set GIFYRes 200
ini_set GIFZRes 16
# Forbidden words in descriptions.
printf '%s\r\n' \
  'KEYWORDS.PCB of the demo: descriptions holding these words are rejected.' \
  '"cracked"  "pirated"' >"$TESTER/KEYWORDS.PCB"

# --- Makers of sample uploads: each writes the file named by $1. ---

ESC=$(printf '\033')

# The FILE_ID.DIZ of the colour-code case, as an uploader's packer left it,
# and what the host's listing must get of each line.
colour_diz_line() {
  case $1 in
    1) printf '%s[1;36mColour Tools 2.0%s[0m for your bulletins' "$ESC" "$ESC" ;;
    2) printf '@X1FA toolkit for @X0Ecolourful|07 menus and screens' ;;
    3) printf '|0BWith help files@HANGUP@ and examples' ;;
    4) printf '%s[5;31m@WAIT@Freeware, enjoy it!%s[0m' "$ESC" "$ESC" ;;
  esac
}
colour_diz_filtered() {
  case $1 in
    1) echo 'Colour Tools 2.0 for your bulletins' ;;
    2) echo 'A toolkit for colourful menus and screens' ;;
    3) echo 'With help files and examples' ;;
    4) echo 'Freeware, enjoy it!' ;;
  esac
}
COLOUR_DIZ_LINES=4

make_colour_zip() {
  dir=$(mktemp -d)
  i=1
  while [ "$i" -le "$COLOUR_DIZ_LINES" ]; do
    colour_diz_line "$i" >>"$dir/FILE_ID.DIZ"
    printf '\r\n' >>"$dir/FILE_ID.DIZ"
    i=$((i + 1))
  done
  printf 'Read me first.\r\n' >"$dir/README.TXT"
  printf 'Sample menu.\r\n' >"$dir/MENU.ANS"
  (cd "$dir" && zip -q -X "$1" FILE_ID.DIZ README.TXT MENU.ANS)
  rm -rf "$dir"
}

# A good ARJ archive with a plain FILE_ID.DIZ.
make_good_arj() {
  dir=$(mktemp -d)
  printf 'Disk catalogue 1.4 - lists the files on\r\nyour floppies and finds them again.\r\n' \
    >"$dir/FILE_ID.DIZ"
  printf 'Read me first.\r\n' >"$dir/README.TXT"
  (cd "$dir" && arj a -y demo.arj FILE_ID.DIZ README.TXT >/dev/null && mv demo.arj "$1")
  rm -rf "$dir"
}

# A picture of 640x480 and one of 160x100 (below the demo's minimum width
# and height).
make_gif() {
  convert -size 640x480 gradient:navy-gold -colors 256 "GIF87:$1"
}
make_small_gif() {
  convert -size 160x100 gradient:navy-gold -colors 256 "GIF87:$1"
}

# A file of no known format.
make_unknown() {
  printf 'This is no archive of any kind.\r\n' >"$1"
}

# A file that claims to be a ZIP archive and is cut off after 60 bytes.
make_damaged_zip() {
  make_plain_zip "$1"
  head -c 60 "$1" >"$1.part" && mv "$1.part" "$1"
}

# An archive of old files: three programs from 2016, only the FILE_ID.DIZ
# written now.
make_old_zip() {
  dir=$(mktemp -d)
  printf 'Old games collection\r\n' >"$dir/FILE_ID.DIZ"
  for f in GAME1.EXE GAME2.EXE GAME3.EXE; do
    printf 'MZ old program\r\n' >"$dir/$f"
    touch -d '2016-04-01 12:00' "$dir/$f"
  done
  (cd "$dir" && zip -q -X "$1" FILE_ID.DIZ GAME1.EXE GAME2.EXE GAME3.EXE)
  rm -rf "$dir"
}

# An archive without a description of its own (the typed one stays).
make_plain_zip() {
  dir=$(mktemp -d)
  printf 'MZ program\r\n' >"$dir/GAME.EXE"
  printf 'Read me first.\r\n' >"$dir/README.TXT"
  (cd "$dir" && zip -q -X "$1" GAME.EXE README.TXT)
  rm -rf "$dir"
}

# An archive holding the EICAR test file, which every virus scanner knows.
make_eicar_zip() {
  dir=$(mktemp -d)
  # shellcheck disable=SC2016
  printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-' \
    'ANTIVIRUS-TEST-FILE!$H+H*' >"$dir/EICAR.COM"
  printf 'A harmless test file for virus scanners\r\n' >"$dir/FILE_ID.DIZ"
  (cd "$dir" && zip -q -X "$1" EICAR.COM FILE_ID.DIZ)
  rm -rf "$dir"
}

# --- Showing what happened. ---

# Prints a file's text with its DOS line ends removed, indented.
show() {
  tr -d '\r' <"$1" | sed 's/^/      /'
}

# The bytes a file gained since it had `size` bytes.
gained() {
  tail -c +"$(($2 + 1))" "$1"
}

size_of() {
  if [ -e "$1" ]; then wc -c <"$1" | tr -d ' '; else echo 0; fi
}

# byte_at FILE OFFSET: the unsigned byte there.
byte_at() {
  od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '
}

# field FILE OFFSET LENGTH: a text field of a message header, trimmed.
field() {
  dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | LC_ALL=C tr -c '[:print:]' ' ' |
    sed 's/ *$//'
}

# Shows the messages a message-base file gained: each is a 128-byte header
# (recipient at offset 23, sender at 58, subject at 83, block count at 9)
# followed by text blocks whose lines end in byte 227.
show_mail() {
  mail=$1
  total=$(size_of "$mail")
  offset=0
  while [ $((offset + 128)) -le "$total" ]; do
    blocks=$(byte_at "$mail" $((offset + 9)))
    [ "$blocks" -ge 1 ] || break
    printf '    To %s, from %s, "%s":\n' "$(field "$mail" $((offset + 23)) 25)" \
      "$(field "$mail" $((offset + 58)) 25)" "$(field "$mail" $((offset + 83)) 25)"
    dd if="$mail" bs=128 skip=$((offset / 128 + 1)) count=$((blocks - 1)) 2>/dev/null |
      LC_ALL=C tr '\343' '\n' | LC_ALL=C tr -c '[:print:]\n' ' ' |
      sed 's/ *$//' | sed '/^$/d; s/^/      /'
    offset=$((offset + blocks * 128))
  done
}

# The tester's final screen, which it prints as text without a terminal,
# after whatever the archivers and scanners wrote: the rows that hold words,
# without the frame and the title.
show_screen() {
  tail -n 25 "$1" | grep '^║.*[A-Za-z]' | grep -v 'Kestrune 3\.\|Upload Tester' |
    sed 's/^║//; s/║$//; s/ *$//; s/^/  /'
}

# --- One case: the upload, the tester run as the host runs it, the checks. ---

CASES=0
UNEXPECTED=""

# run_case TITLE EXPLANATION NAME MAKER TYPED VERDICT REASON
#   Makes the upload NAME with MAKER, writes the host's description file
#   with the TYPED text, runs `kestrune FILE UPLOAD DESC.TXT` in the node's
#   directory and shows what the host finds afterwards. VERDICT is PASSED or
#   FAILED; REASON the text the description file must hold afterwards (the
#   failure reason, or an added line), or "".
#   A function named by CASE_CHECK (when set) makes further checks; it adds
#   what it finds amiss to $problems, one line each.
run_case() {
  title=$1 explanation=$2 name=$3 maker=$4 text=$5 expected=$6 reason=$7
  CASES=$((CASES + 1))
  file=$UPLOADS/$name
  "$maker" "$file"
  if [ ! -s "$file" ]; then
    echo "demo: $maker did not make $file" >&2
    exit 2
  fi
  # The host's description file: name, size and date in 31 columns, then
  # the caller's description from column 34.
  printf '%-12s %8s  %8s  %s\r\n' "$name" "$(size_of "$file")" "$(date +%m-%d-%y)" "$text" \
    >"$NODE/DESC.TXT"
  log_size=$(size_of "$NODE/CALLER.LOG")
  mail_size=$(size_of "$NODE/MSGS/MAIN")
  own_log_size=$(size_of "$TESTER/KESTRUNE.LOG")
  rm -f "$NODE/PCBPASS.TXT" "$NODE/PCBFAIL.TXT"

  status=0
  (cd "$NODE" && "$TESTER/kestrune" "$file" UPLOAD DESC.TXT) \
    >"$DEMO/screen-$name.txt" 2>&1 || status=$?

  # The verdict as the host reads it.
  notice=""
  if [ "$status" -eq 1 ] && [ -e "$NODE/PCBFAIL.TXT" ] && [ ! -e "$NODE/PCBPASS.TXT" ]; then
    verdict=FAILED
    notice=$(tr -d '\r' <"$NODE/PCBFAIL.TXT" | sed '/^$/d')
  elif [ "$status" -eq 0 ] && [ -e "$NODE/PCBPASS.TXT" ] && [ ! -e "$NODE/PCBFAIL.TXT" ]; then
    verdict=PASSED
    notice=$(tr -d '\r' <"$NODE/PCBPASS.TXT" | sed '/^$/d')
    # An internal error lets the upload through with an explanation.
    [ -z "$notice" ] || verdict="PASSED PENDING THE SYSOP'S EXAMINATION (internal error)"
  else
    verdict="NONE (exit status $status)"
  fi
  found=$(tr -d '\r' <"$NODE/DESC.TXT" | grep -o 'Kestrune> .*' | tail -n 1 | sed 's/ *$//' || true)

  problems=""
  [ "$verdict" = "$expected" ] || problems="verdict $verdict, expected $expected"
  if [ -n "$reason" ] && ! tr -d '\r' <"$NODE/DESC.TXT" | grep -qF -- "$reason"; then
    problems="$problems
the description file lacks \"$reason\""
  fi
  if [ "$(size_of "$TESTER/KESTRUNE.LOG")" -gt "$own_log_size" ]; then
    problems="$problems
the tester logged an error (KESTRUNE.LOG)"
  fi
  if [ -n "${CASE_CHECK:-}" ]; then
    "$CASE_CHECK"
  fi
  problems=$(printf '%s\n' "$problems" | sed '/^$/d')

  echo
  echo "------------------------------------------------------------------------------"
  echo "Case $CASES: $title"
  printf '%s\n' "$explanation" | fold -s -w 76 | sed 's/ *$//; s/^/  /'
  echo "  Upload $name, typed description \"$text\""
  shown=$verdict
  [ "$verdict" != FAILED ] || [ -z "$found" ] || shown="FAILED - $found"
  if [ -z "$problems" ]; then
    echo "  Verdict: $shown (as expected)"
  else
    echo "  Verdict: $shown"
    echo "  ** NOT AS EXPECTED:"
    printf '%s\n' "$problems" | sed 's/^/     - /'
    UNEXPECTED="$UNEXPECTED
  Case $CASES ($name): $(printf '%s' "$problems" | tr '\n' ';' | sed 's/;/; /g')"
  fi
  if [ -n "$notice" ]; then
    echo "  What the host shows the caller ($( [ "$verdict" = FAILED ] && echo PCBFAIL.TXT || echo PCBPASS.TXT)):"
    printf '%s\n' "$notice" | sed 's/^/      /'
  fi
  if [ -n "${CASE_SHOW:-}" ]; then
    "$CASE_SHOW"
  fi
  echo "  The description the host files for it (DESC.TXT afterwards):"
  show "$NODE/DESC.TXT"
  if [ "$(size_of "$NODE/CALLER.LOG")" -gt "$log_size" ]; then
    echo "  Added to the host's caller log:"
    gained "$NODE/CALLER.LOG" "$log_size" | tr -d '\r' | sed 's/ *$//; s/^ */      /'
  fi
  if [ "$(size_of "$NODE/MSGS/MAIN")" -gt "$mail_size" ]; then
    echo "  Mail left in the host's message base:"
    gained "$NODE/MSGS/MAIN" "$mail_size" >"$DEMO/new-mail"
    show_mail "$DEMO/new-mail" | sed 's/^/  /'
    rm -f "$DEMO/new-mail"
  fi
  echo "  The tester's screen at the end:"
  show_screen "$DEMO/screen-$name.txt"
  CASE_CHECK="" CASE_SHOW=""
}

# Case-specific checks and displays, named by CASE_CHECK and CASE_SHOW.

# The colour-code DIZ: every line must reach the listing filtered.
check_colour_filtered() {
  i=1
  while [ "$i" -le "$COLOUR_DIZ_LINES" ]; do
    got=$(tr -d '\r' <"$NODE/DESC.TXT" | sed -n "${i}p" | cut -c34-)
    want=$(colour_diz_filtered "$i")
    [ "$got" = "$want" ] || problems="$problems
description line $i reads \"$got\", expected \"$want\""
    i=$((i + 1))
  done
}
show_colour_filtered() {
  echo "  FILE_ID.DIZ line by line as packed (ESC shown as ^[), and as filed:"
  i=1
  while [ "$i" -le "$COLOUR_DIZ_LINES" ]; do
    echo "      packed: $(colour_diz_line "$i" | sed "s/$ESC/^[/g")"
    echo "      filed:  $(tr -d '\r' <"$NODE/DESC.TXT" | sed -n "${i}p" | cut -c34-)"
    i=$((i + 1))
  done
}

# The virus: the sysop must have been mailed.
check_virus_mail() {
  if ! LC_ALL=C grep -aq 'did not pass virus testing' "$NODE/MSGS/MAIN"; then
    problems="$problems
no virus mail to the sysop"
  fi
}

# --- The boards that run on Linux: each board's command line as it runs it. ---

BOARDS=$DEMO/boards

# json_field FILE KEY: the text of a top-level string field of the report.
json_field() {
  grep -o "^  \"$2\": \"[^\"]*\"" "$1" | sed "s/^  \"$2\": \"//; s/\"\$//"
}

# run_board BOARD NAME TYPED EXPECTED
#   Copies the upload NAME into the board's upload directory, runs the
#   command line the README gives for BOARD with the board's variables
#   substituted, in the board's directory, and reads the result as the
#   board does. EXPECTED is the exit code the tester must give (0, 1, 2).
run_board() {
  board=$1 name=$2 typed=$3 expected=$4
  CASES=$((CASES + 1))
  root=$BOARDS/$board
  rm -rf "$root"
  mkdir -p "$root"
  out=$root/tester-output.txt
  own_log_size=$(size_of "$TESTER/KESTRUNE.LOG")
  status=0
  case $board in
    synchronet)
      dir=$root/files/uploads node=$root/node1/
      mkdir -p "$dir" "$node"
      cp "$UPLOADS/$name" "$dir/"
      printf '%s' "$typed" >"$node/sbbsfile.des"
      printf '%s' "$name" >"$node/sbbsfile.nam"
      line="$TESTER/kestrune --board synchronet --description %nsbbsfile.des --node %# %f"
      line=$(printf '%s' "$line" | sed "s|%n|$node|; s|%#|1|; s|%f|$dir/$name|")
      cwd=$node
      ;;
    mystic)
      dir=$root/files/uploads
      mkdir -p "$dir"
      cp "$UPLOADS/$name" "$dir/"
      line=$(printf '%s' "$TESTER/kestrune --board mystic %3" | sed "s|%3|$dir/$name|")
      cwd=$root
      ;;
    enigma)
      dir=$root/file_base/uploads
      mkdir -p "$dir"
      cp "$UPLOADS/$name" "$dir/"
      line="$TESTER/kestrune --board enigma $dir/$name"   # args, no shell
      cwd=$root
      ;;
    wwiv)
      dir=$root/dloads/sysop
      mkdir -p "$dir"
      cp "$UPLOADS/$name" "$dir/"
      printf '1\nJOHN CALLER\n' >"$root/chain.txt"
      line=$(printf '%s' "$TESTER/kestrune --board wwiv %2 %3" |
        sed "s|%1|$root/chain.txt|; s|%2|$dir/|; s|%3|$name|; s|%4|0|")
      cwd=$root
      ;;
    generic)
      dir=$root/incoming
      mkdir -p "$dir"
      cp "$UPLOADS/$name" "$dir/"
      line="$TESTER/kestrune --board generic $dir/$name"
      cwd=$root
      ;;
  esac
  if [ "$board" = enigma ] || [ "$board" = generic ]; then
    # shellcheck disable=SC2086
    (cd "$cwd" && $line) >"$out" 2>&1 || status=$?
  else
    (cd "$cwd" && sh -c "$line") >"$out" 2>&1 || status=$?
  fi

  # What the board makes of it.
  case $board in
    synchronet)
      if [ "$status" -eq 0 ]; then said="passed: Synchronet lists the file"
      else rm -f "$dir/$name"; said="failed (exit code $status): Synchronet removes the file"; fi
      ;;
    mystic)
      if [ "$status" -eq 0 ]; then said="passed (the Pass Level, 0)"
      else said="failed: exit code $status is not the Pass Level 0"; fi
      ;;
    enigma)
      case $status in
        0) said="clean" ;;
        1) said="infected: the upload is rejected" ;;
        *) said="error (exit code $status): the upload is held for the sysop" ;;
      esac
      ;;
    wwiv)
      if [ -e "$dir/$name" ]; then said="the file is there: WWIV takes the upload"
      else said="the file is gone: WWIV does not take the upload"; fi
      ;;
    generic)
      said="exit code $status"
      ;;
  esac

  problems=""
  [ "$status" -eq "$expected" ] || problems="exit code $status, expected $expected"
  if [ "$(size_of "$TESTER/KESTRUNE.LOG")" -gt "$own_log_size" ]; then
    problems="$problems
the tester logged an error (KESTRUNE.LOG)"
  fi
  report=$cwd/KESTRUNE.JSN
  if [ ! -s "$report" ]; then
    problems="$problems
no report in $report"
  fi
  if [ "$board" = wwiv ] && [ "$expected" -ne 0 ] && [ ! -e "$TESTER/QUARANTINE/$name" ]; then
    problems="$problems
$name is not in the quarantine directory"
  fi
  problems=$(printf '%s\n' "$problems" | sed '/^$/d')

  echo
  echo "------------------------------------------------------------------------------"
  echo "Case $CASES: $board, upload $name"
  echo "  The board runs, in $(printf '%s' "$cwd" | sed "s|^$ROOT/||"):"
  printf '%s\n' "$line" | sed "s|$ROOT/||g" | fold -s -w 74 | sed 's/^/    /'
  echo "  What the tester says: $(cat "$out")"
  echo "  What the board makes of it: $said"
  if [ -z "$problems" ]; then
    echo "  (as expected)"
  else
    echo "  ** NOT AS EXPECTED:"
    printf '%s\n' "$problems" | sed 's/^/     - /'
    UNEXPECTED="$UNEXPECTED
  Case $CASES ($board, $name): $(printf '%s' "$problems" | tr '\n' ';' | sed 's/;/; /g')"
  fi
  if [ "$board" = synchronet ]; then
    echo "  sbbsfile.des afterwards:"
    sed 's/^/      /' "$node/sbbsfile.des"
    echo
  fi
  if [ "$board" = wwiv ] && [ -e "$TESTER/QUARANTINE/$name.reason" ]; then
    echo "  Moved to build/demo/kestrune/QUARANTINE/$name, with $name.reason:"
    sed 's/^/      /' "$TESTER/QUARANTINE/$name.reason"
  fi
  if [ -s "$report" ]; then
    echo "  The report (KESTRUNE.JSN): verdict $(json_field "$report" verdict)," \
      "reason \"$(json_field "$report" reason)\""
  fi
}

# --- The demo. ---

cat <<EOF
Kestrune demo
=============
The demo runs the upload tester on sample uploads exactly as a PCBoard host
does after each upload, and shows what the host gets back.

  build/demo/node       a PCBoard node made for the demo: caller JOHN CALLER
                        on node 1 with an ANSI terminal, the caller log
                        CALLER.LOG and the message base MSGS/MAIN
  build/demo/kestrune   the tester installed as a sysop installs it, with the
                        sample KESTRUNE.INI and list files, and for the demo:
                        - clamscan scans with EICAR.NDB, the one EICAR test
                          signature (ClamAV's databases are not needed)
                        - AgeLimit=24, DatePercent=50: at least half of an
                          archive's files must be newer than 24 months
                        - Date=Yes, OldDate=Yes: the newest and oldest file
                          dates are added to an archive's description
                        - KEYWORDS.PCB forbids "cracked" and "pirated"
                        - GIF pictures are accepted from 320x200 with 16
                          colours (GIFXRes, GIFYRes, GIFZRes)

For each upload the host writes the caller's typed description to DESC.TXT
and runs, in the node's directory:

  kestrune UPLOADED-FILE UPLOAD DESC.TXT

The tester leaves PCBPASS.TXT (accepted) or PCBFAIL.TXT (rejected) there,
may rewrite DESC.TXT, adds a line to the caller log for a rejection, and
mails the uploader (and the sysop, for a virus).
EOF

CASE_CHECK=check_colour_filtered CASE_SHOW=show_colour_filtered
run_case "A good ZIP archive whose FILE_ID.DIZ is full of colour codes" \
  "The tester unpacks the ZIP with unzip, finds FILE_ID.DIZ and files it instead of the typed description, after removing the ANSI sequences, @-codes (@X1F colours, @HANGUP@ and the like) and |-codes that would garble the host's file listing or act on callers reading it. It adds the number of files and the newest and oldest file dates." \
  COLOURS.ZIP make_colour_zip "colour tools" PASSED "Files: 3"

run_case "A good ARJ archive" \
  "The tester unpacks it with arj, imports its FILE_ID.DIZ, and finds nothing wrong: no virus, the name is not in TRASHCAN.PCB." \
  DISKCAT.ARJ make_good_arj "disk catalogue" PASSED "Disk catalogue 1.4"

run_case "A GIF picture of 640x480" \
  "GIF is listed as an accepted non-archive type. The tester checks the picture's header and trailer, adds its resolution to the description (GIFRes=Yes) and finds it above the minimums." \
  SUNSET.GIF make_gif "A sunset" PASSED "[640x480x128]"

run_case "A GIF picture of 160x100" \
  "The picture is intact, but narrower and lower than the demo's minimum of 320x200, so the tester rejects it." \
  TINY.GIF make_small_gif "A tiny picture" FAILED "Kestrune> GIF resolution too low"

run_case "A file of unknown format" \
  "No configured archiver handles the extension XYZ and XYZ is not an accepted non-archive type, so the tester rejects the file." \
  STRANGE.XYZ make_unknown "Something strange" FAILED "Kestrune> Invalid format"

run_case "A damaged ZIP archive" \
  "The file is a ZIP archive cut off after 60 bytes. The tester's own inventory of the archive, taken before unzip runs, reads its first entry's header and then fails, so the tester rejects it as damaged: contents that could not be listed or extracted are never let through untested. The reason goes into the description; an archive with an entry that needs a password would say \"Kestrune> Encrypted archive\", a file of no known type \"Kestrune> Invalid format\"." \
  DAMAGED.ZIP make_damaged_zip "A broken archive" FAILED "Kestrune> Damaged archive"

run_case "An archive of old files" \
  "Three of its four files date from 2016; only FILE_ID.DIZ is new. 25% of the files are newer than the check date, 24 months back, and the demo asks for 50% (AgeLimit, DatePercent), so the tester rejects the archive as too old." \
  OLDGAMES.ZIP make_old_zip "Old games" FAILED "Kestrune> Archive too old!"

run_case "A forbidden word in the typed description" \
  "Before anything else in an archive the tester checks the description the caller typed against KEYWORDS.PCB; \"cracked\" is listed there, so it rejects the upload." \
  GAMEPACK.ZIP make_plain_zip "Cracked copy of a game" FAILED 'Kestrune> "cracked" found in description'

CASE_CHECK=check_virus_mail
run_case "An archive holding the EICAR virus-scanner test file" \
  "The tester runs the configured virus scanner, clamscan, over the unpacked files. It reports EICAR.COM, so the tester rejects the upload, tells the caller why and mails the sysop; the host then moves the file to its private uploads." \
  EICARDEM.ZIP make_eicar_zip "A harmless test file" FAILED "Kestrune> POSSIBLE VIRUS INFECTION!!"

cat <<EOF

==============================================================================
The same tester as the upload check of the boards that run on Linux. Each
board runs the line the README gives for it after an upload, with its own
variables filled in, and reads the verdict from the exit code (0 passed,
1 rejected, 2 could not be tested) or, for WWIV, from whether the file is
still there. KESTRUNE.INI now also names a report (Report=KESTRUNE.JSN),
which each run writes into the directory the board started it in. A board
run works in a directory of its own beside the work directories, in the
tester directory, so clamscan finds the signature as ../EICAR.NDB.
EOF
ini_set Report KESTRUNE.JSN
ini_set Parms "-r -i -d ../EICAR.NDB"
for board in synchronet mystic enigma wwiv generic; do
  run_board "$board" COLOURS.ZIP "colour tools" 0
  run_board "$board" EICARDEM.ZIP "A harmless test file" 1
done

echo
echo "=============================================================================="
if [ -s "$TESTER/KESTRUNE.LOG" ]; then
  echo "The tester's own log (build/demo/kestrune/KESTRUNE.LOG):"
  show "$TESTER/KESTRUNE.LOG"
fi
echo "The files of every run are under build/demo (the tester's screen of each"
echo "upload in build/demo/screen-NAME.txt)."
trap - EXIT
if [ -z "$UNEXPECTED" ]; then
  echo "All $CASES uploads got the verdict they should."
  exit 0
fi
echo "NOT AS EXPECTED:$UNEXPECTED"
exit 1
