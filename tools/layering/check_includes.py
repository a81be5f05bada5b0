#!/usr/bin/env python3
"""Holds the include graph under src/ to the layer table beside this script.

Reads every `#include "..."` in the C++ files under SRC and prints one line per include that
its folder may not use (file:line: folder -> folder). Exits 1 when there is any, 0 otherwise.

    check_includes.py SRC [--table FILE]
    check_includes.py --self-test     # plants a violation in a temporary tree and expects it found
"""

import argparse
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".cpp", ".cc", ".h", ".hpp", ".inc"}
DEFAULT_TABLE = pathlib.Path(__file__).with_name("allowed_includes.txt")


def read_table(path):
    table = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        name, sep, rest = line.partition(":")
        if not sep or not name.strip():
            raise SystemExit(f"{path}:{number}: expected 'folder: folders'")
        table[name.strip()] = set(rest.split())
    return table


def violations(src, table):
    """(file, line, own folder, included folder) for every include the table refuses."""
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        own = path.relative_to(src).parts[0]
        allowed = table.get(own, set())
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:
                # A bare name next to the including file stays inside its folder.
                if (path.parent / target).exists():
                    continue
                found.append((path, number, own, target))
                continue
            folder = target.split("/", 1)[0]
            if folder == own or folder in allowed:
                continue
            found.append((path, number, own, folder))
    return found


def check(src, table_path):
    table = read_table(table_path)
    bad = violations(src, table)
    for path, number, own, folder in bad:
        print(f"{path}:{number}: {own} may not include {folder} (see {table_path})")
    return bad


def self_test():
    table = read_table(DEFAULT_TABLE)
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp)
        (src / "core").mkdir()
        (src / "drive").mkdir()
        (src / "core" / "error.h").write_text("#pragma once\n")
        (src / "drive" / "client.h").write_text('#include "core/error.h"\n')
        if violations(src, table):
            print("self-test: a permitted include was refused")
            return 1
        (src / "core" / "clock.cpp").write_text('#include "core/error.h"\n\n#include "drive/client.h"\n')
        bad = violations(src, table)
        expected = [(src / "core" / "clock.cpp", 3, "core", "drive")]
        if bad != expected:
            print(f"self-test: planted core -> drive include not reported as expected: {bad}")
            return 1
    print("self-test: the planted violation was found")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("src", nargs="?", type=pathlib.Path)
    parser.add_argument("--table", type=pathlib.Path, default=DEFAULT_TABLE)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if args.src is None:
        parser.error("SRC is required")
    bad = check(args.src, args.table)
    if bad:
        print(f"{len(bad)} include(s) cross the layers")
        return 1
    print("includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
