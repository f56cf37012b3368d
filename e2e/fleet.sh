#!/usr/bin/env bash
# The fleet playbook (docs/fleet/update.yml) run by Debian's ansible-core
# against localhost, on an emulated machine whose bridges keep their flash in
# files between the program's runs (scenario "keptIn", docs/emulator.md). It
# runs a copy placed as the package places it, from another folder, as a user
# of the package would:
#
# 1. two bridges need the update, one holds the image already: the play
#    updates both, collects their two backups with their records into the
#    folder it is run from (nothing beside the playbook), and the bridges then
#    verify;
# 2. the same play again changes nothing;
# 3. a bridge whose writes fail: the play fails the host;
# 4. run from a folder of the system's packages (/usr/share), the play
#    refuses to collect backups there and sends nothing to the bridges.
#
#   e2e/fleet.sh            uses qfwupdate-cli of build/ (or QFW_FLEET_BUILD)
#
# Installs ansible-core when it is missing. Exit status 0 when every check
# passed, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${QFW_FLEET_BUILD:-build}
say() { echo "fleet: $*"; }
fail() {
  say "FAILED: $*"
  exit 1
}

scripts/install-packages.sh ansible-core
if [[ ! -f $build/CMakeCache.txt ]]; then
  scripts/deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFW_WERROR=ON > /dev/null
fi
cmake --build "$build" --target qfwupdate-cli --parallel "$(nproc)" > /dev/null
cli=$root/$build/app/cli/qfwupdate-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ANSIBLE_HOME=$work/ansible ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0

# A QRS642 at /dev/sgN on USB port 1-N, its flash kept in work/flash-N.bin.
bridge() {
  local n=$1 contents=$2 faults=${3:-[]}
  printf '{"path": "/dev/sg%s", "preset": "QRS642", "usbPort": "1-%s", "usbSerial": "QFLEET%s", "resetReattachMs": 100,
    "flash": {"contents": %s, "keptIn": "flash-%s.bin"}, "faults": %s}' "$n" "$n" "$n" "$contents" "$n" "$faults"
}
printf '{"devices": [%s, %s, %s]}\n' "$(bridge 1 '"blank"')" "$(bridge 2 '"embedded"')" "$(bridge 3 '"blank"')" \
  > "$work/machine.json"
mkdir "$work/failing"
printf '{"devices": [%s]}\n' "$(bridge 1 '"blank"' '[{"kind": "failCommand", "prefix": "df 00", "nth": 1, "count": 2},
  {"kind": "failCommand", "prefix": "df 01", "nth": 2}]')" > "$work/failing/machine.json"

# The playbook where the package puts it (share/qfwupdate/fleet/).
installed=$work/installed/share/qfwupdate/fleet
install -D -m 0444 docs/fleet/update.yml "$installed/update.yml"

# Runs the play for the machine in folder, from the folder run_from (default:
# folder itself), without saying where the backups go; its output goes to
# folder/play.log.
play() {
  local folder=$1 run_from=${2:-$1}
  cat > "$folder/vars.json" << VARS
{"qfwupdate_cli": "$cli", "qfwupdate_options": ["--emulate", "$folder/machine.json"], "qfwupdate_become": false,
 "qfwupdate_environment": {"XDG_STATE_HOME": "$folder/state", "QFWUPDATE_LOCK_DIR": "$folder"}}
VARS
  echo "localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3" > "$folder/inventory"
  (cd "$run_from" && ansible-playbook -i "$folder/inventory" -e "@$folder/vars.json" "$installed/update.yml") \
    > "$folder/play.log" 2>&1
}
# The count of one kind in the play's recap for localhost ("changed").
recap() { sed -n "s/^localhost *:.* $2=\([0-9]*\).*/\1/p" "$1/play.log"; }

say "1: two bridges to update, one already updated"
play "$work" || { cat "$work/play.log"; fail "the first play failed"; }
[[ $(recap "$work" changed) -gt 0 ]] || { cat "$work/play.log"; fail "the first play changed nothing"; }
backups=("$work"/backups/localhost/*.bin)
[[ ${#backups[@]} -eq 2 ]] || fail "expected 2 collected backups, found ${#backups[@]}"
for backup in "${backups[@]}"; do [[ -f $backup.json ]] || fail "no record beside $backup"; done
[[ $(ls -A "$installed") == update.yml ]] || fail "the play wrote beside the playbook: $(ls -A "$installed")"
XDG_STATE_HOME=$work/state QFWUPDATE_LOCK_DIR=$work "$cli" verify --emulate "$work/machine.json" > "$work/verify.log" ||
  { cat "$work/verify.log"; fail "the bridges do not hold the image after the play"; }

say "2: the same play again"
play "$work" || { cat "$work/play.log"; fail "the second play failed"; }
[[ $(recap "$work" changed) -eq 0 ]] || { cat "$work/play.log"; fail "the second play reported a change"; }

say "3: a bridge whose writes fail"
if play "$work/failing"; then
  cat "$work/failing/play.log"
  fail "the play did not fail"
fi
[[ $(recap "$work/failing" failed) -eq 1 ]] || { cat "$work/failing/play.log"; fail "the host did not fail"; }
grep -q "the firmware image could not be written and verified" "$work/failing/play.log" ||
  { cat "$work/failing/play.log"; fail "the play does not say why"; }

say "4: run from a folder of the system's packages"
mkdir "$work/refused"
printf '{"devices": [%s]}\n' "$(bridge 1 '"blank"')" > "$work/refused/machine.json"
[[ ! -e /usr/share/backups ]] || fail "/usr/share/backups exists before the play"
if play "$work/refused" /usr/share; then
  cat "$work/refused/play.log"
  fail "the play did not refuse"
fi
if [[ -e /usr/share/backups ]]; then
  rm -rf /usr/share/backups
  fail "the play wrote into /usr/share/backups"
fi
grep -q "Refused to collect the backups into /usr/share/backups" "$work/refused/play.log" ||
  { cat "$work/refused/play.log"; fail "the play does not say what it refused"; }
if grep -q "Gather the bridges" "$work/refused/play.log" || [[ -e $work/refused/flash-1.bin ]]; then
  cat "$work/refused/play.log"
  fail "the play went on to the bridges after refusing"
fi

say "passed"
