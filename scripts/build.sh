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
source scripts/compiler-cache.sh
cmake -S . -B "$dir" -G Ninja "${cache_options[@]}" -DCMAKE_CXX_FLAGS="$cache_flags" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFW_WERROR=ON "${options[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
