#!/usr/bin/env bash
# Times the programs on emulated bridges and prints a table: wall time, the
# floor the emulator's timing model gives the run's trace, their ratio,
# CPU over wall, peak memory and requests per bridge (scripts/bench.py says
# how each is measured).
#   scripts/bench.sh [build dir]     default build/; QFW_BENCH_RUNS runs of each (5)
# Installs what is missing and builds first. Exits non-zero only when a run
# fails, never because of a time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/install-packages.sh python3 xvfb

dir=${1:-build}
if [[ ! -x $dir/app/cli/qfwupdate-cli || ! -x $dir/app/qfwupdate || ! -x $dir/emulator/qfw-trace-floor ]]; then
  scripts/build.sh "$dir" -DQFW_WERROR=ON
else
  cmake --build "$dir" --parallel "$(nproc)" --target qfwupdate qfwupdate-cli qfw-trace-floor
fi
exec python3 scripts/bench.py "$dir"
