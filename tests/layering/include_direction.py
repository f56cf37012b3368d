#!/usr/bin/env python3
"""Fails on an include that points up the house.

Every folder below names the folders whose headers it may include. A layer
sees the layers below it and never one above; the programs' folders see the
shared app/ code but not each other. Usage:

    include_direction.py ROOT          check the tree at ROOT
    include_direction.py --self-test   check that an upward include is caught
"""
import pathlib
import re
import sys
import tempfile

BASE = {"device"}
ALLOWED = {
    "device": BASE,
    "platform": BASE | {"platform"},
    "helper": BASE | {"platform", "helper"},
    "flash": BASE | {"flash"},
    "legacy": BASE | {"flash", "legacy"},
    "resources": BASE | {"flash", "resources"},
    "emulator": BASE | {"emulator"},
    "app": BASE | {"platform", "helper", "flash", "legacy", "resources", "emulator", "app"},
}
ALLOWED["app/workflow"] = ALLOWED["app"] | {"app/workflow"}
ALLOWED["app/window"] = ALLOWED["app/workflow"] | {"app/window"}
ALLOWED["app/cli"] = ALLOWED["app"] | {"app/cli"}
# The end-to-end programs, the fuzzers and the tests stand above everything.
TOP = set(ALLOWED) | {"e2e", "fuzz", "tests"}
for folder in ("e2e", "fuzz", "tests"):
    ALLOWED[folder] = TOP

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(relative):
    """The layer folder a path belongs to: the longest key that prefixes it."""
    parts = pathlib.PurePosixPath(relative).parts
    for length in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:length])
        if candidate in ALLOWED:
            return candidate
    return None


def violations(root):
    root = pathlib.Path(root)
    found = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        relative = source.relative_to(root).as_posix()
        if relative.startswith(("build", ".")):
            continue
        own = folder_of(relative)
        if own is None:
            continue
        for line_no, name in enumerate_includes(source):
            target = folder_of(name)
            if target is not None and target not in ALLOWED[own]:
                found.append(f"{relative}:{line_no}: {own}/ includes \"{name}\" from {target}/")
    return found


def enumerate_includes(source):
    text = source.read_text(encoding="utf-8", errors="replace")
    for match in INCLUDE.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1)


def self_test():
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        cases = [
            ("device/a.h", '#include "app/x.h"\n', True),
            ("flash/b.cpp", '#include "legacy/y.h"\n', True),
            ("app/cli/c.cpp", '#include "app/window/z.h"\n', True),
            ("app/workflow/d.cpp", '#include "app/cli/z.h"\n', True),
            ("legacy/e.cpp", '#include "flash/f.h"\n#include <vector>\n', False),
            ("app/window/g.cpp", '#include "app/workflow/h.h"\n', False),
        ]
        failures = 0
        for index, (path, text, upward) in enumerate(cases):
            case_root = root / str(index)
            (case_root / path).parent.mkdir(parents=True)
            (case_root / path).write_text(text)
            if bool(violations(case_root)) != upward:
                print(f"self-test: {path} with {text.strip()!r} judged wrongly")
                failures += 1
        return failures


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    found = violations(argv[1])
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} upward include(s); a layer may include only the layers below it")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
