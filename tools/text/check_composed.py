#!/usr/bin/env python3
"""Fails when the built page holds a combining mark U+0300..U+0323: Vietnamese texts are
written composed (NFC), and a stray decomposed letter renders apart from its mark in some fonts
and never compares equal to its composed form.

    python3 tools/text/check_composed.py web/dist
"""

import os
import re
import sys

MARK = re.compile("[\u0300-\u0323]")


def offenders(root):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".js", ".css", ".html", ".json", ".svg")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    for m in MARK.finditer(line):
                        start = max(0, m.start() - 20)
                        yield f"{path}:{number}: U+{ord(m.group()):04X} in {line[start:m.end() + 20]!r}"


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: check_composed.py BUILT_PAGE_FOLDER")
    found = list(offenders(sys.argv[1]))
    for line in found[:50]:
        print(line)
    if found:
        sys.exit(f"{len(found)} combining marks in the built page: write the texts composed (NFC)")
    print("no combining marks in the built page")


if __name__ == "__main__":
    main()
