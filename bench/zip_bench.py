#!/usr/bin/env python3
"""Zip benchmark: Zephlane's archive builder against zlib alone and Info-ZIP's zip.

A mixed tree of about --size-mib MiB is made once in a temporary folder: prose-like text files,
incompressible "media" files (random bytes, as photos and videos are already compressed), and
many small text files. Then, each --repeat times in turn, and the median reported:

  ours-6      zephlane_zip_bench balanced (deflate level 6) over the tree; its own time
  zlib-6      Python's zlib.compressobj(6, DEFLATED, -15) over the same files' bytes in one stream,
              read in the same order with the same 256 KiB buffer; the floor for level 6
              (goal: ours-6 <= 1.05 x zlib-6)
  zip-6       `zip -r -6 -q` over the tree (process time, as ours-6 wall)
  ours-6 text / zip-6 text   the same two over the text files alone
  ours-store / zip-0          stored entries, `zip -r -0 -q`

Archives are written beside the tree and removed after each run; the tree stays in the page
cache. Ratios are the result; absolute times depend on the machine.

    python3 bench/zip_bench.py --zephlane build/bench/zephlane_zip_bench [--size-mib 1024] \\
        [--repeat 5] [--json out.json]
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

MIB = 1024 * 1024
BUFFER = 262144
WORDS = ("tệp thư mục lưu trữ nén đám mây archive folder upload progress cancel zip drive "
         "the of and a to in is you that it he was for on are as with his they at be this "
         "from have or by one had not but what all were when we there can an your which").split()


def log(text):
    print(text, file=sys.stderr, flush=True)


def prose(rng, size):
    parts, length = [], 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 18)))
        if rng.random() < 0.3:
            line += " %d" % rng.randint(0, 10 ** 6)
        line += ".\n"
        parts.append(line)
        length += len(line.encode())
    return "".join(parts).encode()[:size]


def make_tree(root, size_mib):
    """Text 40 %, media 40 %, small files 20 % of the size, in a few nested folders."""
    rng = random.Random(42)
    total = size_mib * MIB
    block = prose(rng, 8 * MIB)  # text is cut from a long prose sample, shifted per file

    def text_bytes(size):
        start = rng.randrange(len(block))
        out = (block[start:] + block) * (size // len(block) + 1)
        return out[:size]

    def fill(budget, low, high, path_of, content_of):
        made, n = 0, 0
        while made < budget:
            size = min(rng.randint(low, high), budget - made)
            path = path_of(n)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content_of(size))
            made += size
            n += 1
        return n

    mixed = os.path.join(root, "mixed")
    text_dir = os.path.join(mixed, "text")
    fill(int(total * 0.4), MIB, max(MIB, total // 40), lambda i: os.path.join(text_dir, "doc-%03d.txt" % i),
         text_bytes)
    fill(int(total * 0.4), 4 * MIB, max(4 * MIB, total // 20),
         lambda i: os.path.join(mixed, "media", "2024", "clip-%03d.mp4" % i), os.urandom)
    n = fill(total - 2 * int(total * 0.4), 512, 24 * 1024,
             lambda i: os.path.join(mixed, "small", "batch-%02d" % (i // 1000), "note-%05d.txt" % i), text_bytes)
    return os.path.join(root, "mixed"), text_dir, n


def walk_files(folder):
    """Files in the order the archive builder takes them: depth first, as listed."""
    for entry in os.scandir(folder):
        if entry.is_dir(follow_symlinks=False):
            yield from walk_files(entry.path)
        elif entry.is_file(follow_symlinks=False):
            yield entry.path


def zlib_one_stream(folder):
    buffer = bytearray(BUFFER)
    view = memoryview(buffer)
    start = time.monotonic()
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    out = 0
    for path in walk_files(folder):
        with open(path, "rb", buffering=0) as f:
            while True:
                n = f.readinto(buffer)
                if not n:
                    break
                out += len(c.compress(view[:n]))
    out += len(c.flush())
    return time.monotonic() - start, out


def run_ours(bench, level, folder, archive):
    result = subprocess.run([bench, level, archive, folder], check=True, capture_output=True, text=True)
    os.remove(archive)
    figures = json.loads(result.stdout)
    return figures["seconds"], figures["archive_bytes"]


def run_zip(level, folder, archive):
    parent, name = os.path.split(folder)
    start = time.monotonic()
    subprocess.run(["zip", "-r", "-%d" % level, "-q", archive, name], check=True, cwd=parent)
    seconds = time.monotonic() - start
    size = os.path.getsize(archive)
    os.remove(archive)
    return seconds, size


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zephlane", required=True, help="path of zephlane_zip_bench")
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--json", help="write the figures here as well")
    args = parser.parse_args()
    if not shutil.which("zip"):
        sys.exit("Info-ZIP's zip is not installed")

    work = tempfile.mkdtemp(prefix="zephlane-zip-bench-")
    try:
        log("making a %d MiB tree in %s" % (args.size_mib, work))
        mixed, text, small_count = make_tree(work, args.size_mib)
        archive = os.path.join(work, "out.zip")
        scenarios = {
            "ours-6": lambda: run_ours(args.zephlane, "balanced", mixed, archive),
            "zlib-6": lambda: zlib_one_stream(mixed),
            "zip-6": lambda: run_zip(6, mixed, archive),
            "ours-6 text": lambda: run_ours(args.zephlane, "balanced", text, archive),
            "zip-6 text": lambda: run_zip(6, text, archive),
            "ours-store": lambda: run_ours(args.zephlane, "store", mixed, archive),
            "zip-0": lambda: run_zip(0, mixed, archive),
        }
        times = {name: [] for name in scenarios}
        sizes = {}
        for round_no in range(args.repeat):
            for name, run in scenarios.items():
                seconds, size = run()
                times[name].append(seconds)
                sizes[name] = size
                log("round %d %-12s %7.3f s" % (round_no + 1, name, seconds))
        medians = {name: statistics.median(values) for name, values in times.items()}

        print("cores (nproc): %d; tree: %d MiB, %d small files; medians of %d" %
              (len(os.sched_getaffinity(0)), args.size_mib, small_count, args.repeat))
        print("%-12s %10s %14s" % ("run", "seconds", "output bytes"))
        for name in scenarios:
            print("%-12s %10.3f %14d" % (name, medians[name], sizes[name]))
        ratios = {
            "ours-6 / zlib-6": medians["ours-6"] / medians["zlib-6"],
            "ours-6 / zip-6": medians["ours-6"] / medians["zip-6"],
            "ours-6 text / zip-6 text": medians["ours-6 text"] / medians["zip-6 text"],
            "ours-store / zip-0": medians["ours-store"] / medians["zip-0"],
        }
        for name, value in ratios.items():
            print("%-26s %6.3f" % (name, value))
        print("goal ours-6 <= 1.05 x zlib-6: %s" % ("met" if ratios["ours-6 / zlib-6"] <= 1.05 else "NOT met"))
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"cores": len(os.sched_getaffinity(0)), "size_mib": args.size_mib, "repeat": args.repeat,
                           "seconds": times, "medians": medians, "output_bytes": sizes, "ratios": ratios}, f,
                          indent=2)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
