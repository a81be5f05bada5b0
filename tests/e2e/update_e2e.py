#!/usr/bin/env python3
"""End-to-end self-update of the real Zephlane app. A test build (version 0.2.1, the test's own
release key, the update host on a local port) runs from a folder of its own; the fake server
there serves a manifest for 0.3.0 and its package, a gzip of a second test build signed with
minisign. A person sees the pill, the dialog with its notes and the banner. The first package
holds the new build patched to need a library this machine lacks, as a build made on a newer
system would: installing it is refused with the reason, and the installed program stays as it
was. Once the good package is published, a manual check offers it again, the person clicks
"Cập nhật & Khởi động lại", sees the download's progress, and the app comes back as 0.3.0 from
the same file, which now holds the new build.

Run by CTest (`e2e.update`) or by hand:
    python3 tests/e2e/update_e2e.py --app build/zephlane_update_from --next build/zephlane_update_to \\
        --key-dir build/e2e-update-key --port 47231 --fake build/tests/fake_google_server
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import base64
import contextlib
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop  # noqa: E402
from fake_google import app_env, end_app, run_against_fake, start_app  # noqa: E402
from results import check, check_equal  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402

NOTES = "feat(engine): tải nhiều luồng nhanh hơn\n- sửa lỗi tiếp tục tải lên"
PACKAGE_PATH = "/releases/zephlane-0.3.0.gz"
ABSENT_LIBRARY = "libzephlane-absent.so.1"


def sign(key_dir, path):
    """The base64 of the whole .minisig file of `path`, by the test release key."""
    subprocess.run(["minisign", "-S", "-s", os.path.join(key_dir, "test.key"), "-m", path,
                    "-t", "zephlane 0.3.0"], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


class Scenario:
    def __init__(self, args, fake, results):
        self.args, self.fake, self.results = args, fake, results
        self.artifacts = os.path.abspath(args.artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        self.sandbox = desktop.Sandbox(prefix="zephlane-update-")
        # The installed app: a copy the update may replace, in a folder of its own.
        self.bin = os.path.join(self.sandbox.root, "bin")
        os.makedirs(self.bin)
        self.app = os.path.join(self.bin, "zephlane")
        shutil.copy2(args.app, self.app)
        self.env = app_env(self.sandbox, fake)
        self.log = os.path.join(self.artifacts, "webdriver-and-app.log")
        self.driver = Driver(env=self.env, log_path=self.log)
        self.session = None

    def unloadable_build(self):
        """The new build, validly signed later, needing a shared library this machine lacks."""
        path = os.path.join(self.sandbox.root, "zephlane-0.3.0-unloadable")
        shutil.copy2(self.args.next, path)
        subprocess.run(["patchelf", "--add-needed", ABSENT_LIBRARY, path], check=True)
        return path

    def publish(self, build):
        package = os.path.join(self.sandbox.root, "zephlane-0.3.0.gz")
        with open(build, "rb") as source, gzip.open(package, "wb", compresslevel=1) as target:
            shutil.copyfileobj(source, target)
        # Written as a release tag: the window and the probe both take it as 0.3.0.
        manifest = {"version": "v0.3.0", "notes": NOTES, "pub_date": "2026-12-10T09:30:00Z",
                    "platforms": {"linux-x86_64": {"url": self.fake.base + PACKAGE_PATH,
                                                   "signature": sign(self.args.key_dir, package)}}}
        with open(package, "rb") as f:
            self.fake.control("static", {"path": PACKAGE_PATH, "contentBase64": base64.b64encode(f.read()).decode(),
                                         "contentType": "application/gzip"})
        self.fake.control("static", {"path": "/updates/latest.json",
                                     "contentBase64": base64.b64encode(json.dumps(manifest).encode()).decode(),
                                     "contentType": "application/json"})

    def screenshot(self, name):
        with contextlib.suppress(Exception):
            with open(os.path.join(self.artifacts, name), "wb") as f:
                f.write(self.session.screenshot_png())

    def text(self, css):
        return self.session.execute("const e = document.querySelector(arguments[0]); return e ? e.innerText : null;",
                                    css)

    def installed_as_it_was(self):
        """The installed program is the old build, byte for byte, with nothing beside it."""
        with open(self.app, "rb") as a, open(self.args.app, "rb") as b:
            check(a.read() == b.read(), "the installed program is unchanged")
        check_equal(sorted(os.listdir(self.bin)), ["zephlane"], "the install folder")

    def app_ready_versions(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return re.findall(r'app ready.*?version[=:" ]+"?([0-9][0-9A-Za-z.+-]*)', f.read())

    def run(self):
        r, tag = self.results, "update"
        with r.case(tag, "the probe flag prints the version alone, with no display and no data folder"):
            home = os.path.join(self.sandbox.root, "probe-home")
            os.makedirs(home)
            done = subprocess.run([self.app, "--version"], env={"HOME": home}, cwd=home, capture_output=True,
                                  timeout=60)
            check_equal((done.returncode, done.stdout), (0, b"0.2.1\n"), "exit status and output")
            check_equal(os.listdir(home), [], "what the probe left in its home")

        with r.case(tag, "the automatic check shows the new version in the pill and the dialog"):
            self.publish(self.unloadable_build())
            self.session = start_app(self.driver, self.app)
            self.session.set_window_size(1220, 790)
            pill = self.session.find(".topbar-update-pill", timeout=20)
            check_equal(pill.text.strip(), "Bản mới v0.3.0", "pill")
            self.session.wait_for("return !!document.querySelector('dialog.update-dialog[open]')", timeout=10)
            dialog = self.text("dialog.update-dialog")
            check("Có bản cập nhật Zephlane mới" in dialog, f"dialog title: {dialog!r}")
            check("v0.2.1" in dialog and "v0.3.0" in dialog, f"version pills: {dialog!r}")
            notes = self.session.execute(
                "return [...document.querySelectorAll('dialog.update-dialog li')].map(li => li.innerText.trim());")
            check_equal(notes, ["Tải nhiều luồng nhanh hơn", "Sửa lỗi tiếp tục tải lên"], "notes")
            self.screenshot("update-dialog.png")

        with r.case(tag, "put off, the dialog leaves the banner"):
            self.session.find_text("dialog[contains(@class, 'update-dialog')]//button", "Để sau").click()
            self.session.wait_for("return !document.querySelector('dialog.update-dialog[open]')", timeout=5)
            banner = self.session.find("section.update-banner", timeout=5).text
            check("Có phiên bản Zephlane mới: v0.3.0" in banner, f"banner: {banner!r}")
            check("Tải nhiều luồng nhanh hơn • Sửa lỗi tiếp tục tải lên" in banner, f"banner notes: {banner!r}")
            self.screenshot("update-banner.png")

        with r.case(tag, "a release that cannot load here is refused, and the installed program stays"):
            old_pid = desktop.app_processes(self.app, self.sandbox.data)
            self.session.find_text("section[contains(@class, 'update-banner')]//button", "Xem chi tiết").click()
            self.session.find_text("dialog[contains(@class, 'update-dialog')]//button",
                                   "Cập nhật & Khởi động lại").click()
            alert = self.session.find("dialog.update-dialog .error-banner", timeout=90).text
            check(alert.startswith("Không thể cập nhật tự động: Phiên bản mới không chạy được trên máy này "
                                   "(mã thoát 127)") and ABSENT_LIBRARY in alert, f"the refusal: {alert!r}")
            self.session.find_text("dialog[contains(@class, 'update-dialog')]//button", "Thử cập nhật lại")
            self.screenshot("update-refused.png")
            self.installed_as_it_was()
            check_equal(desktop.app_processes(self.app, self.sandbox.data), old_pid, "the app runs on")

        with r.case(tag, "installing shows the progress, and the app comes back as the new version"):
            self.publish(self.args.next)
            self.session.find_text("dialog[contains(@class, 'update-dialog')]//button", "Để sau").click()
            self.session.wait_for("return !document.querySelector('dialog.update-dialog[open]')", timeout=5)
            self.session.find_text("nav//button", "Cài đặt hệ thống").click()
            self.session.find_text("button", "Hệ thống & Cập nhật").click()
            self.session.find_text("button", "Kiểm tra cập nhật").click()
            self.session.wait_for("return !!document.querySelector('dialog.update-dialog[open]')", timeout=20)
            old_pid = desktop.app_processes(self.app, self.sandbox.data)
            self.session.execute(
                "window.__seen = []; new MutationObserver(() => { const p = document.querySelector("
                "'.topbar-update-pill'); if (p) window.__seen.push(p.innerText.trim()); })"
                ".observe(document.body, {subtree: true, childList: true, characterData: true});")
            self.session.find_text("dialog[contains(@class, 'update-dialog')]//button",
                                   "Cập nhật & Khởi động lại").click()
            seen = []
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                try:
                    seen = self.session.execute("return window.__seen;") or seen
                except (WebDriverError, OSError):
                    break  # the page went with the process image it belonged to
                time.sleep(0.05)
            check(any(s.startswith("Đang tải") for s in seen), f"download progress shown: {seen[:5]}…")
            check(any(re.fullmatch(r"Đang tải (\d+)%", s) and int(s.split()[2][:-1]) > 0 for s in seen),
                  "a percentage above 0")
            check(desktop.wait_until(lambda: self.app_ready_versions()[-1:] == ["0.3.0"], 60),
                  f"the relaunched app reports its version: {self.app_ready_versions()}")
            with open(self.app, "rb") as a, open(self.args.next, "rb") as b:
                check(a.read() == b.read(), "the executable's file holds the new build")
            check(os.access(self.app, os.X_OK), "the new file is executable")
            check(desktop.wait_until(lambda: not os.path.exists(self.app + ".previous"), 30),
                  "the replaced executable is removed once the new one has started")
            check_equal(desktop.app_processes(self.app, self.sandbox.data), old_pid, "the same process, relaunched")

    def close(self):
        end_app(self.session, self.driver, self.app, self.sandbox)
        self.sandbox.close()


def main():
    import argparse
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the test build to install, version 0.2.1")
    parser.add_argument("--next", required=True, help="the test build to publish, version 0.3.0")
    parser.add_argument("--key-dir", required=True, help="folder of test.key, the test release key")
    parser.add_argument("--port", required=True, help="the update host's port the test builds name")
    parser.add_argument("--fake", required=True, help="the fake_google_server executable")
    parser.add_argument("--artifacts", default="e2e-artifacts/update", help="folder for logs and screenshots")
    args = parser.parse_args()
    desktop.run_inside_virtual_desktop(os.path.join(HERE, "session-bus-without-services.conf"))
    return run_against_fake(args, "update", lambda fake, results: Scenario(args, fake, results),
                            ["--port", args.port])

if __name__ == "__main__":
    sys.exit(main())
