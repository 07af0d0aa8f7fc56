#!/bin/sh
# Installs the Debian packages the project needs, only those that are missing,
# then checks that every command the build and the tests run exists.
set -eu
PACKAGES="cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev libarchive-dev \
  libacl1-dev libzstd-dev liblz4-dev libbz2-dev liblzma-dev zlib1g-dev \
  zip unzip arj 7zip lhasa unar libarchive-tools clamav tmux gifsicle imagemagick \
  clang libclang-rt-14-dev"
PACKAGES="$PACKAGES nlohmann-json3-dev nettle-dev"  # the run's JSON report and its SHA-256
PACKAGES="$PACKAGES dosbox"  # the host under DOSBox, for the bridge test
PACKAGES="$PACKAGES clamav-daemon clamdscan"  # clamd, started by the tests and benchmarks themselves
# The commands the build and the tests run; "a|b" is one tool under either
# name (Debian 12's 7zip package installs 7-Zip as 7zz, others name it 7z).
COMMANDS="cmake make g++ clang++ zip unzip arj 7z|7zz lha unar lsar bsdtar clamscan tmux \
  gifsicle convert dosbox clamd clamdscan"

check_commands() {
  absent=""
  for c in $COMMANDS; do
    found=no
    old_ifs=$IFS
    IFS='|'
    for name in $c; do
      if command -v "$name" >/dev/null 2>&1; then found=yes; fi
    done
    IFS=$old_ifs
    [ "$found" = yes ] || absent="$absent $c"
  done
  if [ -n "$absent" ]; then
    echo "install-deps.sh: these commands are still missing:$absent" >&2
    echo "install-deps.sh: install their Debian packages ($PACKAGES)" >&2
    exit 1
  fi
}

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
  else
    SUDO=
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
check_commands
