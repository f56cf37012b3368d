#!/bin/sh
# The window's start-up and YES, recorded on the emulated bridge and
# replayed: the same states and texts, and the same requests (the traces).
#   record_replay.sh QFWUPDATE SCENARIO WORK_FOLDER
set -eu
program=$1
scenario=$2
work=$3
rm -rf "$work"
mkdir -p "$work/rec" "$work/rep"
"$program" --emulate "$scenario" --demo "$work/rec" --record "$work/run.jsonl" --trace "$work/rec/trace.txt" \
  > "$work/rec.out" 2>&1
"$program" --emulate "$scenario" --demo "$work/rep" --replay "$work/run.jsonl" --trace "$work/rep/trace.txt" \
  > "$work/rep.out" 2>&1
grep -q "State 3-already-updated" "$work/rec.out"
# The texts and states; how soon the first paint came is the machine's.
grep -v "^First paint" "$work/rec.out" > "$work/rec.texts"
grep -v "^First paint" "$work/rep.out" | sed "s#$work/rep#$work/rec#g" | diff "$work/rec.texts" -
diff "$work/rec/trace.txt" "$work/rep/trace.txt"
# A changed program: the recording cut after its tenth request.
head -n 11 "$work/run.jsonl" > "$work/short.jsonl"
if "$program" --emulate "$scenario" --demo "$work/short" --replay "$work/short.jsonl" > "$work/short.out" 2>&1; then
  echo "a replay past the end of the recording went on"
  exit 1
fi
grep -q "the replay stopped: request 10 is one more than the recording holds (10)" "$work/short.out"
