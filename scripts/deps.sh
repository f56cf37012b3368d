#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing
# (lld: the build links with it when it is there; gcab, jcat, gnutls-bin and
# gnupg build the signed firmware archives the tests give the programs; libzstd-dev:
# the pkg-config file of libxmlb-dev names it without depending on it).
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/install-packages.sh cmake ninja-build ccache g++ lld pkg-config libgtest-dev libgmock-dev nlohmann-json3-dev \
  qt6-base-dev libudev-dev libgcab-dev libxmlb-dev libzstd-dev libjcat-dev libgnutls28-dev gcab jcat gnutls-bin gnupg xvfb xauth fonts-liberation python3-jsonschema bash-completion
