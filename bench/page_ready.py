#!/usr/bin/env python3
"""Start-up benchmark: "page ready" of Zephlane against a bare WebKitGTK window.

Zephlane: from spawning the executable to its log line `page ready` (target
zephlane_lib::shell or one of its modules), which the shell writes when the page reports its
first animation frame after mount. Bare window: from spawning bench/bare_webview to its "first frame" line.
Both run alternately under one Xvfb display and one session bus, each launch with fresh
home and XDG folders; one unmeasured warm-up launch each, then the median of --runs.

    python3 bench/page_ready.py --app build/zephlane --bare build/bench/bare_webview
"""

import argparse
import contextlib
import glob
import os
import re
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_RATIO = 1.3
APP_READY = re.compile(r"\bINFO zephlane_lib::shell(::\w+)*: page ready$")
BARE_READY = re.compile(r"^first frame ")
_INNER_FLAG = "ZEPHLANE_BENCH_INSIDE_DESKTOP"


def run_inside_virtual_desktop():
    if os.environ.get(_INNER_FLAG) == "1":
        return
    env = dict(os.environ, **{_INNER_FLAG: "1"})
    # A bus that starts no services: an activated keyring would ask to unlock itself with a
    # prompt nobody answers, and the seeded sign-in (tokens in the fallback file) would wait on it.
    bus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e",
                       "session-bus-without-services.conf")
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session", "--config-file", bus, "--",
           sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:]]
    sys.exit(subprocess.run(cmd, env=env).returncode)


def subject_parser(description):
    """The options every benchmark of Zephlane against the bare window takes."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--app", required=True, help="the zephlane executable")
    parser.add_argument("--bare", required=True, help="the bare_webview executable")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--bare-like-app", action="store_true",
                        help="let the bare window draw the way Zephlane draws here (without GL when no GPU "
                             "render node can be opened) instead of with WebKit's defaults")
    parser.add_argument("--timeout", type=float, default=60.0, help="seconds per launch")
    return parser


def end_launch(child, root):
    """Stops a launched subject and its process group, and removes its fresh folders."""
    if child is not None:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(child.pid, signal.SIGTERM)
        try:
            child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        child.stdout.close()
    # The web processes leave on their own once the UI process is gone.
    time.sleep(0.3)
    shutil.rmtree(root, ignore_errors=True)


def bare_command(bare, *args, like_app=False):
    """The bare window's command line: WebKit's default drawing, or with `like_app` the app's
    own choice on this machine (without GL when no GPU render node can be opened)."""
    nodes = glob.glob("/dev/dri/renderD*")
    gpu = any(os.access(n, os.R_OK | os.W_OK) for n in nodes) and not os.environ.get("LIBGL_ALWAYS_SOFTWARE")
    return [os.path.abspath(bare), *args, *([] if gpu or not like_app else ["--no-gl"])]


def fresh_env(root):
    env = dict(os.environ)
    env.pop(_INNER_FLAG, None)
    # Extra trusted roots are a test setting; a desktop session normally has none, and with a
    # whole bundle named there the app parses it once per HTTP client.
    for name in ("SSL_CERT_FILE", "CURL_CA_BUNDLE"):
        env.pop(name, None)
    for name in ("home", "data", "config", "cache", "runtime"):
        os.makedirs(os.path.join(root, name), mode=0o700)
    env.update(HOME=f"{root}/home", XDG_DATA_HOME=f"{root}/data", XDG_CONFIG_HOME=f"{root}/config",
               XDG_CACHE_HOME=f"{root}/cache", XDG_RUNTIME_DIR=f"{root}/runtime",
               NO_AT_BRIDGE="1",
               ZEPHLANE_LOG="zephlane_lib=info", NO_COLOR="1")
    return env


def time_to_line(cmd, ready, timeout):
    """Milliseconds from spawning `cmd` to the first stdout line matching `ready`."""
    root = tempfile.mkdtemp(prefix="zephlane-bench-")
    child = None
    try:
        env = fresh_env(root)
        start = time.monotonic()
        child = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        sel = selectors.DefaultSelector()
        sel.register(child.stdout, selectors.EVENT_READ)
        pending = b""
        while True:
            left = start + timeout - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{cmd[0]}: no ready line within {timeout} s")
            if not sel.select(left):
                continue
            chunk = os.read(child.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError(f"{cmd[0]} exited ({child.wait()}) before its ready line")
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                if ready.search(line.decode(errors="replace")):
                    return (time.monotonic() - start) * 1000.0
    finally:
        end_launch(child, root)


def main():
    args = subject_parser("Page-ready start-up benchmark").parse_args()
    run_inside_virtual_desktop()

    subjects = [("bare WebKitGTK window", bare_command(args.bare, like_app=args.bare_like_app), BARE_READY),
                ("Zephlane", [os.path.abspath(args.app)], APP_READY)]
    print(f"cores: {len(os.sched_getaffinity(0))}, runs: {args.runs} each (after one warm-up launch each)", flush=True)
    for _, cmd, ready in subjects:
        time_to_line(cmd, ready, args.timeout)
    times = {name: [] for name, _, _ in subjects}
    for run in range(args.runs):
        for name, cmd, ready in subjects:
            times[name].append(time_to_line(cmd, ready, args.timeout))
        print(f"run {run + 1}: " + ", ".join(f"{n} {t[-1]:.1f} ms" for n, t in times.items()), flush=True)

    bare = statistics.median(times["bare WebKitGTK window"])
    app = statistics.median(times["Zephlane"])
    ratio = app / bare
    print(f"median page ready: bare WebKitGTK window {bare:.1f} ms, Zephlane {app:.1f} ms")
    verdict = "met" if ratio <= GOAL_RATIO else "NOT met"
    print(f"ratio Zephlane / bare: {ratio:.2f} (goal <= {GOAL_RATIO}: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
