#!/usr/bin/env bash
# The CI step bookkeeping: steps that pass let the run go on to the next one,
# a step that fails ends the run with its exit code, and the closing table
# lists every step that ran, the failed one marked.
set -uo pipefail
steps=$1
failures=0

run() {  # run SCRIPT: a CI-like run in its own bash; prints its output, returns its code
  bash -c "set -euo pipefail; source '$steps'; $1" 2>&1
}

expect() {  # expect WHAT CONDITION...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

out=$(run 'step one true; step two true; echo after-the-steps')
code=$?
expect "passing steps end the run with 0 (got $code)" test "$code" -eq 0
expect "the run goes on after passing steps" grep -q '^after-the-steps$' <<<"$out"
expect "the table lists the first step" grep -Eq '^:::  +[0-9]+ s  one$' <<<"$out"
expect "the table lists the second step" grep -Eq '^:::  +[0-9]+ s  two$' <<<"$out"
expect "the table has a total" grep -Eq '^:::   total [0-9]+ s$' <<<"$out"
expect "no passing step is marked failed" bash -c '! grep -q "(failed)" <<<"$1"' _ "$out"

out=$(run 'step one true; step broken bash -c "exit 7"; echo not-reached')
code=$?
expect "a failed step ends the run with its code (got $code)" test "$code" -eq 7
expect "nothing runs after a failed step" bash -c '! grep -q not-reached <<<"$1"' _ "$out"
expect "the failed step is marked" grep -Eq '^:::  +[0-9]+ s  broken  \(failed\)$' <<<"$out"
expect "the step before it is listed" grep -Eq '^:::  +[0-9]+ s  one$' <<<"$out"

if ((failures)); then
  echo "--- last run's output:"
  echo "$out"
  exit 1
fi
echo "CI step bookkeeping: all checks passed"
