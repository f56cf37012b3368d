#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing.
set -euo pipefail
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
# CI runs steps side by side, and each may install what it needs: one
# installation at a time (the lock is not passed on to what apt starts), and
# apt waits for a package lock that another program holds.
flock -o "${TMPDIR:-/tmp}/qfw-install-packages.lock" "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive bash -c '
  apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$@"' install-packages "${missing[@]}"
