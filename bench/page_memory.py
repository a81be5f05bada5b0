#!/usr/bin/env python3
"""Memory benchmark: the proportional set size (PSS) of Zephlane against a bare WebKitGTK window.

Each subject starts under one Xvfb display and session bus with fresh home and XDG folders
(as in bench/page_ready.py), is left to settle for --settle seconds after its ready line, and
then the PSS of its process and every descendant (WebKitWebProcess, WebKitNetworkProcess) is
summed from /proc/<pid>/smaps_rollup. PSS divides each shared page among the processes that
map it, so the libraries the UI and web processes share are counted once in the sum. The bare
window (bench/bare_webview --stay) shows a static page; Zephlane shows its page at rest with an
empty task list. Medians of --runs launches each, alternating.

    python3 bench/page_memory.py --app build/zephlane --bare build/bench/bare_webview
"""

import argparse
import contextlib
import os
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from page_ready import APP_READY, BARE_READY, fresh_env, run_inside_virtual_desktop  # noqa: E402


def children_of():
    """{ppid: [pid, ...]} over the whole system, read once."""
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses: the fields start after the last ')'.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        tree.setdefault(ppid, []).append(int(entry))
    return tree


def process_tree(root):
    tree, found, todo = children_of(), [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(tree.get(pid, []))
    return found


def pss_kib(pid):
    """The process's PSS in KiB; 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def wait_for_line(child, ready, timeout):
    sel = selectors.DefaultSelector()
    sel.register(child.stdout, selectors.EVENT_READ)
    deadline, pending = time.monotonic() + timeout, b""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(f"no ready line within {timeout} s")
        if not sel.select(left):
            continue
        chunk = os.read(child.stdout.fileno(), 65536)
        if not chunk:
            raise RuntimeError(f"exited ({child.wait()}) before its ready line")
        pending += chunk
        *lines, pending = pending.split(b"\n")
        if any(ready.search(line.decode(errors="replace")) for line in lines):
            return


def measure(cmd, ready, settle, timeout):
    """{process name: PSS KiB} of the subject's process tree once it has settled."""
    root = tempfile.mkdtemp(prefix="zephlane-bench-")
    child = None
    try:
        child = subprocess.Popen(cmd, env=fresh_env(root), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        wait_for_line(child, ready, timeout)
        # Output after the ready line must not fill the pipe while we wait.
        drain = subprocess.Popen(["cat"], stdin=child.stdout, stdout=subprocess.DEVNULL)
        time.sleep(settle)
        sizes = {}
        for pid in process_tree(child.pid):
            name = process_name(pid)
            sizes[name] = sizes.get(name, 0) + pss_kib(pid)
        drain.kill()
        return sizes
    finally:
        if child is not None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(child.pid, signal.SIGTERM)
            try:
                child.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
            child.stdout.close()
        time.sleep(0.3)
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description="Page memory benchmark")
    parser.add_argument("--app", required=True, help="the zephlane executable")
    parser.add_argument("--bare", required=True, help="the bare_webview executable")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the ready line")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per launch")
    args = parser.parse_args()
    run_inside_virtual_desktop()

    subjects = [("bare WebKitGTK window", [os.path.abspath(args.bare), "--stay"], BARE_READY),
                ("Zephlane", [os.path.abspath(args.app)], APP_READY)]
    print(f"cores: {os.cpu_count()}, runs: {args.runs} each, settle {args.settle} s", flush=True)
    totals = {name: [] for name, _, _ in subjects}
    for run in range(args.runs):
        parts = []
        for name, cmd, ready in subjects:
            sizes = measure(cmd, ready, args.settle, args.timeout)
            totals[name].append(sum(sizes.values()))
            detail = ", ".join(f"{n} {kib / 1024:.1f}" for n, kib in sorted(sizes.items()))
            parts.append(f"{name} {totals[name][-1] / 1024:.1f} MiB ({detail})")
        print(f"run {run + 1}: " + "; ".join(parts), flush=True)

    bare = statistics.median(totals["bare WebKitGTK window"])
    app = statistics.median(totals["Zephlane"])
    print(f"median PSS at rest: bare WebKitGTK window {bare / 1024:.1f} MiB, Zephlane {app / 1024:.1f} MiB")
    print(f"ratio Zephlane / bare: {app / bare:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
