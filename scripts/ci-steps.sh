# CI step bookkeeping, sourced by .ci/run (and by its test) in a shell with
# `set -euo pipefail`: `step NAME COMMAND...` runs one step and notes its
# time, and the EXIT trap prints every step's time together at the end, also
# when a step fails, so the failing step's time shows.
times=()

summary() {
  local status=$?
  echo "::: step times"
  local line
  for line in "${times[@]}"; do
    echo ":::   $line"
  done
  echo ":::   total $SECONDS s"
  return $status
}
trap summary EXIT

step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "::: $name"
  local status=0
  "$@" || status=$?
  # Built with plain statements: under `set -e` an assignment takes the exit
  # status of its last command substitution, so a test inside one would end
  # the run after a step that passed.
  local line
  line=$(printf '%5d s  %s' $((SECONDS - start)) "$name")
  if ((status != 0)); then
    line+="  (failed)"
  fi
  times+=("$line")
  echo "::: $name took $((SECONDS - start)) s"
  return $status
}
