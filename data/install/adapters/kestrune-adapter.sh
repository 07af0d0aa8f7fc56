# Shared part of Kestrune's dearchiver adapters (sourced, not run). Every
# adapter is called with the tester's dearchiver command line
#
#   ADAPTER COMMAND ARCHIVE [SWITCHES ...] TARGETDIR/
#
# and ends with one of the exit codes the tester reads for any archiver entry:
#
#   0   every entry was extracted
#   40  the archive is encrypted: an entry needs a password
#   41  the extraction ran out of space (or memory)
#   42  the archive is of the adapter's type but damaged
#   any other nonzero code: not an archive of this type (or another failure)
#
# No tool is ever left to ask for anything: passwords are given empty or
# refused on the command line, questions are answered by switches.
KESTRUNE_ENCRYPTED=40
KESTRUNE_NO_SPACE=41
KESTRUNE_DAMAGED=42

# Splits the command line: sets adapter_command, adapter_archive,
# adapter_switches (blank-separated) and adapter_target.
adapter_arguments() {
  if [ $# -lt 3 ]; then
    echo "usage: ${0##*/} COMMAND ARCHIVE [SWITCHES ...] TARGETDIR/" >&2
    exit 2
  fi
  adapter_command=$1
  adapter_archive=$2
  shift 2
  adapter_target=
  adapter_switches=
  for arg in "$@"; do
    [ -n "$adapter_target" ] && adapter_switches="$adapter_switches $adapter_target"
    adapter_target=$arg
  done
}

# Runs a tool with its output and errors kept in adapter_messages (and shown
# on standard error); its exit code in adapter_status.
adapter_run() {
  adapter_messages=$("$@" 2>&1 </dev/null)
  adapter_status=$?
  [ -n "$adapter_messages" ] && printf '%s\n' "$adapter_messages" >&2
  return 0
}

# Whether the last tool's messages say that the disk was full, or the
# target's file system has no room left (some tools fail without a word).
adapter_said_no_space() {
  printf '%s\n' "$adapter_messages" |
    grep -qi -e 'no space left' -e 'disk full' -e 'not enough space' -e 'failed to write' &&
    return 0
  available=$(df -P -- "$adapter_target" 2>/dev/null | awk 'NR == 2 { print $4 }')
  [ "$available" = 0 ]
}

# Empties the target directory (links are removed, never followed) before a
# second tool tries the archive.
adapter_empty_target() {
  find "$adapter_target" -mindepth 1 -type d -exec chmod u+rwx {} + 2>/dev/null
  find "$adapter_target" -mindepth 1 -delete 2>/dev/null
  [ -z "$(find "$adapter_target" -mindepth 1 2>/dev/null | head -n 1)" ]
}

# 7-Zip under either of its names (Debian 12 installs it as 7zz).
adapter_sevenzip() {
  if command -v 7z >/dev/null 2>&1; then echo 7z; else echo 7zz; fi
}
