#!/usr/bin/env python3
"""Checks the links of Markdown documents: every link to a section
("(#install)", "(fleet.md#how-it-is-tested)") names a heading the target
has, under the name a Markdown renderer gives it, and every link to a file
of the tree names one that exists.

    doc_links_check.py FILE.md...

Prints one line per broken link and exits 1 when there is one."""

import re
import sys
from pathlib import Path

LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text):
    """The lines outside fenced and indented code blocks, with their numbers."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced and not line.startswith("    "):
            yield number, line


def slug(heading):
    """The anchor a heading gets: lower case, code marks and punctuation
    dropped, spaces made hyphens."""
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        names = set()
        for _, line in prose_lines(path.read_text(encoding="utf-8")):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            names.add(base if count == 0 else f"{base}-{count}")
        cache[path] = names
    return cache[path]


def broken_links(document):
    for number, line in prose_lines(document.read_text(encoding="utf-8")):
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue  # another site, or mail
            name, _, anchor = target.partition("#")
            linked = (document.parent / name) if name else document
            if not linked.exists():
                yield f"{document}:{number}: ({target}) names a file that does not exist"
            elif anchor and linked.suffix == ".md" and anchor not in anchors(linked.resolve()):
                yield f"{document}:{number}: ({target}) names no heading of {linked.name}"


def main():
    problems = [problem for document in sys.argv[1:] for problem in broken_links(Path(document))]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
