#!/usr/bin/env python3
"""End-to-end checks of the real Zephlane app: the built executable is started with
`--automation` under Xvfb and a private D-Bus session, driven through WebKitWebDriver, and
checked from outside (X11 window properties, the SQLite file, a stand-in system browser,
a loopback web server, second launches, close requests, a tray host and the tray icon, and a
stand-in file manager window that drags files onto the app).

Run by CTest (`e2e.shell`) or by hand:
    python3 tests/e2e/shell_e2e.py --app build/zephlane --web-dist web/dist --artifacts /tmp/e2e
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import argparse
import base64
import contextlib
import hashlib
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402
import tray  # noqa: E402
from results import Results, check, check_equal  # noqa: E402
from webdriver import Driver, ScriptRejected, WebDriverError  # noqa: E402

TITLE = "Zephlane — Google Drive Ziror Transfer"
ORIGIN = "zephlane://localhost/"
POLICY_WITHOUT_SCRIPTS = (
    "default-src 'self'; img-src 'self' data: blob: https://*.googleusercontent.com; "
    "style-src 'self' 'unsafe-inline'; connect-src ipc: http://ipc.localhost https://updates.zephlane.app")

MOUNTED = ("return !!(window.__ZEPHLANE__ && document.getElementById('root') "
           "&& document.getElementById('root').childElementCount > 0)")


def default_settings(home):
    return {
        "downloadStreams": 8, "uploadChunkMb": 32, "maxConcurrentUploads": 8,
        "maxConcurrentDownloads": 6, "enableHttp3": False, "adaptiveChunking": True,
        "skipDuplicatesMd5": True, "verifyDownloadMd5": True, "speedLimitMbps": 0,
        "downloadDir": f"{home}/Downloads", "minimizeToTray": True, "notifyOnComplete": True,
        "keepAwake": True,
    }


# update_settings: what the page sends for a key, and what must come back (clamped).
SETTINGS_UPDATES = [
    ("downloadStreams", 0, 1),
    ("speedLimitMbps", 2.5, 2.5),
    ("uploadChunkMb", 1000, 256),
    ("maxConcurrentDownloads", 0, 1),
    ("notifyOnComplete", False, False),
    ("downloadDir", "/tmp/Tải về", "/tmp/Tải về"),
]

# Local storage the inline theme bootstrap reads, and the document state it must produce.
META_SCHEME = "document.querySelector('meta[name=\"color-scheme\"]').content"
THEME_BOOTSTRAP = [
    ("color-scheme", "light", META_SCHEME, "light"),
    ("color-scheme", "dark", META_SCHEME, "dark"),
    ("zephlane-surface-palette", "slate", "document.documentElement.getAttribute('data-palette')", "slate"),
]

# Files chosen for an <input type=file> through WebDriver: the input's attributes, and the
# files (name, text) set on it, one path per line.
FILE_INPUTS = [
    ("one file", {}, [("Báo cáo quý 3.txt", "Tổng dung lượng: 12 GB\n")]),
    ("several files", {"multiple": ""}, [("a.json", '{"k": 1}'), ("ghi chú.md", "# Đã xong\n")]),
]

# Drags from another client onto the window: where the pointer lets go, and the event
# types the page must see in order ("over" repeats while the pointer moves).
DRAG_SOURCE_AT = (1350, 100)  # right of the 1220-wide app window
DROP_AT = (600, 400)
DRAGS = [
    ("dropped on the window", DROP_AT, "dropped", "drop"),
    ("taken back off the window", None, "failed", "leave"),
]
DRAGGED_FILES = [("tệp một.txt", "1"), ("b c.bin", "2")]

# Stored settings rows that must stop start-up with the JSON error.
UNREADABLE_SETTINGS_ROWS = [
    ("text that is not JSON", "{not json"),
    ("record with a wrong type",
     lambda home: json.dumps({**default_settings(home), "downloadStreams": "eight"})),
]


START_FAILURE_TITLE = "Zephlane"  # the start-up failure's dialog

TRAY_CLASS = "main-tray"  # the status icon's name becomes its window's WM_CLASS
TRAY_TOOLTIP = "Zephlane — Sẵn sàng"
TRAY_MENU = ["Mở Zephlane", "Tạm dừng tất cả", "Tiếp tục tất cả", "Thoát hẳn Zephlane"]

# Tray menu items chosen with the keyboard: the window's state before, and what must follow.
# Hiding first shows that pausing or resuming does not open the window by mistake; quitting
# from a shown window shows the quit item overrides minimizeToTray.
SHOWN, STAYS_HIDDEN, ENDS = "window shown", "window stays hidden", "app ends with status 0"
TRAY_CHOICES = [
    ("Mở Zephlane", "hidden", SHOWN),
    ("Tạm dừng tất cả", "hidden", STAYS_HIDDEN),
    ("Tiếp tục tất cả", "hidden", STAYS_HIDDEN),
    ("Thoát hẳn Zephlane", "shown", ENDS),
]


def hash_source(data):
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


def expected_policy(inline_script, module_path, web_dist):
    """The policy for the page the app served: its inline script text as parsed, and the
    module script's bytes from the built page folder (None without one)."""
    if not web_dist:
        return None
    asset = os.path.join(web_dist, module_path.lstrip("/"))
    check(os.path.isfile(asset), f"{asset} is missing: the app embeds another build of the page "
          "than the one in --web-dist (rebuild the app)")
    with open(asset, "rb") as f:
        script = f.read()
    return (f"{POLICY_WITHOUT_SCRIPTS}; script-src 'self' {hash_source(script)} "
            f"{hash_source(inline_script.encode())}")


class DragSource:
    """The stand-in file manager window (tests/e2e/stand_ins/drag_source.cpp) offering `paths`
    as a drag. The pointer goes through XTEST like a user's: pressed on the source, moved in
    steps onto the app's window and released there, so the app's own GTK drop handlers see
    an ordinary drag from another client; nothing in the app exists for this test."""

    def __init__(self, binary, at, paths):
        self.at = at
        self.process = subprocess.Popen([binary, str(at[0]), str(at[1]), *paths], stdout=subprocess.PIPE,
                                        text=True)
        ready = self.process.stdout.readline().split()
        check(ready[:1] == ["READY"], f"drag source said {ready!r}")

    @staticmethod
    def _xdotool(*args):
        subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10, capture_output=True)

    def _glide(self, start, end, steps=16):
        for i in range(1, steps + 1):
            self._xdotool("mousemove", start[0] + (end[0] - start[0]) * i // steps,
                          start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)

    def _rest_on(self, target, seen_at, timeout=30):
        """Brings the pointer to rest on `target` once the app has seen it there. A source sends
        the pointer's position only on a move, and not while the app has yet to answer the one
        before, so a loaded app is left with an earlier position, which a drop would take: the
        pointer stirs, one pixel aside and back, each move once the app has seen the last."""
        aside = (target[0] + 1, target[1])
        deadline = time.monotonic() + timeout
        while not desktop.wait_until(lambda: seen_at(target), 2):
            if time.monotonic() > deadline:
                return False
            self._xdotool("mousemove", *aside)
            desktop.wait_until(lambda: seen_at(aside), 2)
            self._xdotool("mousemove", *target)
        return True

    def drag_to(self, target, seen_at=None, back_home=False, while_over=None):
        """`seen_at(point)` says the app has the paths (it asks for them on the first motion over
        it; they arrive asynchronously) and its last position of the drag is `point`: the pointer
        goes on only once the app has seen it at `target`. Where the page shows nothing of the
        drag, `while_over` waits for what it needs with the files held over the target."""
        grip = (self.at[0] + 40, self.at[1] + 40)
        self._xdotool("mousemove", *grip)
        time.sleep(0.1)
        self._xdotool("mousedown", 1)
        self._glide(grip, target)
        if seen_at:
            check(self._rest_on(target, seen_at), f"the app never saw the drag at {target}")
        if while_over:
            while_over()
        if back_home:
            self._glide(target, grip)
            time.sleep(0.3)
        self._xdotool("mouseup", 1)

    def wait_end(self, timeout=10):
        """"dropped" or "failed", as the source saw the drag end."""
        done = {}

        def read():
            done["line"] = self.process.stdout.readline()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        reader.join(timeout)
        words = done.get("line", "").split()
        check(words[:1] == ["END"], f"drag source said {words!r}")
        return words[1]

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


class Scenario:
    def __init__(self, args):
        self.app = os.path.abspath(args.app)
        self.web_dist = args.web_dist
        self.notifier = args.notifier
        self.drag_source = args.drag_source
        self.artifacts = os.path.abspath(args.artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        self.results = Results()
        self.sandbox = desktop.Sandbox()
        self.server = desktop.RecordingServer()
        self.driver = None
        self.session = None
        self.policy = None
        self.a11y = None
        self.app_pid = None

    # --- sessions ----------------------------------------------------------------------

    def start_session(self, driver=None, binary=None):
        if driver is None:
            if self.driver is None:
                self.driver = Driver(env=self.sandbox.env(),
                                     log_path=os.path.join(self.artifacts, "webdriver-and-app.log"))
            driver = self.driver
        self.session = driver.new_session(binary or self.app, ["--automation"])
        self.session.set_timeouts(script_ms=20000, page_load_ms=30000)
        self.session.wait_for(MOUNTED, timeout=30)

    def end_session(self, screenshot_name):
        session, self.session = self.session, None
        if session is None:
            return
        try:
            # The screenshot is the last painted frame; let the page paint first (a hidden
            # page gets no frames, hence the bound).
            session.execute("return await new Promise(r => { setTimeout(r, 1000);"
                            " requestAnimationFrame(() => requestAnimationFrame(r)); })")
            png = session.screenshot_png()
            with open(os.path.join(self.artifacts, screenshot_name), "wb") as f:
                f.write(png)
        except (WebDriverError, OSError) as e:  # an artifact, not a check
            print(f"     (no screenshot {screenshot_name}: {e})", flush=True)
        session.delete()

    def require_session(self):
        if self.session is None:
            raise AssertionError("no app session (start-up failed earlier)")
        return self.session

    def invoke(self, cmd, args=None):
        """The page's own command layer; answers the value or raises ScriptRejected."""
        return self.require_session().execute_async(
            "return await window.__ZEPHLANE__.invoke(arguments[0], arguments[1]);", cmd, args or {})

    def post_raw(self, text):
        """The bare message channel: the JSON text reply, unparsed."""
        return self.require_session().execute_async(
            "return await window.webkit.messageHandlers.zephlane.postMessage(arguments[0]);", text)

    def return_to_page(self):
        """Back to the app's page after a navigation that should not have left it."""
        with contextlib.suppress(Exception):
            if not self.session.url().startswith(ORIGIN):
                with contextlib.suppress(WebDriverError):
                    self.session.navigate(ORIGIN)
                self.session.wait_for(MOUNTED, timeout=20)

    def app_processes(self):
        return desktop.app_processes(self.app, self.sandbox.data)

    def wait_app_gone(self, timeout=20):
        if desktop.wait_until(lambda: not self.app_processes(), timeout):
            return True
        for pid in self.app_processes():
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        return False

    # --- groups ------------------------------------------------------------------------

    def run(self):
        r = self.results
        with r.case("launch", "app starts under WebDriver and the page mounts"):
            self.start_session()
        self.check_window()
        self.check_content_policy()
        with r.case("settings", "get_settings answers the defaults"):
            check_equal(self.invoke("get_settings"), default_settings(self.sandbox.home), "settings")
        self.check_bridge()
        self.check_clipboard()
        self.check_file_inputs()
        self.check_drops()
        self.check_notifications()
        self.check_navigation_guard()
        self.check_launch_environment()
        self.check_foreign_senders()
        saved = self.check_settings_update()
        self.check_second_launch()
        self.check_restart(saved)
        self.check_close_without_tray()
        self.check_close_and_tray()
        self.check_unreadable_settings()

    def check_window(self):
        r = self.results
        with r.case("window", "document title"):
            check_equal(self.require_session().title(), TITLE, "document title")
        window = None
        with r.case("window", "X11 window title"):
            self.require_session()
            window = desktop.find_window(TITLE)
        with r.case("window", "minimum size hint is 960x620"):
            check(window, "no X11 window")
            check_equal(desktop.size_hints(window).get("minimum"), (960, 620), "WM_NORMAL_HINTS minimum")
        with r.case("window", "initial inner size is about 1220x790"):
            w, h = self.require_session().execute("return [window.innerWidth, window.innerHeight]")
            check(abs(w - 1220) <= 8 and abs(h - 790) <= 8, f"inner size {w}x{h}")
        with r.case("window", "the window theme reaches the frame, never the page's colour scheme"):
            check(window, "no X11 window")
            dark_query = "return window.matchMedia('(prefers-color-scheme: dark)').matches"
            desktop_dark = self.require_session().execute(dark_query)
            # Following the system: GDK leaves the property empty, which the window manager reads as none.
            for theme, variants in (("dark", {'"dark"'}), ("light", {'"light"'}), (None, {None, "", '""'})):
                check_equal(self.invoke("shell:set_theme", {"theme": theme}), None, f"{theme}: answer")
                check(desktop.wait_until(lambda: desktop.window_property(window, "_GTK_THEME_VARIANT") in variants,
                                         5), f"{theme}: _GTK_THEME_VARIANT is "
                      f"{desktop.window_property(window, '_GTK_THEME_VARIANT')!r}")
                check_equal(self.session.execute(dark_query), desktop_dark, f"{theme}: prefers-color-scheme: dark")

    def check_content_policy(self):
        r = self.results
        s = self.session
        for key, value, probe, expected in THEME_BOOTSTRAP:
            with r.case("content policy", f"hashed inline bootstrap applies {key}={value}"):
                self.require_session()
                s.execute("localStorage.setItem(arguments[0], arguments[1])", key, value)
                s.refresh()
                s.wait_for(MOUNTED, timeout=20)
                check_equal(s.execute("return " + probe), expected, probe)
        with r.case("content policy", "an inline script without a hash is blocked"):
            self.require_session()
            violation = s.execute_async("""
                const seen = new Promise(resolve => document.addEventListener('securitypolicyviolation',
                    e => resolve({directive: e.violatedDirective, policy: e.originalPolicy}), {once: true}));
                const el = document.createElement('script');
                el.textContent = 'window.__unhashed = 1;';
                document.head.appendChild(el);
                const timeout = new Promise(resolve => setTimeout(() => resolve(null), 3000));
                const result = await Promise.race([seen, timeout]);
                return {ran: window.__unhashed !== undefined, violation: result};""")
            check(not violation["ran"], "the unhashed inline script ran")
            check(violation["violation"], "no securitypolicyviolation event")
            check(violation["violation"]["directive"].startswith("script-src"), f"violation {violation}")
            self.policy = violation["violation"]["policy"]
        with r.case("content policy", "policy text matches the built page"):
            policy = self.policy
            check(policy, "no policy seen")
            served = self.require_session().execute(
                "return {inline: document.querySelector('script:not([src])').textContent,"
                " module: new URL(document.querySelector('script[type=module]').src).pathname}")
            wanted = expected_policy(served["inline"], served["module"], self.web_dist)
            if wanted is None:
                shape = (re.escape(POLICY_WITHOUT_SCRIPTS) + r"; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}=' "
                         + re.escape(hash_source(served["inline"].encode())))
                check(re.fullmatch(shape, policy), f"policy {policy!r}")
            else:
                check_equal(policy, wanted, "Content-Security-Policy")
        # The restart check expects the stored scheme to be dark.
        with contextlib.suppress(Exception):
            s.execute("localStorage.setItem('color-scheme', 'dark');"
                      " localStorage.removeItem('zephlane-surface-palette')")

    def check_bridge(self):
        r = self.results
        refused = [
            ("unknown back-end command", "nope_nope", {}, "Command nope_nope not found"),
            ("shell operation outside the table", "shell:read_file", {"path": "/etc/passwd"}, "not allowed"),
            ("shell operation with a granted prefix", "shell:app_version_all", {}, "not allowed"),
            ("open_url with file:", "shell:open_url", {"url": "file:///etc/passwd"}, None),
            ("open_url with javascript:", "shell:open_url", {"url": "javascript:alert(1)"}, None),
            ("open_url with a bare path", "shell:open_url", {"url": "/usr/bin/xterm"}, None),
        ]
        for name, cmd, args, text in refused:
            with r.case("bridge", f"refused: {name}"):
                try:
                    value = self.invoke(cmd, args)
                except ScriptRejected as e:
                    if text is not None and text.startswith("Command "):
                        check_equal(str(e), text, "error text")
                    elif text is not None:
                        check(text in str(e), f"error text {str(e)!r} lacks {text!r}")
                    else:
                        check(str(e), "empty error text")
                else:
                    raise AssertionError(f"answered {value!r}")
        with r.case("bridge", "granted: app_version"):
            check_equal(self.invoke("shell:app_version"), "0.2.1", "version")
        url = "https://example.org/zephlane-e2e?q=1"
        with r.case("bridge", "granted: open_url hands https to the system browser"):
            check_equal(self.invoke("shell:open_url", {"url": url}), None, "reply")
            check(desktop.wait_until(lambda: url in self.sandbox.read_opened_urls(), 10),
                  f"browser saw {self.sandbox.read_opened_urls()}")
        with r.case("bridge", "refused open_url addresses reached no handler"):
            check_equal(self.sandbox.read_opened_urls(), [url], "addresses handed to GIO")
        with r.case("bridge", "wire format: reply is JSON text"):
            check_equal(json.loads(self.post_raw('{"cmd":"shell:app_version","args":{}}')), {"ok": "0.2.1"},
                        "reply")
        for name, text in [("not JSON", "not json"), ("no cmd", '{"args":{}}'),
                           ("args not an object", '{"cmd":"get_settings","args":[1]}')]:
            with r.case("bridge", f"wire format: malformed message ({name}) answers an error"):
                reply = json.loads(self.post_raw(text))
                check(isinstance(reply, dict) and isinstance(reply.get("error"), str) and reply["error"],
                      f"reply {reply!r}")

    def check_clipboard(self):
        with self.results.case("window", "the page writes the clipboard after awaiting an answer"):
            text = "https://drive.example/file/d/zephlane-clipboard/view"
            # The command's answer arrives after the click's user gesture has run out.
            self.require_session().execute_async(
                "await window.__ZEPHLANE__.invoke('shell:app_version', {});"
                "await new Promise(r => setTimeout(r, 1200));"
                "await navigator.clipboard.writeText(arguments[0]);", text)
            read = lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                          text=True, timeout=5).stdout
            check(desktop.wait_until(lambda: read() == text, 5), f"clipboard holds {read()!r}")

    def check_file_inputs(self):
        # WebKit hands a file chooser of a page under automation to the driver (the GTK
        # chooser itself never opens then), so this covers everything from the chosen paths
        # on: the input's files, their names and the page reading their bytes.
        for name, attributes, files in FILE_INPUTS:
            with self.results.case("file input", f"{name}: chosen files reach the page"):
                s = self.require_session()
                folder = os.path.join(self.sandbox.home, "chosen", name.replace(" ", "-"))
                os.makedirs(folder, exist_ok=True)
                paths = []
                for file_name, text in files:
                    paths.append(os.path.join(folder, file_name))
                    with open(paths[-1], "w", encoding="utf-8") as f:
                        f.write(text)
                s.execute("""
                    document.getElementById('e2e-file')?.remove();
                    const input = document.createElement('input');
                    input.type = 'file';
                    input.id = 'e2e-file';
                    for (const [k, v] of Object.entries(arguments[0])) input.setAttribute(k, v);
                    window.__e2eChanged = null;
                    input.addEventListener('change', () => { window.__e2eChanged = input.files.length; });
                    document.body.appendChild(input);""", attributes)
                s.find("#e2e-file").send_keys("\n".join(paths))
                read = s.execute_async("""
                    const input = document.getElementById('e2e-file');
                    const files = await Promise.all([...input.files].map(f => new Promise((resolve, reject) => {
                        const reader = new FileReader();
                        reader.onload = () => resolve([f.name, reader.result]);
                        reader.onerror = () => reject(reader.error);
                        reader.readAsText(f);
                    })));
                    input.remove();
                    return {files, changed: window.__e2eChanged};""")
                check_equal([tuple(f) for f in read["files"]], files, "files read by the page")
                check_equal(read["changed"], len(files), "files when the change event fired")

    def check_drops(self):
        r = self.results
        folder = os.path.join(self.sandbox.home, "dragged")
        os.makedirs(folder, exist_ok=True)
        paths = []
        for file_name, text in DRAGGED_FILES:
            paths.append(os.path.join(folder, file_name))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write(text)
        for name, drop_at, source_end, last in DRAGS:
            with r.case("file drop", f"a drag of two files from another window, {name}"):
                s = self.require_session()
                check(self.drag_source, "no --drag-source given")
                s.execute_async("""
                    window.__e2eUnlisten?.();
                    window.__e2eDrags = [];
                    window.__e2eUnlisten = await window.__ZEPHLANE__.listen('shell:drag-drop',
                        e => window.__e2eDrags.push(e.payload));""")
                window = desktop.find_window(TITLE)
                origin = desktop.window_origin(window)
                seen_at = lambda point: s.execute(
                    "const d = window.__e2eDrags; const e = d[d.length - 1];"
                    "return !!e && ['enter', 'over'].includes(e.type)"
                    " && e.position.x === arguments[0] && e.position.y === arguments[1];",
                    point[0] - origin[0], point[1] - origin[1])
                source = DragSource(self.drag_source, DRAG_SOURCE_AT, paths)
                try:
                    source.drag_to(drop_at or DROP_AT, seen_at, back_home=not drop_at)
                    check_equal(source.wait_end(), source_end, "drag source's outcome")
                finally:
                    source.close()
                drags = s.wait_for("const d = window.__e2eDrags;"
                                   f"return d.length && d[d.length - 1].type === '{last}' && d;", timeout=10)
                s.execute("window.__e2eUnlisten?.(); window.__e2eUnlisten = null;")
                types = [d["type"] for d in drags]
                check(types[0] == "enter" and types[-1] == last and set(types[1:-1]) <= {"over"},
                      f"event types {types}")
                for d in drags:
                    check_equal(d["paths"], paths, f"{d['type']}: paths")
                if drop_at:
                    check_equal(drags[-1]["position"], {"x": drop_at[0] - origin[0], "y": drop_at[1] - origin[1]},
                                "drop position in the view")

    def check_notifications(self):
        with self.results.case("window", "the page's notification reaches a notification service slow to answer"):
            check(self.notifier, "no --notifier given")
            shown = os.path.join(self.sandbox.root, "notifications.jsonl")
            # A daemon still starting holds its first answer: the web view's own sender gave up
            # after 20 ms, and for the rest of the process.
            service = subprocess.Popen([self.notifier, shown, "300"], stdout=subprocess.PIPE, text=True)
            try:
                check_equal(service.stdout.readline().strip(), "READY", "stand-in service")
                # Granted up front to our own page: no prompt is needed before the first one.
                permission = self.require_session().execute_async(
                    "const p = Notification.permission;"
                    "if (p === 'granted') new Notification('Zephlane', {body: 'Hàng đợi đã xong'});"
                    "return p;")
                check_equal(permission, "granted", "permission")

                def read():
                    with contextlib.suppress(FileNotFoundError):
                        with open(shown) as f:
                            return [json.loads(line) for line in f]
                    return []
                check(desktop.wait_until(lambda: read(), 10), "no notification reached the service")
                check_equal((read()[0]["summary"], read()[0]["body"]), ("Zephlane", "Hàng đợi đã xong"),
                            "notification")
            finally:
                service.terminate()
                service.wait(timeout=10)

    def check_navigation_guard(self):
        r = self.results
        s = self.session
        targets = [
            ("http page on loopback", self.server.url + "/elsewhere.html", True),
            ("data: document", "data:text/html,<title>elsewhere</title>", False),
            ("file: document", "file:///etc/hostname", False),
            ("another host of our scheme", "zephlane://otherhost/index.html", False),
        ]
        # A refused navigation never loads, so WebDriver waits out the page-load timeout.
        with contextlib.suppress(Exception):
            s.set_timeouts(page_load_ms=2000)
        for name, url, to_browser in targets:
            with r.case("navigation guard", f"refuses {name}"):
                self.require_session()
                try:
                    with contextlib.suppress(WebDriverError):
                        s.navigate(url, timeout=30)
                    current = s.url()
                    check(current.startswith(ORIGIN), f"now at {current}")
                    check_equal(self.invoke("shell:app_version"), "0.2.1", "bridge after the refusal")
                    if to_browser:
                        check(desktop.wait_until(lambda: url in self.sandbox.read_opened_urls(), 10),
                              f"system browser saw {self.sandbox.read_opened_urls()}")
                finally:
                    self.return_to_page()
        with contextlib.suppress(Exception):
            s.set_timeouts(page_load_ms=30000)
        with r.case("navigation guard", "no request reached the other origin"):
            self.require_session()
            check_equal(self.server.requests, [], "requests to the loopback server")

    def check_launch_environment(self):
        """The rendering switches the app sets for itself (no GPU render node under Xvfb) stay out
        of the programs it starts: a browser started from it often stays the person's browser.
        Values the user set reach it as they were."""
        r = self.results
        with r.case("launched programs", "the browser starts without the app's own rendering switches"):
            env = self.sandbox.read_opened_env()
            check(env is not None, "the browser stand-in never started")
            for name in ("GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"):
                check_equal(env.get(name), self.sandbox.env().get(name), name)

    def check_foreign_senders(self):
        """Frames other than the app's own top frame (another origin, a sandboxed one, one whose
        load was refused) each have the message handler, and every command and shell operation
        they send through it is refused: nothing is written or opened. A second window never
        opens."""
        r = self.results
        s = self.require_session()
        home = self.sandbox.home
        written_dir = "/tmp/zephlane-e2e-foreign-sender"
        opened_url = "https://example.org/zephlane-e2e-foreign-sender"
        attempts = [
            ("update_settings", {"settings": {**default_settings(home), "downloadDir": written_dir}}),
            ("save_oauth_config", {"clientId": "foreign-id", "clientSecret": "foreign-secret"}),
            ("shell:open_url", {"url": opened_url}),
            ("shell:app_version", {}),
            ("get_settings", {}),
        ]
        frames = [
            ("sandboxed frame of an opaque origin", {"sandbox": "allow-scripts"}),
            ("frame of a loopback http page", {"src": self.server.url + "/framed.html"}),
            ("frame of a data: document", {"src": "data:text/html,<title>framed</title>"}),
            ("frame of a file: document", {"src": "file:///etc/hostname"}),
            ("frame of another host of our scheme", {"src": "zephlane://otherhost/index.html"}),
            ("frame of the app's own page", {"src": ORIGIN}),
        ]
        send = "return await window.webkit.messageHandlers.zephlane.postMessage(arguments[0]);"
        refusal = {"error": "only the app's own page may call the app"}
        settings_before = self.invoke("get_settings")
        auth_before = self.invoke("get_auth_status")
        for name, attributes in frames:
            s.execute("const f = document.createElement('iframe'); f.id = 'foreign-sender';"
                      " for (const [k, v] of Object.entries(arguments[0])) f.setAttribute(k, v);"
                      " document.body.appendChild(f);", attributes)
            time.sleep(1)  # a load that was let through would have begun by now
            try:
                s.switch_to_frame(s.find("#foreign-sender"))
            except WebDriverError as e:
                # A refused load can leave the element without a document: nothing to send from.
                with r.case("foreign senders", f"{name}: no document to send from"):
                    check(e.code == "no such frame", f"switching into it: {e}")
                s.execute("document.getElementById('foreign-sender').remove()")
                continue
            try:
                for cmd, args in attempts:
                    with r.case("foreign senders", f"{name}: {cmd} refused"):
                        reply = s.execute_async(send, json.dumps({"cmd": cmd, "args": args}))
                        check_equal(json.loads(reply), refusal, "reply")
            finally:
                s.switch_to_frame(None)
                s.execute("document.getElementById('foreign-sender').remove()")
        with r.case("foreign senders", "the top frame's bare handler, past its stamp, is refused"):
            reply = s.execute_async("const h = window.webkit.messageHandlers.zephlane;"
                                    " return await Object.getPrototypeOf(h).postMessage.call(h, arguments[0]);",
                                    json.dumps({"cmd": "get_settings", "args": {}}))
            check_equal(json.loads(reply), refusal, "reply")
        for url in [self.server.url + "/opened.html", "data:text/html,<title>opened</title>"]:
            with r.case("foreign senders", f"window.open({url[:30]}...) opens no second view"):
                check_equal(s.execute("return window.open(arguments[0]) === null;", url), True, "window.open")
                check_equal(len(s.window_handles()), 1, "window handles")
        with r.case("foreign senders", "nothing was written, opened or fetched"):
            check_equal(self.invoke("get_settings"), settings_before, "settings")
            check_equal(self.invoke("get_auth_status"), auth_before, "sign-in status and client")
            check(opened_url not in self.sandbox.read_opened_urls(), "the system browser got the address")
            check_equal(self.server.requests, [], "requests to the loopback server")

    def check_settings_update(self):
        r = self.results
        saved = None
        with r.case("settings", "update_settings answers the sanitised record"):
            sent = default_settings(self.sandbox.home)
            sent.update({key: value for key, value, _ in SETTINGS_UPDATES})
            answered = self.invoke("update_settings", {"settings": sent})
            wanted = default_settings(self.sandbox.home)
            wanted.update({key: value for key, _, value in SETTINGS_UPDATES})
            check_equal(answered, wanted, "answer")
            saved = answered
        with r.case("settings", "get_settings answers the saved record"):
            check(saved, "nothing saved")
            check_equal(self.invoke("get_settings"), saved, "settings")
        with r.case("settings", "the SQLite row holds the saved record"):
            check(saved, "nothing saved")
            db = sqlite3.connect(f"file:{self.sandbox.database}?mode=ro", uri=True)
            try:
                row = db.execute("SELECT value FROM kv_store WHERE key = 'app_settings'").fetchone()
            finally:
                db.close()
            check(row, "no app_settings row")
            check_equal(json.loads(row[0]), saved, "stored row")
        return saved

    def check_second_launch(self):
        r = self.results
        with r.case("single instance", "a second launch shows the first window and exits 0"):
            self.require_session()
            window = desktop.find_window(TITLE)
            desktop.unmap_window(window)
            check(desktop.wait_until(lambda: desktop.map_state(window) == "IsUnMapped", 10),
                  "window stayed mapped")
            second = desktop.run_bounded([self.app], self.sandbox.env(), timeout=20)
            check_equal(second.returncode, 0, f"second launch exit status (stderr: {second.stderr[-500:]})")
            check(desktop.wait_until(lambda: desktop.map_state(window) == "IsViewable", 10),
                  f"window map state {desktop.map_state(window)}")
        with r.case("single instance", "the first instance still answers"):
            check_equal(self.invoke("shell:app_version"), "0.2.1", "version")
            check_equal(len(self.app_processes()), 1, "app processes")

    def check_restart(self, saved):
        r = self.results
        with r.case("restart", "ending the session ends the app"):
            self.require_session()
            self.end_session("first-launch.png")
            check(self.wait_app_gone(), "app still running after the session ended")
        with r.case("restart", "app starts again with the same data folder"):
            self.start_session()
        with r.case("restart", "saved settings survive"):
            check(saved, "nothing saved")
            check_equal(self.invoke("get_settings"), saved, "settings")
        with r.case("restart", "local storage survives"):
            s = self.require_session()
            check_equal(s.execute("return localStorage.getItem('color-scheme')"), "dark", "color-scheme")
            check_equal(s.execute(f"return {META_SCHEME}"), "dark", "meta color-scheme")
        with contextlib.suppress(Exception):
            self.end_session("after-restart.png")
        self.wait_app_gone()

    def check_close_without_tray(self):
        """Where no tray shows the icon (stock GNOME, Wayland), a hidden or minimised window would
        leave nothing to bring it back or to quit from: closing quits, as with minimizeToTray off."""
        r = self.results
        launcher = self.sandbox.status_recording_launcher(self.app)
        try:
            with r.case("close without a tray", "minimizeToTray on: a close request ends the app with status 0"):
                check(not desktop.selection_owner(tray.TrayHost.SELECTION), "a tray host runs")
                self.start_session(binary=launcher)
                check_equal(self.invoke("get_settings")["minimizeToTray"], True, "minimizeToTray")
                desktop.send_close_request(desktop.find_window(TITLE))
                self.expect_exit_status(0)
        finally:
            self.end_dead_session()
            self.wait_app_gone()

    def check_close_and_tray(self):
        r = self.results
        host = driver = None
        # Accessibility on, so the tray's labels can be read; the exit status is recorded
        # because WebKitWebDriver, not this script, is the app's parent.
        env = self.sandbox.env()
        env.pop("NO_AT_BRIDGE")
        launcher = self.sandbox.status_recording_launcher(self.app)
        try:
            with r.case("tray", "a tray host runs in the display"):
                host = tray.TrayHost(os.path.join(self.artifacts, "tray-host.log"))
            with r.case("close to tray", "app starts with minimizeToTray on"):
                driver = Driver(env=env, log_path=os.path.join(self.artifacts, "webdriver-and-app-tray.log"))
                self.start_session(driver, launcher)
                check_equal(self.invoke("get_settings")["minimizeToTray"], True, "minimizeToTray")
            window = self.close_to_tray_cases()
            self.tray_cases(window, host)
            with r.case("close to tray", "minimizeToTray off: a close request ends the app with status 0"):
                self.end_dead_session()
                check(self.wait_app_gone(timeout=5), "the app of the tray cases was still running")
                self.sandbox.clear_exit_status()
                self.start_session(driver, launcher)
                settings = dict(self.invoke("get_settings"), minimizeToTray=False)
                check_equal(self.invoke("update_settings", {"settings": settings})["minimizeToTray"], False,
                            "saved minimizeToTray")
                desktop.send_close_request(desktop.find_window(TITLE))
                self.expect_exit_status(0)
        finally:
            self.end_dead_session()
            if driver:
                driver.stop()
            self.wait_app_gone(timeout=5)
            if host:
                host.stop()

    def close_to_tray_cases(self):
        r = self.results
        window = None
        with r.case("close to tray", "a close request hides the window"):
            self.require_session()
            window = desktop.find_window(TITLE)
            tray.find_icon(TRAY_CLASS)  # hidden only once the tray shows the icon to bring it back
            self.hide_by_close_request(window)
        with r.case("close to tray", "the hidden app keeps running and answering"):
            check_equal(self.invoke("shell:app_version"), "0.2.1", "version")
            check_equal(len(self.app_processes()), 1, "app processes")
            check_equal(self.sandbox.read_exit_status(), None, "exit status")
        with r.case("close to tray", "the hidden window's page reads itself hidden, so its silent refreshes stop"):
            hidden = lambda: self.require_session().execute("return document.hidden;")
            check_equal(hidden(), True, "document.hidden while in the tray")
        with r.case("close to tray", "a second launch shows the hidden window"):
            check(window and desktop.map_state(window) == "IsUnMapped", "window not hidden before")
            second = desktop.run_bounded([self.app], self.sandbox.env(), timeout=20)
            check_equal(second.returncode, 0, f"second launch exit status (stderr: {second.stderr[-500:]})")
            self.expect_map_state(window, "IsViewable")
            check(desktop.wait_until(lambda: self.require_session().execute("return document.hidden;") is False, 5),
                  "document.hidden stayed true after the window was shown")
        return window

    def tray_cases(self, window, host):
        r = self.results
        icon = bus = None
        with r.case("tray", "the icon docks in the tray host"):
            check(host and window, "no tray host or no app window")
            icon = tray.find_icon(TRAY_CLASS)
            self.a11y = tray.Accessibility()
            bus = self.a11y.of_embedded_window(icon)[0]
        with r.case("tray", "the tooltip reads the idle text"):
            check(icon, "no tray icon")
            check_equal(self.a11y.tooltip_of_embedded(icon), TRAY_TOOLTIP, "tooltip")
        with r.case("tray", "a left click shows the hidden window"):
            check(icon, "no tray icon")
            self.hide_by_close_request(window)
            tray.click(icon, 1)
            self.expect_map_state(window, "IsViewable")
        with r.case("tray", "a right click opens the menu with its four items"):
            check(icon, "no tray icon")
            self.open_tray_menu(icon)
            try:
                # The menu reaches the accessibility tree a little after its window maps.
                labels = None

                def labels_read():
                    nonlocal labels
                    labels = self.a11y.menu_items(bus)
                    return labels == TRAY_MENU

                desktop.wait_until(labels_read, 5)
                check_equal(labels, TRAY_MENU, "menu item labels")
            finally:
                tray.press_keys("Escape")
            self.expect_menu_closed()
            check_equal(desktop.map_state(window), "IsViewable", "window map state")
        for label, before, outcome in TRAY_CHOICES:
            with r.case("tray", f"choosing {label!r} with the window {before}: {outcome}"):
                check(icon, "no tray icon")
                self.close_menu_left_open()
                if before == "hidden":
                    self.hide_by_close_request(window)
                elif desktop.map_state(window) != "IsViewable":
                    tray.click(icon, 1)
                    self.expect_map_state(window, "IsViewable")
                check_equal(self.invoke("get_settings")["minimizeToTray"], True, "minimizeToTray")
                self.open_tray_menu(icon)
                # Home selects the first item whatever the pointer lit up.
                tray.press_keys("Home", *["Down"] * TRAY_MENU.index(label), "Return")
                if outcome == ENDS:
                    self.expect_exit_status(0)
                    continue
                self.expect_menu_closed()
                # A reply comes after the item's handler ran in the app's main loop.
                check_equal(self.invoke("shell:app_version"), "0.2.1", "version")
                self.expect_map_state(window, "IsViewable" if outcome == SHOWN else "IsUnMapped")

    def hide_by_close_request(self, window):
        desktop.send_close_request(window)
        self.expect_map_state(window, "IsUnMapped")

    def expect_map_state(self, window, wanted, timeout=10):
        check(desktop.wait_until(lambda: desktop.map_state(window) == wanted, timeout),
              f"window map state {desktop.map_state(window)}, expected {wanted}")

    def open_tray_menu(self, icon):
        pids = self.app_processes()
        check_equal(len(pids), 1, "app processes")
        self.app_pid = pids[0]
        tray.click(icon, 3)
        check(desktop.wait_until(lambda: tray.open_menus(self.app_pid), 10), "no menu window opened")

    def close_menu_left_open(self):
        # An open menu holds GTK's grab, under which the window ignores close requests.
        if self.app_pid and tray.open_menus(self.app_pid):
            tray.press_keys("Escape")
            self.expect_menu_closed()

    def expect_menu_closed(self):
        check(desktop.wait_until(lambda: not tray.open_menus(self.app_pid), 10), "the menu stayed open")

    def expect_exit_status(self, wanted, timeout=20):
        status = desktop.wait_until(lambda: self.sandbox.read_exit_status() is not None, timeout)
        check(status, f"app still running ({self.app_processes()})")
        check_equal(self.sandbox.read_exit_status(), wanted, "exit status")
        check(desktop.wait_until(lambda: not self.app_processes(), 5), "app processes left")
        check_equal(desktop.windows_titled(TITLE), [], "app windows left")

    def end_dead_session(self):
        """Forgets a session whose app has ended (the driver answers errors for it)."""
        session, self.session = self.session, None
        if session:
            with contextlib.suppress(Exception):
                session.delete()

    def check_unreadable_settings(self):
        """A stored settings row that cannot be read stops every start; the person who started
        the app reads why in an error dialog, and the app ends once it is closed."""
        r = self.results
        for index, (name, row) in enumerate(UNREADABLE_SETTINGS_ROWS, 1):
            with r.case("start-up failure", f"stored settings {name}: the error dialog, then exit"):
                sandbox = desktop.Sandbox()
                app = None
                try:
                    os.makedirs(sandbox.app_data_dir)
                    db = sqlite3.connect(sandbox.database)
                    db.execute("CREATE TABLE kv_store (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
                    db.execute("INSERT INTO kv_store VALUES ('app_settings', ?)",
                               (row(sandbox.home) if callable(row) else row,))
                    db.commit()
                    db.close()
                    # On the display's session bus, whose accessibility bus the dialog is read
                    # through; every other copy of the app has ended by now.
                    check_equal(desktop.windows_titled(TITLE), [], "app windows before the start")
                    env = sandbox.env()
                    env.pop("NO_AT_BRIDGE")
                    app = subprocess.Popen([self.app], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           text=True, start_new_session=True)
                    # The app's own hidden windows (its client leader, the tray's) bear the same
                    # name and exist first; the dialog is the one that is shown.
                    dialog = desktop.wait_until(
                        lambda: next((w for w in desktop.windows_titled(START_FAILURE_TITLE)
                                      if desktop.map_state(w) == "IsViewable"), None), 30)
                    check(dialog, "the dialog is not shown")
                    a11y = tray.Accessibility()
                    texts = desktop.wait_until(
                        lambda: [t for t in a11y.alert_texts() if t.startswith("Failed to setup app: ")], 10)
                    check(texts and texts[0].startswith("Failed to setup app: Lỗi JSON: "),
                          f"dialog texts: {a11y.alert_texts()!r}")
                    self.screenshot_window(dialog, f"start-failure-{index}.png")
                    check_equal(app.poll(), None, "exit status while the dialog shows")
                    subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog)], check=True, timeout=10)
                    subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
                    _, err = app.communicate(timeout=20)
                    check(app.returncode != 0, "exited 0")
                    check(texts[0] in err, f"stderr: {err[-800:]!r}")
                finally:
                    if app and app.poll() is None:
                        with contextlib.suppress(ProcessLookupError):
                            os.killpg(app.pid, signal.SIGKILL)
                        app.wait()
                    sandbox.close()

    def screenshot_window(self, window, name):
        """One native window as a PNG artifact, when ImageMagick's `convert` is at hand."""
        if shutil.which("convert"):
            subprocess.run(["convert", f"x:{window:#x}", os.path.join(self.artifacts, name)],
                           capture_output=True, timeout=20)

    def close(self):
        with contextlib.suppress(Exception):
            if self.session:
                self.session.delete()
        if self.driver:
            self.driver.stop()
        self.wait_app_gone(timeout=5)
        self.server.close()
        self.sandbox.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the zephlane executable")
    parser.add_argument("--web-dist", help="the built page (web/dist) the executable embeds")
    parser.add_argument("--notifier", help="the stand-in desktop notification service")
    parser.add_argument("--drag-source", help="the stand-in window that drags files (drag_source_stand_in)")
    parser.add_argument("--artifacts", default="e2e-artifacts", help="folder for screenshots and logs")
    args = parser.parse_args()
    desktop.run_inside_virtual_desktop()
    # A CTest timeout sends SIGTERM: unwind so the app, the driver and temp folders go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    scenario = Scenario(args)
    try:
        scenario.run()
    finally:
        scenario.close()
    r = scenario.results
    print(f"{r.passed} passed, {r.failed} failed", flush=True)
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
