#!/usr/bin/env bash
# Configures and builds one build tree:
#   scripts/build.sh DIR [--target NAME]... [cmake options...]
# Every build tree is configured with the same flags (warnings as errors,
# the distribution's hardening), so that running, testing and packaging
# share one tree and none rebuilds what another built. Without --target it
# builds everything, tests included.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
targets=()
options=()
while (($#)); do
  if [[ $1 == --target ]]; then
    targets+=(--target "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done
# ccache, where it is installed, keeps compiled objects between build trees
# and runs; paths below the source tree are kept relative, so every checkout
# of the tree shares them.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFW_WERROR=ON "${options[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
