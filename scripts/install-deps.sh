#!/bin/sh
# Installs the Debian packages the project needs, only those that are missing.
set -eu
PACKAGES="cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev \
  zip unzip arj 7zip lhasa clamav tmux gifsicle imagemagick \
  clang libclang-rt-14-dev"
PACKAGES="$PACKAGES dosbox"  # the host under DOSBox, for the bridge test
missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
if [ -z "$missing" ]; then
  exit 0
fi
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
