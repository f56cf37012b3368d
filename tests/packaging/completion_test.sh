#!/usr/bin/env bash
# The bash completion of qfwupdate-cli, loaded as bash loads it, completes
# the command words, each command's own options (read from the program's
# help for that command) and the values of the options that take a few.
#   completion_test.sh COMPLETION_FILE DIRECTORY_OF_QFWUPDATE_CLI
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
PATH=$2:$PATH

# Completes the words as typed, the last one being completed.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _qfwupdate_cli qfwupdate-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}

failures=0
# typed words | words that must be offered | words that must not
while IFS='|' read -r typed wanted unwanted; do
  read -ra words <<<"$typed"
  [[ $typed == *' ' ]] && words+=("")
  offered=$(complete_words "${words[@]}")
  for word in $wanted; do
    grep -qxF -- "$word" <<<"$offered" || { echo "'$typed': $word not offered (offered: $(echo $offered))"; failures=$((failures + 1)); }
  done
  for word in $unwanted; do
    grep -qxF -- "$word" <<<"$offered" && { echo "'$typed': $word offered"; failures=$((failures + 1)); }
  done
done <<'CASES'
qfwupdate-cli |list info update backup restore verify history capture|--yes
qfwupdate-cli capture --|--output --device --record --keep-serials|--yes --all
qfwupdate-cli up|update|list
qfwupdate-cli update --|--yes --all --device --image --backup --wait --json --helper|--output --whole
qfwupdate-cli restore --|--whole --other-device --device --yes|--all
qfwupdate-cli list --|--json --image|--yes --device
qfwupdate-cli verify --|--device --image --json|--yes
qfwupdate-cli backup --|--output --device|--yes
qfwupdate-cli update --helper |never auto always|
CASES
echo "completion: $failures failures"
((failures == 0))
