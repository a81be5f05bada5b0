#!/usr/bin/env python3
"""The Drive tab with big folders: Zephlane against a bare WebKitGTK window, under one Xvfb display.

Zephlane starts signed in (bench/seeded_app.py) with Google's addresses on the fake Google server,
which holds a folder of --items items and a folder of --images images whose thumbnail links
point at the fake (each held --thumb-delay-ms, so loads overlap). The home folder holds a folder
of --entries empty files. The same requestAnimationFrame probe as bench/busy_view.py runs in the
page; the bare window (bench/bare_webview --page) runs it over a static page and gives the
yardstick: its median frame interval and its 95th percentile.

Per run:
  1. Drive list: the big folder is opened in the list view. From the moment the page receives the
     listing's answer to the second animation frame after rows fill the list's visible height
     (the first frame that shows that first screen has been painted): goal <= 10 x the bare
     median frame interval.
     Then the list is scrolled to its end, a screen per frame, until every row is shown:
     the p95 frame gap, goal <= 3 x the bare p95.
  2. Card view of the images, scrolled to the end and left until the thumbnails settle: the most
     thumbnail requests the fake was answering at once (goal <= 6).
  3. Local list: the local pane opens the big local folder (the shell's GTK chooser, answered
     with xdotool). From the answer to the first screen painted: goal <= 30 x the bare median
     frame interval; scrolling to the end: goal <= 3 x the bare p95.
  4. Memory: PSS of the app and its WebKit processes after both scrolls, against the bare window
     (`--stay`): goal <= 2.0 x.
Medians of --runs.

    python3 bench/drive_view.py --app build/zephlane --bare build/bench/bare_webview \\
        --fake build/tests/fake_google_server [--runs 3]
"""

import base64
import contextlib
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from busy_view import PROBE_JS, percentile, probe_bare  # noqa: E402
from page_memory import measure, process_name, process_tree, pss_kib  # noqa: E402
from page_ready import BARE_READY, bare_command, fresh_env, run_inside_virtual_desktop, subject_parser  # noqa: E402
import desktop  # noqa: E402
from drive_window_e2e import png  # noqa: E402
from fake_google import FakeGoogle  # noqa: E402
from native_dialog import NativeFileDialog  # noqa: E402
import seeded_app  # noqa: E402
from webdriver import Driver  # noqa: E402

FOLDER_TYPE = "application/vnd.google-apps.folder"
GOALS = {"first_rows": 10.0, "scroll": 3.0, "in_flight": 6, "local_first": 30.0, "memory": 2.0}
DRIVE = '.tab-host:not([hidden]) section[aria-label="Trình duyệt Google Drive"]'
LOCAL = '.tab-host:not([hidden]) section[aria-label="Trình duyệt máy tính"]'
DRIVE_XPATH = 'section[@aria-label="Trình duyệt Google Drive"]'

# Stamps the moment the page receives the answer of the next `cmd` command whose arguments hold
# `args` (a background refresh of the folder shown before must not count), then the second frame
# after `rows` (a selector) first fill the visible height of the list that scrolls them: the first
# screen of rows; answers the times in ms and the rows in that screen.
TIME_TO_ROWS_JS = PROBE_JS + """
window.__benchRows = (cmd, rows, args) => new Promise((resolve) => {
  const handler = window.webkit.messageHandlers.zephlane;
  const send = handler.postMessage;
  let answered = null;
  const matches = (message) =>
    message.cmd === cmd && Object.entries(args).every(([key, value]) => message.args[key] === value);
  const wrapped = function (text) {
    const sent = send.call(handler, text);
    if (answered === null && matches(JSON.parse(text))) {
      return Promise.resolve(sent).then((value) => { answered = performance.now(); return value; });
    }
    return sent;
  };
  Object.defineProperty(handler, 'postMessage', { value: wrapped, configurable: true, writable: true });
  const scroller = (element) => {
    for (let at = element.parentElement; at; at = at.parentElement) {
      if (/(auto|scroll)/.test(getComputedStyle(at).overflowY)) return at;
    }
    return document.documentElement;
  };
  const check = () => {
    if (answered === null) return;
    const found = document.querySelectorAll(rows);
    if (found.length === 0) return;
    const last = found[found.length - 1].getBoundingClientRect();
    const box = scroller(found[0]).getBoundingClientRect();
    if (last.bottom < box.bottom - 1) return;
    observer.disconnect();
    Object.defineProperty(handler, 'postMessage', { value: send, configurable: true, writable: true });
    const inDocument = performance.now();
    const shown = [...found].filter((row) => row.getBoundingClientRect().top < box.bottom).length;
    requestAnimationFrame(() => requestAnimationFrame(() => resolve({ answered, inDocument, painted: performance.now(), shown })));
  };
  const observer = new MutationObserver(check);
  observer.observe(document.body, { childList: true, subtree: true });
});
"""

# Scrolls `box` a screen per frame until its end is reached and the row count holds for 30
# frames; answers the frame gaps and the rows shown.
SCROLL_JS = """
const [box, rows] = arguments;
const el = document.querySelector(box);
const gaps = [];
let last = null, steady = 0, count = -1;
await new Promise((resolve) => {
  const tick = (now) => {
    if (last !== null) gaps.push(now - last);
    last = now;
    el.scrollTop += el.clientHeight;
    const shown = document.querySelectorAll(rows).length;
    const atEnd = el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
    steady = atEnd && shown === count ? steady + 1 : 0;
    count = shown;
    if (steady >= 30 || gaps.length > 50000) resolve();
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
});
return { gaps, shown: count };
"""


def seed_fake(fake, items, images, delay_ms):
    fake.control("items", {"items": [
        {"id": "f-big", "name": "Nhiều tệp", "mimeType": FOLDER_TYPE, "parents": ["root"]},
        {"id": "f-pics", "name": "Ảnh", "mimeType": FOLDER_TYPE, "parents": ["root"]}]})
    batch = []
    for n in range(items):
        batch.append({"id": f"b{n:05d}", "name": f"tài liệu {n:05d}.pdf", "mimeType": "application/pdf",
                      "parents": ["f-big"], "size": 1000 + n, "modifiedTime": "2026-10-01T08:00:00.000Z"})
        if len(batch) == 2000:
            fake.control("items", {"items": batch})
            batch = []
    if batch:
        fake.control("items", {"items": batch})
    thumb = base64.b64encode(png(220, 160, (40, 120, 200))).decode()
    batch = []
    for n in range(images):
        path = f"/thumbs/p{n:05d}"
        fake.control("static", {"path": path, "contentBase64": thumb, "contentType": "image/png"})
        if delay_ms:
            fake.control("fault", {"route": f"GET {path}", "fault": {"delayMs": delay_ms}})
        batch.append({"id": f"p{n:05d}", "name": f"ảnh {n:05d}.png", "mimeType": "image/png",
                      "parents": ["f-pics"], "size": 50_000, "thumbnailLink": fake.base + path})
    fake.control("items", {"items": batch})


def make_local_folder(path, entries):
    os.makedirs(path)
    for n in range(entries):
        os.close(os.open(os.path.join(path, f"tệp_{n:06d}.txt"), os.O_CREAT | os.O_WRONLY, 0o644))


def click(session, css, text=None):
    if text is None:
        session.find(css).click()
    else:
        session.find_text(css, text).click()


def run_app(args, fake):
    root = tempfile.mkdtemp(prefix="zephlane-bench-")
    driver = session = None
    try:
        env = fresh_env(root)
        env.update(SSL_CERT_FILE=fake.ca_file, ZEPHLANE_OAUTH_AUTH_URL=fake.base + "/o/oauth2/v2/auth",
                   ZEPHLANE_OAUTH_TOKEN_URL=fake.base + "/token", ZEPHLANE_DRIVE_API_URL=fake.base + "/drive/v3",
                   ZEPHLANE_DRIVE_UPLOAD_URL=fake.base + "/upload/drive/v3", GSETTINGS_BACKEND="memory")
        fake.control("accept-token", {"token": "bench-access"})
        fake.control("about", {"user": {"displayName": "Bench User", "emailAddress": seeded_app.ACCOUNT_EMAIL},
                               "storageQuota": {"limit": str(15 << 30), "usage": str(1 << 30)}})
        seeded_app.seed_sign_in(env["XDG_DATA_HOME"], int(time.time()))
        local = os.path.join(env["HOME"], "nhiều tệp")
        make_local_folder(local, args.entries)

        driver = Driver(env=env)
        session = driver.new_session(args.app, ["--automation"], timeout=args.timeout)
        session.set_timeouts(script_ms=1_500_000, page_load_ms=args.timeout * 1000)
        session.wait_for("return !!document.querySelector('nav')", timeout=args.timeout)
        session.set_window_size(1220, 790)
        session.find_text("nav//button", "Upload File").click()
        session.find(f"{DRIVE} .drive-table", timeout=30)
        time.sleep(1.0)
        out = {}

        # 1. The big Drive folder.
        session.execute(TIME_TO_ROWS_JS)
        rows = f"{DRIVE} .drive-table tbody tr"
        session.execute("window.__benchDone = window.__benchRows('list_drive_files', arguments[0], "
                        "{folderId: 'f-big'});", rows + "[data-window-row]")
        session.find_text(DRIVE_XPATH + "//button", "Nhiều tệp").click()
        t = session.execute_async("return await window.__benchDone;")
        out["first_rows_ms"] = t["painted"] - t["answered"]
        out["first_rows_dom_ms"] = t["inDocument"] - t["answered"]
        out["first_rows_shown"] = t["shown"]
        time.sleep(0.5)
        scroll = session.execute_async(SCROLL_JS, f"{DRIVE} .drive-table-wrap", rows, timeout=600)
        out["scroll_p95"] = percentile(scroll["gaps"], 0.95)
        out["scroll_rows"] = scroll["shown"]

        print(f"  Drive list: first rows {out['first_rows_ms']:.0f} ms, scrolled", flush=True)

        # 2. The images as cards.
        session.find_text(DRIVE_XPATH + '//*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()
        session.find_text(DRIVE_XPATH + "//button", "Ảnh").click()
        session.wait_for(f"return document.querySelectorAll('{rows}').length > 20", timeout=60)
        session.find(f'{DRIVE} button[title="Xem dạng thẻ và ảnh thu nhỏ"]').click()
        fake.control("reset-peak", {"prefix": "/thumbs/"})
        cards = f"{DRIVE} .drive-grid .drive-card"
        session.execute_async(SCROLL_JS, f"{DRIVE} .drive-grid-wrap", cards, timeout=600)
        time.sleep(3.0)
        out["in_flight"] = fake.control("peak", method="GET")["peak"]
        out["thumbs_shown"] = session.execute(f"return document.querySelectorAll('{DRIVE} img.drive-card-img').length;")
        session.find(f'{DRIVE} button[title="Xem dạng danh sách"]').click()

        print(f"  cards: {out['in_flight']} thumbnail requests at most at once", flush=True)

        # 3. The big local folder.
        session.execute(TIME_TO_ROWS_JS)
        local_rows = f"{LOCAL} .drive-table tbody tr"
        session.execute("window.__benchDone = window.__benchRows('list_local_files', arguments[0], "
                        "{path: arguments[1]});", local_rows + "[data-window-row]", local)
        chooser = NativeFileDialog()
        session.find(f'{LOCAL} button[aria-label="Mở thư mục khác"]').click()
        chooser.choose(local)
        t = session.execute_async("return await window.__benchDone;")
        out["local_first_ms"] = t["painted"] - t["answered"]
        out["local_first_dom_ms"] = t["inDocument"] - t["answered"]
        out["local_first_shown"] = t["shown"]
        time.sleep(0.5)
        scroll = session.execute_async(SCROLL_JS, f"{LOCAL} .pane-table-wrap", local_rows, timeout=900)
        out["local_scroll_p95"] = percentile(scroll["gaps"], 0.95)
        out["local_rows"] = scroll["shown"]

        # 4. Memory after both scrolls.
        time.sleep(2.0)
        parts = {}
        for pid in desktop.app_processes(args.app, env["XDG_DATA_HOME"]):
            for p in process_tree(pid):
                parts[process_name(p)] = parts.get(process_name(p), 0) + pss_kib(p)
        # The web and network processes are WebKitWebDriver's children when it started the app.
        out["pss_mib"] = sum(parts.values()) / 1024
        out["pss_parts"] = ", ".join(f"{name} {kib / 1024:.0f}" for name, kib in sorted(parts.items()))
        return out
    finally:
        if session is not None:
            with contextlib.suppress(Exception):
                session.delete()
        if driver is not None:
            driver.stop()
        time.sleep(0.3)
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = subject_parser("Drive tab benchmark with big folders")
    parser.add_argument("--fake", required=True, help="the fake_google_server executable")
    parser.add_argument("--items", type=int, default=10_000)
    parser.add_argument("--images", type=int, default=2_000)
    parser.add_argument("--entries", type=int, default=100_000)
    parser.add_argument("--thumb-delay-ms", type=int, default=40)
    parser.add_argument("--seconds", type=int, default=5, help="length of the bare window's probe")
    args = parser.parse_args()
    run_inside_virtual_desktop()
    args.app, args.bare = os.path.abspath(args.app), os.path.abspath(args.bare)

    print(f"cores: {len(os.sched_getaffinity(0))}, runs: {args.runs}, {args.items} Drive items, "
          f"{args.images} images, {args.entries} local entries", flush=True)
    keys = ["bare_median", "bare_p95", "bare_pss", "first_rows_ms", "scroll_p95", "in_flight",
            "local_first_ms", "local_scroll_p95", "pss_mib"]
    runs = {k: [] for k in keys}
    for run in range(args.runs):
        bare = probe_bare(args.bare, args.seconds, args.timeout + args.seconds, args.bare_like_app)
        sizes = measure(bare_command(args.bare, "--stay", like_app=args.bare_like_app), BARE_READY,
                        lambda env: None, 3.0, args.timeout)
        fake = FakeGoogle(args.fake)
        try:
            seed_fake(fake, args.items, args.images, args.thumb_delay_ms)
            app = run_app(args, fake)
        finally:
            fake.close()
        got = {"bare_median": bare["median"], "bare_p95": bare["p95"], "bare_pss": sum(sizes.values()) / 1024, **app}
        for k in keys:
            runs[k].append(got[k])
        print(f"run {run + 1}: bare median frame {bare['median']:.1f} ms, p95 {bare['p95']:.1f} ms, "
              f"PSS {got['bare_pss']:.1f} MiB; Drive list first screen ({app['first_rows_shown']} rows) "
              f"{app['first_rows_ms']:.1f} ms (in the document after {app['first_rows_dom_ms']:.1f}), scroll p95 "
              f"{app['scroll_p95']:.1f} ms ({app['scroll_rows']} rows); cards: {app['in_flight']} thumbnail "
              f"requests at most at once ({app['thumbs_shown']} shown); local first screen "
              f"({app['local_first_shown']} rows) {app['local_first_ms']:.1f} ms, scroll p95 {app['local_scroll_p95']:.1f} ms ({app['local_rows']} "
              f"rows; in the document after {app['local_first_dom_ms']:.1f}); PSS {app['pss_mib']:.1f} MiB "
              f"({app['pss_parts']})", flush=True)

    m = {k: statistics.median(v) for k, v in runs.items()}
    figures = [
        ("Drive list, answer to first rows painted / bare median frame", m["first_rows_ms"] / m["bare_median"],
         GOALS["first_rows"]),
        ("Drive list, scroll p95 / bare p95", m["scroll_p95"] / m["bare_p95"], GOALS["scroll"]),
        ("Card view, thumbnail requests at once (most of any run)", max(runs["in_flight"]), GOALS["in_flight"]),
        ("Local list, answer to first screen / bare median frame", m["local_first_ms"] / m["bare_median"],
         GOALS["local_first"]),
        ("Local list, scroll p95 / bare p95", m["local_scroll_p95"] / m["bare_p95"], GOALS["scroll"]),
        ("PSS after both scrolls / bare", m["pss_mib"] / m["bare_pss"], GOALS["memory"]),
    ]
    for name, value, goal in figures:
        print(f"{name}: {value:.2f} (goal <= {goal}: {'met' if value <= goal else 'NOT met'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
