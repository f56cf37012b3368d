#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing
# (lld: the build links with it when it is there).
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/install-packages.sh cmake ninja-build ccache g++ lld pkg-config libgtest-dev libgmock-dev nlohmann-json3-dev \
  qt6-base-dev libudev-dev xvfb xauth fonts-liberation python3-jsonschema bash-completion
