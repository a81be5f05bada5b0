#!/usr/bin/env python3
"""Local listing benchmark: list_local_files of a folder of many entries against `ls -la`.

The folder holds --entries empty files (names of mixed case and length, a few folders and
links) in a temporary folder. Each round times, in turn, `ls -la FOLDER > /dev/null` (wall time
of the process) and one run of listing_bench (its own measure: the command through the
dispatcher, the wait for its answer and the answer's JSON text as the shell sends it). One
warm-up of each first, so both read from the dentry and inode caches. Medians of --repeat
rounds; the ratio is Zephlane's median over ls's (goal <= 1.0). Absolute times depend on the
machine; the core count is printed with them.

    python3 bench/listing_bench.py --bench build-dev/bench/listing_bench [--entries 100000] [--repeat 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_folder(path, count):
    os.makedirs(path)
    for i in range(count):
        kind = i % 1000
        name = f"{'File' if i % 3 == 0 else 'photo'}_{i:06d}_{'x' * (i % 17)}.txt"
        full = os.path.join(path, name)
        if kind == 1:
            os.mkdir(full + ".d")
        elif kind == 2:
            os.symlink(name, full + ".lnk")
        else:
            os.close(os.open(full, os.O_CREAT | os.O_WRONLY, 0o644))


def time_ls(folder):
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        subprocess.run(["ls", "-la", folder], stdout=null, check=True)
        return time.perf_counter() - start


def time_zephlane(bench, folder):
    out = subprocess.run([bench, folder, "1"], capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]), int(out[1]), int(out[2])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True, help="path of the listing_bench program")
    parser.add_argument("--entries", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    base = tempfile.mkdtemp(prefix="zephlane-listing-bench-")
    try:
        folder = os.path.join(base, "many")
        make_folder(folder, args.entries)
        time_ls(folder)
        time_zephlane(args.bench, folder)
        ls_times, z_times = [], []
        for _ in range(args.repeat):
            ls_times.append(time_ls(folder))
            seconds, entries, size = time_zephlane(args.bench, folder)
            z_times.append(seconds)
        ls_median, z_median = statistics.median(ls_times), statistics.median(z_times)
        print(f"cores: {len(os.sched_getaffinity(0))}  entries: {entries}  answer: {size / 1e6:.1f} MB  "
              f"locale: {os.environ.get('LC_ALL') or os.environ.get('LANG') or 'C'}")
        print(f"ls -la        median {ls_median * 1000:8.1f} ms  runs " +
              " ".join(f"{t * 1000:.1f}" for t in ls_times))
        print(f"list_local_files median {z_median * 1000:5.1f} ms  runs " +
              " ".join(f"{t * 1000:.1f}" for t in z_times))
        print(f"ratio Zephlane / ls: {z_median / ls_median:.2f} (goal <= 1.0)")
        return 0 if z_median <= ls_median else 1
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
