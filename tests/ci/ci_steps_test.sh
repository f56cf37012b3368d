#!/usr/bin/env bash
# The CI step bookkeeping: steps that pass let the run go on to the next one,
# a step that fails ends the run with its exit code, and the closing table
# lists every step that ran, the failed one marked.
set -uo pipefail
steps=$1
failures=0

run() {  # run SCRIPT: a CI-like run in its own bash; prints its output, returns its code
  timeout 60 bash -c "set -euo pipefail; source '$steps'; $1" 2>&1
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

# Steps beside: a FIFO makes the step beside wait for the step after it, so
# the run passes only when the two run at the same time (the timeout ends a
# run that would wait for ever).
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/go"
out=$(run "step_beside side bash -c 'read -r word < $fifo_dir/go; echo side-heard-\$word'
  step fore bash -c 'echo now > $fifo_dir/go'; steps_join; echo after-the-join")
code=$?
expect "a step beside and the next step pass together (got $code)" test "$code" -eq 0
expect "the step beside ran while the next one did" grep -q '^side-heard-now$' <<<"$out"
expect "the run goes on after the join" grep -q '^after-the-join$' <<<"$out"
expect "the table lists the step beside first" bash -c \
  'grep -E "^:::  +[0-9]+ s  (side|fore)$" <<<"$1" | tr -s " " | cut -d" " -f4 | paste -sd, | grep -qx side,fore' _ "$out"

out=$(run 'step_beside side bash -c "exit 5"; step fore true; steps_join; echo not-reached')
code=$?
expect "a failed step beside ends the run at the join with its code (got $code)" test "$code" -eq 5
expect "nothing runs after the join of a failed step" bash -c '! grep -q not-reached <<<"$1"' _ "$out"
expect "the failed step beside is marked" grep -Eq '^:::  +[0-9]+ s  side  \(failed\)$' <<<"$out"

out=$(run 'step_beside side bash -c "echo side-output"; step broken bash -c "exit 3"')
code=$?
expect "a failed step ends the run with its code while one runs beside (got $code)" test "$code" -eq 3
expect "the step beside is waited for and shown" grep -q '^side-output$' <<<"$out"
expect "the step beside is listed" grep -Eq '^:::  +[0-9]+ s  side$' <<<"$out"

if ((failures)); then
  echo "--- last run's output:"
  echo "$out"
  exit 1
fi
echo "CI step bookkeeping: all checks passed"
