#!/usr/bin/env bash
# Runs the README's example sessions as written and compares what they print
# with what the README shows. An example session is an indented block whose
# lines start with "$ " (the command) followed by what it prints. Commands
# run from a scratch folder that sees the source tree's build/ and emulator/,
# with a state folder and bridge locks of their own.
#   scripts/readme-examples.sh [BUILD_DIR]   (default build/, built already)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ln -s "$root/$build" "$scratch/build"
ln -s "$root/emulator" "$scratch/emulator"
mkdir "$scratch/state" "$scratch/locks"

python3 - "$root/README.md" "$scratch" <<'EOF'
import os, subprocess, sys

readme, scratch = sys.argv[1], sys.argv[2]
sessions, current = [], None
for line in open(readme, encoding="utf-8").read().splitlines():
    indented = line.startswith("    ")
    text = line[4:] if indented else None
    if indented and text.startswith("$ "):
        if current is None:
            current = []
            sessions.append(current)
        current.append([text[2:], []])
    elif indented and current is not None:
        current[-1][1].append(text)
    else:
        current = None

env = dict(os.environ, XDG_STATE_HOME=os.path.join(scratch, "state"),
           QFWUPDATE_LOCK_DIR=os.path.join(scratch, "locks"), HOME=scratch, LC_ALL="C.UTF-8")
env.pop("DISPLAY", None)
env.pop("WAYLAND_DISPLAY", None)
failures = 0
for number, session in enumerate(sessions, 1):
    # One shell per session, so that "echo $?" sees the command before it.
    script = ["__status=0"]
    for index, (command, _) in enumerate(session):
        script.append(f"printf '\\n@@@ {index}\\n'; (exit $__status); {command}; __status=$?")
    run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=scratch, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
    printed = run.stdout.split("\n@@@ ")[1:]
    for index, (command, expected) in enumerate(session):
        got = printed[index].split("\n", 1)[1] if index < len(printed) else "(not run)\n"
        got_lines = got.rstrip("\n").split("\n") if got.strip("\n") else []
        if got_lines != expected:
            failures += 1
            print(f"README example session {number}: $ {command}")
            print("  the README shows:")
            print("".join(f"    {l}\n" for l in expected), end="")
            print("  it printed:")
            print("".join(f"    {l}\n" for l in got_lines), end="")
            if run.stderr:
                print("  standard error of the session:")
                print("".join(f"    {l}\n" for l in run.stderr.splitlines()), end="")
print(f"README examples: {sum(len(s) for s in sessions)} commands in {len(sessions)} sessions, "
      f"{failures} differ")
sys.exit(1 if failures else 0)
EOF
