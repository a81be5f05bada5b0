#!/usr/bin/env python3
"""The real Zephlane window started while Google cannot be reached, driven as a person drives it.
The app talks to the fake Google through a relay standing for the network: it first passes
everything (the person signs in, downloads a file and changes a setting), then refuses every
connection (offline, a name that does not resolve) or takes connections and never answers (a
captive portal, dropped packets). Each way the window must show the stored transfers, the
settings and the stored account, signed in, within the bound, and the account's name and quota
must fill in once the link carries Google's answers again.

Run by CTest (`e2e.start_without_google`) or by hand:
    python3 tests/e2e/start_without_google_e2e.py --app build/zephlane \
        --fake build/tests/fake_google_server
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import base64
import contextlib
import hashlib
import json
import os
import socket
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop  # noqa: E402
from fake_google import CLIENT_ID, CLIENT_SECRET, parse_args, run_against_fake, start_app, stop_app  # noqa: E402
from results import check, check_equal  # noqa: E402
from webdriver import Driver, free_port  # noqa: E402

# How soon after the app starts the window must be usable whatever the network does, measured
# from the start of the WebDriver session (which starts the app) to the moment both the stored
# transfer and the signed-in account card show. The aim is 2 s, and the time is printed with each
# case; the check allows a loaded machine more, and is still far below what waiting on Google
# took (11.8 s with connections refused, minutes with a server that never answers).
WINDOW_BOUND_S = 8.0
# Once the link carries answers again: a run cut short (15 s) or failed, a pause (10 s), a new run.
FILL_IN_TIMEOUT_S = 60
FILE_ID = "e2eOfflineFile00000000001"
FILE_NAME = "bao-cao-quy.bin"
EMAIL = "an@example.com"
NAME = "Nguyễn An"
QUOTA_TEXT = "1.0 GB / 15.0 GB (7%)"
GIB = 1024 ** 3


class Link:
    """A TCP relay between the app and the fake Google, standing for the network: "forward"
    passes bytes both ways, "refuse" has nothing listening on its port, "silent" takes each
    connection and never answers (what it holds stays held after a change of mode)."""

    def __init__(self, target_port):
        self.target = ("127.0.0.1", target_port)
        self.port = free_port()
        self.mode = "forward"
        self._lock = threading.Lock()
        self._listener = None
        self._sockets = []
        self._listen()

    @property
    def base(self):
        return f"https://127.0.0.1:{self.port}"

    def _listen(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", self.port))
        sock.listen(64)
        self._listener = sock
        threading.Thread(target=self._accept, args=(sock,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return  # the listener closed
            with self._lock:
                self._sockets.append(conn)
                silent = self.mode == "silent"
            if not silent:
                threading.Thread(target=self._forward, args=(conn,), daemon=True).start()

    def _forward(self, conn):
        try:
            upstream = socket.create_connection(self.target, timeout=10)
        except OSError:
            conn.close()
            return
        upstream.settimeout(None)
        with self._lock:
            self._sockets.append(upstream)

        def pump(source, sink):
            try:
                while data := source.recv(65536):
                    sink.sendall(data)
            except OSError:
                pass
            for sock in (source, sink):
                with contextlib.suppress(OSError):
                    sock.shutdown(socket.SHUT_RDWR)

        threading.Thread(target=pump, args=(upstream, conn), daemon=True).start()
        pump(conn, upstream)

    def set_mode(self, mode):
        with self._lock:
            self.mode = mode
            listener = self._listener if mode == "refuse" else None
            if listener:
                self._listener = None
        if listener:
            with contextlib.suppress(OSError):
                listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
            listener.close()
        elif mode != "refuse" and self._listener is None:
            self._listen()

    def close(self):
        self.set_mode("refuse")
        with self._lock:
            sockets, self._sockets = self._sockets, []
        for sock in sockets:
            with contextlib.suppress(OSError):
                sock.close()


class Scenario:
    def __init__(self, args, fake, results):
        self.app = os.path.abspath(args.app)
        self.fake = fake
        self.results = results
        self.artifacts = os.path.abspath(args.artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        self.link = Link(int(fake.base.rsplit(":", 1)[1]))
        self.sandbox = desktop.Sandbox(prefix="zephlane-offline-",
                                       browser=[sys.executable, os.path.join(HERE, "consent_browser.py")])
        base = self.link.base
        self.env = self.sandbox.env(
            SSL_CERT_FILE=fake.ca_file, ZEPHLANE_OAUTH_AUTH_URL=base + "/o/oauth2/v2/auth",
            ZEPHLANE_OAUTH_TOKEN_URL=base + "/token", ZEPHLANE_DRIVE_API_URL=base + "/drive/v3",
            ZEPHLANE_DRIVE_UPLOAD_URL=base + "/upload/drive/v3", ZEPHLANE_LOG="zephlane_lib=debug",
            GSETTINGS_BACKEND="memory", ZEPHLANE_E2E_CALLBACK_LOG=os.path.join(self.sandbox.root, "callbacks"))
        self.driver = Driver(env=self.env, log_path=os.path.join(self.artifacts, "webdriver-and-app.log"))
        self.session = None

    # --- the app ---------------------------------------------------------------------------

    def start(self):
        self.session = start_app(self.driver, self.app)

    def stop(self):
        session, self.session = self.session, None
        stop_app(session, self.app, self.sandbox)

    @property
    def s(self):
        if self.session is None:
            raise AssertionError("no app session (start-up failed earlier)")
        return self.session

    def wait(self, predicate, timeout, what):
        check(desktop.wait_until(predicate, timeout), f"timed out waiting for {what}")

    def wait_text(self, text, timeout=15):
        self.wait(lambda: text in self.s.page_text(), timeout, repr(text))

    def screenshot(self, name):
        self.s.execute_async("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));")
        with open(os.path.join(self.artifacts, name + ".png"), "wb") as f:
            f.write(self.s.screenshot_png())

    def rows(self):
        """(file name, status label) of each row of the transfers list, top to bottom."""
        return [tuple(r) for r in self.s.execute(
            "return Array.from(document.querySelectorAll('.transfer-row')).map(r => ["
            " r.querySelector('.filename').textContent, r.querySelector('.status-chip').textContent.trim()]);")]

    def account_card(self):
        """The name and e-mail lines of the signed-in account card; None while signed out."""
        lines = self.s.execute(
            "const t = document.querySelector('.sidebar-account-trigger');"
            "return t ? Array.from(t.querySelectorAll('.truncate'), e => e.textContent) : null;")
        return tuple(lines) if lines else None

    def quota(self):
        return self.s.execute("const q = document.querySelector('.sidebar-quota-text');"
                              "return q ? q.textContent : null;")

    def callbacks(self):
        with contextlib.suppress(FileNotFoundError):
            with open(os.path.join(self.sandbox.root, "callbacks")) as f:
                return f.read()
        return ""

    def open_settings(self):
        self.s.find_text("nav//button", "Cài đặt hệ thống").click()
        self.s.find_text("button", "Tốc độ & Truyền tải").click()

    # --- journeys --------------------------------------------------------------------------

    def run(self):
        r = self.results
        with r.case("first use", "with Google reachable: sign in, download a file, set a speed limit"):
            self.first_use()
        for mode, network in (("refuse", "connections refused"), ("silent", "connections never answered")):
            with r.case(network, f"within {WINDOW_BOUND_S:.0f} s the window shows the transfer and the "
                                 "account signed in"):
                self.link.set_mode(mode)
                self.start_cut_off()
            with r.case(network, "the stored account and settings are there too"):
                self.stored_account_and_settings()
                self.screenshot(f"without-google-{mode}")
            with r.case(network, "the name and quota fill in once Google answers again"):
                self.link.set_mode("forward")
                self.wait(lambda: self.account_card() == (NAME, EMAIL) and self.quota() == QUOTA_TEXT,
                          FILL_IN_TIMEOUT_S, f"the card to read {NAME}, {EMAIL}, {QUOTA_TEXT}")
                self.screenshot(f"google-back-{mode}")
            with contextlib.suppress(Exception):
                self.stop()

    def first_use(self):
        self.start()
        self.s.find(".signin-banner .btn-google").click()
        dialog = self.s.find("dialog[open]")
        client = os.path.join(self.sandbox.root, "client_secret_e2e.json")
        with open(client, "w") as f:
            json.dump({"installed": {"client_id": CLIENT_ID, "client_secret": CLIENT_SECRET,
                                     "redirect_uris": ["http://localhost"]}}, f)
        dialog.find('input[type="file"]').send_keys(client)
        self.wait_text("Đã nhập OAuth Credentials thành công!")
        self.fake.control("sign-in", {"about": {
            "user": {"displayName": NAME, "emailAddress": EMAIL},
            "storageQuota": {"limit": str(15 * GIB), "usage": str(GIB)}}})
        self.s.find("dialog[open] .btn-google").click()
        self.wait(lambda: not self.s.find_all("dialog[open]"), 60,
                  f"the dialog to close after sign-in (browser: {self.sandbox.read_opened_urls()}, "
                  f"callbacks: {self.callbacks()})")
        self.wait(lambda: self.account_card() == (NAME, EMAIL) and self.quota() == QUOTA_TEXT, 30,
                  "the signed-in account card")

        data = hashlib.sha256(FILE_ID.encode()).digest() * 4096
        self.fake.control("item", {"id": FILE_ID, "name": FILE_NAME, "mimeType": "application/octet-stream",
                                   "parents": ["root"], "size": len(data),
                                   "md5Checksum": hashlib.md5(data).hexdigest()})
        self.fake.control("seed", {"id": FILE_ID, "contentBase64": base64.b64encode(data).decode()})
        field = self.s.find('input[aria-label="Link hoặc ID Google Drive cần tải"]')
        field.send_keys(f"https://drive.google.com/file/d/{FILE_ID}/view")
        self.s.find(".link-submit-btn").click()
        self.wait(lambda: (FILE_NAME, "Hoàn tất") in self.rows(), 60, f"{FILE_NAME} to complete ({self.rows()})")

        self.open_settings()
        limit = self.s.find("#s-speed-limit")
        limit.clear()
        limit.send_keys("2.5")
        self.s.find_text("button", "Lưu cấu hình").click()
        self.wait_text("Đã lưu và áp dụng cấu hình Ziror!")
        self.s.find_text("nav//button", "Trang chủ").click()  # the next start opens the transfers again
        self.stop()

    def start_cut_off(self):
        began = time.monotonic()
        self.start()
        self.wait(lambda: (FILE_NAME, "Hoàn tất") in self.rows() and self.account_card() is not None,
                  30, "the stored transfer and the signed-in account card")
        elapsed = time.monotonic() - began
        print(f"     window ready {elapsed:.1f} s after the app started", flush=True)
        check(elapsed <= WINDOW_BOUND_S, f"the window took {elapsed:.1f} s")
        # Google cannot say who is signed in yet: the card says so in its own words.
        check_equal(self.account_card(), ("Google Account", "Đã kết nối"), "the account card")
        check_equal(self.quota(), None, "the quota")

    def stored_account_and_settings(self):
        self.s.find(".sidebar-account-trigger").click()
        self.s.find(f'.sidebar-switcher button[title="{EMAIL}"]')
        self.s.find(".sidebar-account-trigger").click()
        self.open_settings()
        check_equal(self.s.find("#s-speed-limit").prop("value"), "2.5", "the stored speed limit")
        self.s.find_text("nav//button", "Trang chủ").click()

    def close(self):
        with contextlib.suppress(Exception):
            if self.session:
                self.session.delete()
        self.driver.stop()
        self.link.close()
        self.sandbox.close()


def main():
    args = parse_args(__doc__, "e2e-artifacts/start-without-google")
    desktop.run_inside_virtual_desktop(os.path.join(HERE, "session-bus-without-services.conf"))
    return run_against_fake(args, "start without Google", lambda fake, results: Scenario(args, fake, results))


if __name__ == "__main__":
    sys.exit(main())
