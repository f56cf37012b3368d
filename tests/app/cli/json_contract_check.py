#!/usr/bin/env python3
"""Runs qfwupdate-cli --json on emulated machines, one case per command and
per kind of outcome (errors included), and checks every line it writes on
standard output against docs/schema/qfwupdate-cli-v1.json: progress events
first, then exactly one last object, the result or the error each case
expects (list, verify and update --all give their result also with exit
status 1; every other failure is an error).

Usage: json_contract_check.py QFWUPDATE_CLI SCHEMA SCENARIO_DIR
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

import jsonschema

CLI, SCHEMA, SCENARIOS = sys.argv[1:4]

def scenario(folder, name, devices):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump({"devices": devices}, f)
    return path


def bridge(path, contents, **extra):
    device = {"path": path, "preset": "QRS642", "resetReattachMs": 100, "flash": {"contents": contents}}
    device.update(extra)
    return device


def interrupted_machine(folder, env):
    """A bridge whose update was killed while it waited for the bridge to come
    back: its record stays, and the bridge is "interrupted"."""
    machine = scenario(folder, "interrupted.json", [bridge("/dev/sg1", "blank", usbPort="1-9", resetReattachMs=60000)])
    record = os.path.join(env["XDG_STATE_HOME"], "qfwupdate", "unfinished-update-usb-1-9.json")
    update = subprocess.Popen([CLI, "update", "--yes", "--emulate", machine], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not os.path.exists(record) and time.monotonic() < deadline and update.poll() is None:
        time.sleep(0.05)
    update.kill()
    update.wait()
    return machine


def firmware_archive(folder, env, machine, provides):
    """An unsigned firmware archive (gcab) whose payload is the image the
    program carries, read back from an emulated bridge that holds it."""
    flash = os.path.join(folder, "archive-source.bin")
    if not os.path.exists(flash):
        subprocess.run([CLI, "backup", "-d", "/dev/sg1", "-o", flash, "--emulate", machine], env=env, check=True,
                       capture_output=True)
    content = os.path.join(folder, "archive-" + provides[:8])
    os.makedirs(content)
    with open(flash, "rb") as f:
        payload = f.read()[:49408]
    with open(os.path.join(content, "firmware.bin"), "wb") as f:
        f.write(payload)
    with open(os.path.join(content, "qrs642.metainfo.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<component type="firmware"><id>com.example.qrs642</id>'
                '<name>QRS642 bridge</name><summary>Test</summary>'
                '<provides><firmware type="flashed">%s</firmware></provides><releases><release version="67.01">'
                '<checksum filename="firmware.bin" target="content" type="sha256">%s</checksum>'
                '<description><p>Notes.</p></description></release></releases></component>\n'
                % (provides, hashlib.sha256(payload).hexdigest()))
    cab = content + ".cab"
    subprocess.run(["gcab", "-c", "-n", cab, "firmware.bin", "qrs642.metainfo.xml"], cwd=content, check=True,
                   capture_output=True)
    return cab


def cases(folder, env):
    two = os.path.join(SCENARIOS, "two-bridges.json")
    faults = os.path.join(SCENARIOS, "faults.json")
    default = lambda name: scenario(folder, name, [bridge("/dev/sg1", "blank", usbPort="1-2", usbSerial="QR0001")])
    updated = scenario(folder, "updated.json", [bridge("/dev/sg1", "embedded")])
    three = scenario(folder, "three.json", [bridge("/dev/sg1", "blank", usbPort="1-1"),
                                            bridge("/dev/sg2", "embedded", usbPort="1-2"),
                                            bridge("/dev/sg3", "blank", usbPort="1-3")])
    failing = scenario(folder, "failing.json", [bridge("/dev/sg1", "blank", faults=[
        {"kind": "failCommand", "prefix": "df 00", "nth": 1, "count": 2},
        {"kind": "failCommand", "prefix": "df 01", "nth": 2}])])
    changed = scenario(folder, "changed.json", [bridge("/dev/sg1", "embedded-modified")])
    saved = os.path.join(folder, "saved.bin")
    ours = firmware_archive(folder, env, updated, "4bbad616-8032-52e5-a818-c89ec505189c")
    others = firmware_archive(folder, env, updated, "00000000-0000-5000-8000-000000000000")
    # (name, arguments, expected exit status); the last object is an error
    # for exit status 3 and for 1 except where marked "result".
    return [
        ("list", ["list", "--emulate", two], 0),
        ("list with faulty bridges", ["list", "--emulate", faults], 1, "result"),
        ("list, nothing attached", ["list", "--emulate", scenario(folder, "none.json", [])], 0),
        ("list, an interrupted update", ["list", "--emulate", interrupted_machine(folder, env)], 0),
        ("info", ["info", "-d", "/dev/sg2", "--emulate", two], 0),
        ("list with an archive", ["list", "--image", ours, "--emulate", two], 0),
        ("info with an archive for another device", ["info", "-d", "/dev/sg1", "--image", others, "--emulate", two], 0),
        ("verify with an archive", ["verify", "--image", ours, "--emulate", updated], 0),
        ("update with an unsigned archive, signatures required",
         ["update", "--yes", "--require-signed", "--image", ours, "--emulate", updated], 1),
        ("info of a stick", ["info", "--device=/dev/sg4", "--emulate", two], 0),
        ("info of no device", ["info", "-d", "/dev/sg9", "--emulate", two], 3),
        ("update", ["update", "--yes", "--emulate", default("one.json")], 0),
        ("update, nothing to do", ["update", "--yes", "--emulate", updated], 2),
        ("update, failing", ["update", "--yes", "--emulate", failing], 1),
        ("update --all", ["update", "--all", "--yes", "--emulate", three], 0),
        ("update --all, nothing to do", ["update", "--all", "--yes", "--emulate", updated], 2),
        ("update --all with a failure", ["update", "--all", "--yes", "--emulate", failing], 1, "result"),
        ("update without --yes", ["update", "--emulate", updated], 1),
        ("verify, equal", ["verify", "--emulate", updated], 0),
        ("verify, different", ["verify", "-d", "/dev/sg1", "--emulate", changed], 1, "result"),
        ("verify, no bridge", ["verify", "--emulate", scenario(folder, "stick.json",
                                                               [{"path": "/dev/sg1", "preset": "usb-stick"}])], 3),
        ("backup", ["backup", "-d", "/dev/sg1", "-o", saved, "--emulate", updated], 0),
        ("backup to a taken name", ["backup", "-d", "/dev/sg1", "-o", saved, "--emulate", updated], 1),
        ("restore", ["restore", "--yes", "-d", "/dev/sg1", saved, "--emulate",
                     scenario(folder, "restore.json", [bridge("/dev/sg1", "blank")])], 0),
        ("restore of a missing file", ["restore", "--yes", "-d", "/dev/sg1", saved + ".x", "--emulate", updated], 1),
        ("history", ["history", "--emulate", updated], 0),
        ("capture", ["capture", "-d", "/dev/sg1", "-o", os.path.join(folder, "captured.json"), "--emulate",
                     default("capture.json")], 0),
        ("version", ["--version"], 0),
        ("unknown command", ["flash"], 1),
        ("unknown option", ["list", "--bogus"], 1),
    ]


def check(validator, env, name, args, expected, last_kind=None):
    run = subprocess.run([CLI, *args, "--json"], capture_output=True, text=True, env=env, timeout=120,
                         stdin=subprocess.DEVNULL)
    problems = []
    if run.returncode != expected:
        problems.append(f"exit status {run.returncode}, expected {expected}")
    lines = run.stdout.splitlines()
    if not lines:
        problems.append("no output")
    objects = []
    for number, line in enumerate(lines, 1):
        try:
            objects.append(json.loads(line))
        except json.JSONDecodeError as error:
            problems.append(f"line {number} is no JSON ({error}): {line!r}")
            continue
        for error in validator.iter_errors(objects[-1]):
            problems.append(f"line {number}: {error.message} at {list(error.absolute_path)}")
    if objects:
        *events, last = objects
        if any(event.get("event") != "progress" for event in events):
            problems.append("an object other than a progress event before the last line")
        if last.get("event") == "progress":
            problems.append("the last line is a progress event")
        wants = last_kind or ("error" if expected in (1, 3) else "result")
        got = "error" if "error" in last else "result"
        if got != wants:
            problems.append(f"the last object is {got}, expected {wants}")
    if name == "list, an interrupted update" and objects and \
            [d.get("state") for d in objects[-1].get("devices", [])] != ["interrupted"]:
        problems.append("the bridge whose update was killed is not interrupted")
    for problem in problems:
        print(f"FAIL {name}: {problem}\n  stdout: {run.stdout!r}\n  stderr: {run.stderr!r}")
    if not problems:
        print(f"ok   {name}: {len(lines)} line(s)")
    return not problems


def main():
    with open(SCHEMA) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state"), QFWUPDATE_LOCK_DIR=folder)
        results = [check(validator, env, *case) for case in cases(folder, env)]
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
