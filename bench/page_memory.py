#!/usr/bin/env python3
"""Memory benchmark: the proportional set size (PSS) of Zephlane against a bare WebKitGTK window.

Each subject starts under one Xvfb display and session bus with fresh home and XDG folders
(as in bench/page_ready.py), is left to settle for --settle seconds after its ready line, and
then the PSS of its process and every descendant (WebKitWebProcess, WebKitNetworkProcess) is
summed from /proc/<pid>/smaps_rollup. PSS divides each shared page among the processes that
map it, so the libraries the UI and web processes share are counted once in the sum. The bare
window (bench/bare_webview --stay) shows a static page. Zephlane is measured twice, both times
signed in (bench/seeded_app.py; Drive at a closed port): at rest with no transfers, and with
2,000 transfers in its database, so its start tab, the transfers tab, shows the list. Medians
of --runs launches each, the three subjects taking turns.

    python3 bench/page_memory.py --app build/zephlane --bare build/bench/bare_webview
"""

import os
import selectors
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from page_ready import (APP_READY, BARE_READY, bare_command, end_launch, fresh_env,  # noqa: E402
                        run_inside_virtual_desktop, subject_parser)
import seeded_app  # noqa: E402

BARE = "bare WebKitGTK window"
IDLE = "Zephlane signed in, idle"
LISTED = "Zephlane, 2,000-task list shown"
GOALS = {IDLE: 1.25, LISTED: 1.6}


def no_state(env):
    pass


def signed_in(env):
    env.update(seeded_app.unreachable_endpoints())
    seeded_app.seed_sign_in(env["XDG_DATA_HOME"], int(time.time()))


def signed_in_with_list(env):
    signed_in(env)
    seeded_app.seed_transfers(env["XDG_DATA_HOME"], int(time.time() * 1000))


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


def measure(cmd, ready, prepare, settle, timeout):
    """{process name: PSS KiB} of the subject's process tree once it has settled; `prepare`
    adjusts the fresh environment and writes the subject's state before the launch."""
    root = tempfile.mkdtemp(prefix="zephlane-bench-")
    child = None
    try:
        env = fresh_env(root)
        prepare(env)
        child = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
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
        end_launch(child, root)


def main():
    parser = subject_parser("Page memory benchmark")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the ready line")
    args = parser.parse_args()
    run_inside_virtual_desktop()

    app = os.path.abspath(args.app)
    subjects = [(BARE, bare_command(args.bare, "--stay", like_app=args.bare_like_app), BARE_READY, no_state),
                (IDLE, [app], APP_READY, signed_in),
                (LISTED, [app], APP_READY, signed_in_with_list)]
    print(f"cores: {len(os.sched_getaffinity(0))}, runs: {args.runs} each, settle {args.settle} s", flush=True)
    totals = {name: [] for name, _, _, _ in subjects}
    for run in range(args.runs):
        parts = []
        for name, cmd, ready, prepare in subjects:
            sizes = measure(cmd, ready, prepare, args.settle, args.timeout)
            totals[name].append(sum(sizes.values()))
            detail = ", ".join(f"{n} {kib / 1024:.1f}" for n, kib in sorted(sizes.items()))
            parts.append(f"{name} {totals[name][-1] / 1024:.1f} MiB ({detail})")
        print(f"run {run + 1}: " + "; ".join(parts), flush=True)

    medians = {name: statistics.median(values) for name, values in totals.items()}
    print("median PSS: " + ", ".join(f"{name} {kib / 1024:.1f} MiB" for name, kib in medians.items()))
    for name, goal in GOALS.items():
        ratio = medians[name] / medians[BARE]
        verdict = "met" if ratio <= goal else "NOT met"
        print(f"ratio {name} / bare: {ratio:.2f} (goal <= {goal}: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
