# CI step bookkeeping, sourced by .ci/run (and by its test) in a shell with
# `set -euo pipefail`:
#   step NAME COMMAND...         runs one step and notes its time;
#   step_beside NAME COMMAND...  starts a step that runs beside the steps that
#                                follow, its output kept aside (for steps
#                                that leave a core idle);
#   steps_join                   waits for the steps started beside, shows
#                                their output and times, and fails when one
#                                of them failed.
# The EXIT trap prints every step's time together at the end, in the order
# the steps started, also when a step fails, so the failing step's time
# shows; steps still running beside are waited for first.
times=()
beside_dir=$(mktemp -d)
beside=()

summary() {
  local status=$?
  steps_join || true
  echo "::: step times"
  local line
  for line in "${times[@]}"; do
    echo ":::   $line"
  done
  echo ":::   total $SECONDS s"
  rm -rf "$beside_dir"
  return $status
}
trap summary EXIT

# The table's line of a step that took SECONDS and ended with STATUS.
step_line() {
  local name=$1 seconds=$2 status=$3
  local line
  line=$(printf '%5d s  %s' "$seconds" "$name")
  if ((status != 0)); then
    line+="  (failed)"
  fi
  echo "$line"
}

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
  times+=("$(step_line "$name" $((SECONDS - start)) $status)")
  echo "::: $name took $((SECONDS - start)) s"
  return $status
}

step_beside() {
  local name=$1
  shift
  local slot=${#times[@]}
  times+=("$(step_line "$name" 0 0)  (running)")
  echo "::: $name (beside the next steps; its output follows when it ends)"
  (
    start=$SECONDS
    status=0
    "$@" > "$beside_dir/$slot.log" 2>&1 < /dev/null || status=$?
    echo "$((SECONDS - start)) $status" > "$beside_dir/$slot.result"
  ) &
  beside+=("$!:$slot:$name")
}

steps_join() {
  local failed=0 entry pid slot name seconds status
  for entry in "${beside[@]}"; do
    pid=${entry%%:*}
    entry=${entry#*:}
    slot=${entry%%:*}
    name=${entry#*:}
    wait "$pid" || true
    seconds=0
    status=1
    if [[ -f $beside_dir/$slot.result ]]; then
      read -r seconds status < "$beside_dir/$slot.result"
    fi
    echo "::: $name (ran beside)"
    cat "$beside_dir/$slot.log" 2> /dev/null || true
    echo "::: $name took $seconds s"
    times[slot]=$(step_line "$name" "$seconds" "$status")
    ((status == 0)) || failed=$status
  done
  beside=()
  return $failed
}
