#!/usr/bin/env python3
"""Update-verify benchmark: Zephlane's minisign check of a package against `minisign -V`.

A --size-mib MiB file of random bytes, a key pair without a password (`minisign -G -W`) and a
prehashed signature of the file (`minisign -S`) are made once in a temporary folder; the key's
base64 text (what the configuration carries) is written beside them. One warm-up of each, so
both read the package from the page cache; then, --repeat rounds, each timing in turn:

  ours      verify_package --key KEY --sig FILE.minisig FILE   (wall time of the process)
  minisign  minisign -V -q -p PUB -m FILE                       (wall time of the process)

Both must succeed. Medians of the rounds; the ratio is ours over minisign (goal <= 1.1).
Absolute times depend on the machine; the core count is printed with them.

    python3 bench/update_verify.py --bench build-dev/bench/verify_package [--size-mib 100] \\
        [--repeat 5] [--json out.json]
"""

import argparse
import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1024 * 1024


def log(text):
    print(text, file=sys.stderr, flush=True)


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def make_inputs(work, size_mib):
    package = os.path.join(work, "zephlane-update.tar.gz")
    with open(package, "wb") as f:
        for _ in range(size_mib):
            f.write(os.urandom(MIB))
    pub, key = os.path.join(work, "update.pub"), os.path.join(work, "update.key")
    quiet = {"check": True, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL}
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], **quiet)
    subprocess.run(["minisign", "-S", "-s", key, "-m", package, "-t", "zephlane bench"], **quiet)
    key_text = os.path.join(work, "update.pub.b64")
    with open(pub, "rb") as src, open(key_text, "w") as dst:
        dst.write(base64.b64encode(src.read()).decode())
    return package, pub, key_text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True, help="path of the verify_package program")
    parser.add_argument("--size-mib", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--json", help="write the figures here as well")
    args = parser.parse_args()
    if not shutil.which("minisign"):
        sys.exit("minisign is not installed")

    work = tempfile.mkdtemp(prefix="zephlane-update-verify-")
    try:
        log("making a %d MiB package, a key and a signature in %s" % (args.size_mib, work))
        package, pub, key_text = make_inputs(work, args.size_mib)
        runs = {
            "ours": [args.bench, "--key", key_text, "--sig", package + ".minisig", package],
            "minisign": ["minisign", "-V", "-q", "-p", pub, "-m", package],
        }
        for command in runs.values():
            timed(command)
        times = {name: [] for name in runs}
        for round_no in range(args.repeat):
            for name, command in runs.items():
                times[name].append(timed(command))
                log("round %d %-8s %7.1f ms" % (round_no + 1, name, times[name][-1] * 1000))
        medians = {name: statistics.median(values) for name, values in times.items()}
        ratio = medians["ours"] / medians["minisign"]

        print("cores (nproc): %d; package: %d MiB, prehashed signature; medians of %d" %
              (len(os.sched_getaffinity(0)), args.size_mib, args.repeat))
        for name in runs:
            print("%-9s median %7.1f ms  runs %s" %
                  (name, medians[name] * 1000, " ".join("%.1f" % (t * 1000) for t in times[name])))
        print("ratio ours / minisign: %.3f (goal <= 1.1: %s)" % (ratio, "met" if ratio <= 1.1 else "NOT met"))
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"cores": len(os.sched_getaffinity(0)), "size_mib": args.size_mib, "repeat": args.repeat,
                           "seconds": times, "medians": medians, "ratio": ratio}, f, indent=2)
        # A missed goal is a figure like any other: the benchmarks after this one still run.
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
