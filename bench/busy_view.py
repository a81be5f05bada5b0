#!/usr/bin/env python3
"""Frame pacing of a busy transfers view: Zephlane showing 2,000 tasks while 16 of them run,
against a bare WebKitGTK window.

Zephlane starts signed in with 2,000 transfer rows in its database (bench/seeded_app.py) under
WebKitWebDriver (`--automation`); once the list is on screen, a script in the page feeds it the
back end's events at the engine's cadence through window.__ZEPHLANE_DISPATCH__: a
"transfer:update" for each of the 16 running tasks every 180 ms (bytes, speed and, for
downloads, segments moving) and "transfer:stats" every 300 ms. The engine itself runs none of
them: it restores the rows as paused and the Drive address is a closed port. After one second
of events, a requestAnimationFrame probe records the gaps between frames for --seconds.
With the list's start order (progress, highest first) the 150 rows first rendered are completed
ones, so the running rows are updated in the page's state but not on screen; the chart card,
counts and batch progress are. The bare window (bench/bare_webview --page) runs the same probe
over a static page. Both take turns under one Xvfb display; the figure is the 95th percentile
of the gaps, median of --runs. With --view running the list is sorted "Mới nhất" first: the
running tasks are the newest, so their rows head the list, on screen, and redraw at every update.

    python3 bench/busy_view.py --app build/zephlane --bare build/bench/bare_webview [--view running]
"""

import contextlib
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from page_ready import bare_command, fresh_env, run_inside_virtual_desktop, subject_parser  # noqa: E402
import seeded_app  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402

GOAL_RATIO = 3.0
WARM_UP_MS = 1000

# Resolves with the gaps (ms) between animation frames over `ms` milliseconds.
PROBE_JS = """
function probeFrames(ms) {
  return new Promise((resolve) => {
    const gaps = [];
    let last = null;
    let end = null;
    const tick = () => {
      const now = performance.now();
      if (last !== null) gaps.push(now - last);
      else end = now + ms;
      last = now;
      if (now < end) requestAnimationFrame(tick);
      else resolve(gaps);
    };
    requestAnimationFrame(tick);
  });
}
"""

BARE_PAGE = """<!doctype html>
<html lang="vi"><head><meta charset="utf-8"><title>Zephlane</title>
<style>body{font-family:sans-serif;margin:0;display:grid;place-items:center;height:100vh}</style></head>
<body><main><h1>Zephlane</h1><p>Google Drive Ziror Transfer</p></main>
<script>%(probe)s
setTimeout(() => probeFrames(%(ms)d).then(
  (gaps) => window.webkit.messageHandlers.result.postMessage(JSON.stringify(gaps))), %(warm)d);
</script></body></html>
"""

# Started once the list is shown: takes the running tasks from `list_transfers`, dispatches their
# updates and the totals on the back end's schedule, probes, stops the timers and answers the gaps.
APP_SCRIPT = PROBE_JS + """
const [runningIds, seconds, warmUpMs, view, extraCss] = arguments;
if (extraCss) {
  const style = document.createElement('style');
  style.textContent = extraCss;
  document.head.append(style);
}
if (view === 'running') {
  // "Mới nhất": the running tasks are the newest, so they head the list, on screen.
  const sort = document.querySelector('select[aria-label="Sắp xếp tác vụ"]');
  sort.value = 'newest';
  sort.dispatchEvent(new Event('change', { bubbles: true }));
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
}
const all = await window.__ZEPHLANE__.invoke('list_transfers', {});
const byId = new Map(all.map((t) => [t.id, t]));
const running = runningIds.map((id) => byId.get(id));
if (running.some((t) => !t)) throw new Error('a seeded running task is missing from list_transfers');
const MiB = 1024 * 1024;
const live = running.map((t, i) => ({
  base: t,
  done: t.transferredBytes,
  speed: (t.direction === 'download' ? 6 + (i % 5) * 3 : 2 + i) * MiB,
}));
const dispatch = (event, payload) => window.__ZEPHLANE_DISPATCH__({ event, payload });
const update = () => {
  for (const task of live) {
    const jitter = 0.85 + Math.random() * 0.3;
    const speed = task.speed * jitter;
    const total = task.base.totalBytes;
    task.done = Math.min(total, task.done + Math.round(speed * 0.18));
    if (task.done >= total) task.done = 0;
    const n = task.base.segments.length;
    const segments = task.base.segments.map((s) => {
      const size = s.end - s.start + 1;
      const downloaded = Math.min(size, Math.floor(task.done / n));
      return { index: s.index, start: s.start, end: s.end, downloaded, completed: downloaded === size };
    });
    dispatch('transfer:update', {
      ...task.base,
      status: 'running',
      transferredBytes: task.done,
      speedBps: speed,
      etaSeconds: (total - task.done) / speed,
      activeStreams: task.base.direction === 'download' ? n : 1,
      updatedAt: Date.now(),
      segments,
    });
  }
};
const stats = () => {
  let up = 0, down = 0;
  for (const task of live) {
    if (task.base.direction === 'download') down += task.speed;
    else up += task.speed;
  }
  dispatch('transfer:stats', {
    totalUploadBps: up, totalDownloadBps: down,
    activeUploads: live.filter((t) => t.base.direction === 'upload').length,
    activeDownloads: live.filter((t) => t.base.direction === 'download').length,
    queuedCount: 0, http3Enabled: false, timestampMs: Date.now(),
  });
};
update();
stats();
const timers = [setInterval(update, 180), setInterval(stats, 300)];
try {
  await new Promise((resolve) => setTimeout(resolve, warmUpMs));
  const gaps = await probeFrames(seconds * 1000);
  const shown = document.querySelectorAll('.transfer-list > article').length;
  const countLine = Array.from(document.querySelectorAll('.filter-meta')).map((e) => e.textContent).join(' | ');
  // Running rows at least partly inside the list's scroll box.
  const box = document.querySelector('.transfer-queue-scroll').getBoundingClientRect();
  const runningOnScreen = [...document.querySelectorAll('.transfer-list > article')].filter((row) => {
    const r = row.getBoundingClientRect();
    return row.querySelector('.status-chip.running') && r.bottom > box.top && r.top < box.bottom;
  }).length;
  return { gaps, shown, countLine, runningOnScreen };
} finally {
  for (const timer of timers) clearInterval(timer);
}
"""

LIST_SHOWN = ("return Array.from(document.querySelectorAll('.filter-meta')).some((e) => e.textContent.includes('/ %d '))"
              " && document.querySelectorAll('.transfer-list > article').length > 0" % seeded_app.TASK_COUNT)


def percentile(values, q):
    ordered = sorted(values)
    if not ordered:
        raise ValueError("no frames")
    k = (len(ordered) - 1) * q
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def summary(gaps):
    return {"p95": percentile(gaps, 0.95), "median": statistics.median(gaps), "max": max(gaps),
            "frames": len(gaps)}


def probe_bare(bare, seconds, timeout, like_app=False):
    root = tempfile.mkdtemp(prefix="zephlane-bench-")
    child = None
    try:
        page = os.path.join(root, "probe.html")
        with open(page, "w") as f:
            f.write(BARE_PAGE % {"probe": PROBE_JS, "ms": seconds * 1000, "warm": WARM_UP_MS})
        child = subprocess.Popen(bare_command(bare, "--page", page, like_app=like_app), env=fresh_env(root),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        out, _ = child.communicate(timeout=timeout)
        for line in out.decode(errors="replace").splitlines():
            if line.startswith("result "):
                return summary(json.loads(line[len("result "):]))
        raise RuntimeError(f"bare_webview exited ({child.returncode}) without a result")
    finally:
        if child is not None and child.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        time.sleep(0.3)
        shutil.rmtree(root, ignore_errors=True)


def probe_app(app, seconds, timeout, view, css):
    root = tempfile.mkdtemp(prefix="zephlane-bench-")
    driver = session = None
    try:
        env = fresh_env(root)
        env.update(seeded_app.unreachable_endpoints())
        now = time.time()
        seeded_app.seed_sign_in(env["XDG_DATA_HOME"], int(now))
        running = seeded_app.seed_transfers(env["XDG_DATA_HOME"], int(now * 1000))
        driver = Driver(env=env)
        session = driver.new_session(app, ["--automation"], timeout=timeout)
        session.set_timeouts(script_ms=int((seconds + 30) * 1000), page_load_ms=int(timeout * 1000))
        session.wait_for(LIST_SHOWN, timeout=timeout)
        time.sleep(1.0)  # the first load's layout and fonts settle
        result = session.execute_async(APP_SCRIPT, running, seconds, WARM_UP_MS, view, css)
        if result["shown"] == 0 or f"/ {seeded_app.TASK_COUNT} " not in result["countLine"]:
            raise RuntimeError(f"the list was not shown during the probe: {result['countLine']!r}")
        if view == "running" and result["runningOnScreen"] == 0:
            raise RuntimeError("no running row was on screen during the probe")
        return summary(result["gaps"]), result["shown"], result["runningOnScreen"]
    finally:
        if session is not None:
            with contextlib.suppress(Exception):
                session.delete()
        if driver is not None:
            driver.stop()
        time.sleep(0.3)
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = subject_parser("Busy transfers view frame-pacing benchmark")
    parser.add_argument("--seconds", type=int, default=10, help="length of each probe")
    parser.add_argument("--view", choices=["start", "running"], default="start",
                        help="start: the list's start order (running rows off screen); running: sorted "
                             "newest first, so the running rows head the list, on screen")
    parser.add_argument("--css", default="",
                        help="style rules added to the page before the probe, to weigh what a drawing "
                             "effect costs (e.g. '.sidebar{backdrop-filter:none!important}')")
    args = parser.parse_args()
    run_inside_virtual_desktop()
    if shutil.which("WebKitWebDriver") is None:
        sys.exit("WebKitWebDriver is missing (run scripts/install-deps.sh)")

    app, bare = os.path.abspath(args.app), os.path.abspath(args.bare)
    if args.css:
        print(f"extra style rules: {args.css}", flush=True)
    print(f"cores: {len(os.sched_getaffinity(0))}, view: {args.view}, runs: {args.runs} each, probe {args.seconds} s, "
          f"{seeded_app.TASK_COUNT} tasks, {seeded_app.RUNNING_DOWNLOADS + seeded_app.RUNNING_UPLOADS} running",
          flush=True)
    p95 = {"bare": [], "app": []}
    for run in range(args.runs):
        b = probe_bare(bare, args.seconds, args.timeout + args.seconds, args.bare_like_app)
        try:
            a, shown, on_screen = probe_app(app, args.seconds, args.timeout + args.seconds, args.view, args.css)
        except WebDriverError as e:
            # WebKitWebDriver now and then answers "Could not parse script result"; one fresh try.
            print(f"run {run + 1}: the app probe failed ({e}); once more", flush=True)
            a, shown, on_screen = probe_app(app, args.seconds, args.timeout + args.seconds, args.view, args.css)
        p95["bare"].append(b["p95"])
        p95["app"].append(a["p95"])
        print(f"run {run + 1}: bare WebKitGTK window p95 {b['p95']:.1f} ms (median {b['median']:.1f}, "
              f"max {b['max']:.1f}, {b['frames']} frames); Zephlane p95 {a['p95']:.1f} ms "
              f"(median {a['median']:.1f}, max {a['max']:.1f}, {a['frames']} frames, {shown} rows in the DOM, "
              f"{on_screen} running on screen)",
              flush=True)

    bare_p95 = statistics.median(p95["bare"])
    app_p95 = statistics.median(p95["app"])
    ratio = app_p95 / bare_p95
    print(f"median p95 frame gap: bare WebKitGTK window {bare_p95:.1f} ms, Zephlane {app_p95:.1f} ms")
    verdict = "met" if ratio <= GOAL_RATIO else "NOT met"
    print(f"ratio Zephlane / bare: {ratio:.2f} (goal <= {GOAL_RATIO}: {verdict})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
