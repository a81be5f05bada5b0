#!/usr/bin/env python3
"""End-to-end journeys through the real Zephlane window against the fake Google server, driven as
a person drives it: clicks, typing and file choosing through WebKitWebDriver, reading what the
page shows. First start without an OAuth client, two accounts, the link card, row and bulk
controls, drops, settings and appearance across a restart, the settings' own choices, texts read
whole at the minimum size, the completion notification, the zip cards and sharing. Screenshots of each view, light and dark, at the default and the minimum window
size are kept as artifacts.

Run by CTest (`e2e.window`) or by hand:
    python3 tests/e2e/window_e2e.py --app build/zephlane --fake build/tests/fake_google_server \
        --notifier build/tests/e2e/notification_stand_in --file-manager build/tests/e2e/file_manager_stand_in \
        --drag-source build/tests/e2e/drag_source_stand_in
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import base64
import contextlib
import glob
import hashlib
import json
import os
import re
import sqlite3
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop  # noqa: E402
from fake_google import (CLIENT_ID, CLIENT_SECRET, app_env, end_app, run_window_journeys,  # noqa: E402
                         start_app)
from local_e2e import DriveReader  # noqa: E402
from native_dialog import NativeFileDialog  # noqa: E402
from results import check, check_equal  # noqa: E402
from shell_e2e import DragSource  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402

DEFAULT_SIZE = (1220, 790)
MINIMUM_SIZE = (960, 620)
MIB = 1024 * 1024
GIB = 1024 * MIB
DRAG_SOURCE_AT = (1350, 100)  # right of the app's window, which the X server puts at the top left
DROP_AT = (700, 450)
QUEUE_DONE = "Tất cả tác vụ truyền tải đã hoàn tất!"


def wait(predicate, timeout, what):
    """The predicate's first true value, or a failed check after `timeout` seconds."""
    value = desktop.wait_until(predicate, timeout)
    check(value, f"timed out waiting for {what}")
    return value


class StandIn:
    """A stand-in D-Bus service started on the session bus; `records()` reads its JSON lines."""

    def __init__(self, binary, path):
        self.path = path
        self.process = subprocess.Popen([binary, path], stdout=subprocess.PIPE, text=True)
        check_equal(self.process.stdout.readline().strip(), "READY", f"stand-in {os.path.basename(binary)}")

    def records(self):
        with contextlib.suppress(FileNotFoundError):
            with open(self.path) as f:
                return [json.loads(line) for line in f]
        return []

    def close(self):
        self.process.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(timeout=10)


class Scenario:
    def __init__(self, args, fake, results):
        self.app = os.path.abspath(args.app)
        self.fake = fake
        self.results = results
        self.artifacts = os.path.abspath(args.artifacts)
        self.shots = os.path.join(self.artifacts, "screenshots")
        os.makedirs(self.shots, exist_ok=True)
        self.sandbox = desktop.Sandbox(prefix="zephlane-window-",
                                       browser=[sys.executable, os.path.join(HERE, "consent_browser.py")])
        self.downloads = os.path.join(self.sandbox.home, "Downloads")
        self.env = app_env(self.sandbox, fake, ZEPHLANE_E2E_CALLBACK_LOG=os.path.join(self.sandbox.root, "callbacks"))
        self.notifications = StandIn(args.notifier, os.path.join(self.sandbox.root, "notifications.jsonl"))
        self.file_manager = StandIn(args.file_manager, os.path.join(self.sandbox.root, "revealed.jsonl"))
        self.driver = Driver(env=self.env, log_path=os.path.join(self.artifacts, "webdriver-and-app.log"))
        self.session = None
        self.drag_source = args.drag_source
        self.drive = DriveReader(fake)

    # --- the app ---------------------------------------------------------------------------

    def start(self):
        self.session = start_app(self.driver, self.app)
        self.session.set_window_size(*DEFAULT_SIZE)

    def stop(self):
        session, self.session = self.session, None
        if session:
            session.delete()
        wait(lambda: not desktop.app_processes(self.app, self.sandbox.data), 20, "the app to end")

    def restart(self):
        self.stop()
        self.start()

    @property
    def s(self):
        if self.session is None:
            raise AssertionError("no app session (start-up failed earlier)")
        return self.session

    def text(self):
        return self.s.page_text()

    def wait_text(self, text, timeout=15):
        wait(lambda: text in self.text(), timeout, repr(text))

    def click_label(self, label, timeout=10):
        """The button a person finds by its accessible name or tooltip."""
        self.s.find(f'button[aria-label="{label}"], button[title="{label}"]', timeout).click()

    def click_text(self, text, tag="button", timeout=10):
        self.s.find_text(tag, text, timeout).click()

    def select_tab(self, nav_text):
        self.s.find_text("nav//button", nav_text).click()

    def screenshot(self, name):
        # Two frames, so what the page last changed is painted before the picture is taken.
        self.s.execute_async("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));")
        with open(os.path.join(self.shots, name + ".png"), "wb") as f:
            f.write(self.s.screenshot_png())

    def toasts(self):
        return self.s.execute("return Array.from(document.querySelectorAll('[role=status], [role=alert]'))"
                              ".map(e => e.textContent);")

    def close_toasts(self):
        """Closes the toasts by their buttons, as a person clears the corner they cover."""
        def close_one():
            buttons = self.s.find_all('button[aria-label="Đóng thông báo"]')
            if buttons:
                with contextlib.suppress(WebDriverError):
                    buttons[0].click()
            return not buttons
        wait(close_one, 10, "the toasts to close")

    def rows(self):
        """(file name, status label) of each row of the transfers list, top to bottom."""
        return [tuple(r) for r in self.s.execute(
            "return Array.from(document.querySelectorAll('.transfer-row')).map(r => ["
            " r.querySelector('.filename').textContent, r.querySelector('.status-chip').textContent.trim()]);")]

    def row(self, file_name):
        names = [name for name, _ in self.rows()]
        if file_name not in names:
            raise AssertionError(f"no row for {file_name}: {self.rows()}")
        return self.s.find_all(".transfer-row")[names.index(file_name)]

    def click_in_row(self, file_name, label, timeout=10):
        """Clicks the row's button named `label`. The list re-renders under live events, so a
        row found a moment ago may be gone, or a toast may lie over the button for a while."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.row(file_name).find(f'button[aria-label="{label}"]').click()
                return
            except WebDriverError as e:
                if e.code not in ("stale element reference", "element click intercepted", "no such element") \
                        or time.monotonic() > deadline:
                    raise
            time.sleep(0.2)

    def row_status(self, file_name):
        return dict(self.rows()).get(file_name)

    def wait_row_status(self, file_name, label, timeout=60):
        wait(lambda: self.row_status(file_name) == label, timeout,
             f"{file_name} to show {label!r} (rows: {self.rows()})")

    # --- Drive content on the fake ---------------------------------------------------------

    def seed_file(self, file_id, name, size):
        data = hashlib.sha256(file_id.encode()).digest() * (size // 32 + 1)
        data = data[:size]
        self.fake.control("item", {"id": file_id, "name": name, "mimeType": "application/octet-stream",
                                   "parents": ["root"], "size": size,
                                   "md5Checksum": hashlib.md5(data).hexdigest()})
        self.fake.control("seed", {"id": file_id, "contentBase64": base64.b64encode(data).decode()})
        return data

    def downloaded(self, name):
        with open(os.path.join(self.downloads, name), "rb") as f:
            return f.read()

    # --- journeys --------------------------------------------------------------------------

    def run(self):
        r = self.results
        with r.case("start", "the window opens on the transfers tab, signed out"):
            self.start()
            self.wait_text("Đăng nhập tài khoản Google để bắt đầu tăng tốc Upload & Download")
            self.shoot_all("signed-out")
        with r.case("start", "drawn without a GPU, the cards' shadows carry no blur"):
            self.card_shadows()
        with r.case("start", "the text is drawn in the desktop's font, served to the page as web fonts"):
            self.desktop_font()
        with r.case("sign-in", "the OAuth dialog imports a client file"):
            self.import_oauth_client()
        with r.case("sign-in", "signing in shows the account and its quota in the sidebar"):
            self.sign_in_first()
        with r.case("sign-in", "a second account is added, switched to, and the first removed"):
            self.second_account()
        with r.case("links", "two links and a junk word queue two downloads"):
            self.two_links()
        with r.case("links", "only junk is refused"):
            self.only_junk()
        with r.case("links", "a link Drive refuses queues nothing"):
            self.refused_link()
        with r.case("links", "the rows complete and the files equal Drive's bytes"):
            self.links_complete()
        with r.case("controls", "a large download pauses and resumes from its row"):
            self.pause_resume()
        with r.case("controls", "the cancel-all dialog keeps or cancels"):
            self.cancel_all_dialog()
        with r.case("controls", "two failed rows are retried together"):
            self.retry_failed()
        with r.case("controls", "a completed file is revealed in the file manager"):
            self.reveal()
        with r.case("controls", "finished rows are cleared"):
            self.clear_finished()
        with r.case("drops", "two files dropped on the window upload into My Drive"):
            self.drops()
        with r.case("sharing", "sharing a completed upload puts its link on the clipboard"):
            self.share()
        with r.case("notifications", "the finished queue reaches the notification service"):
            self.notification_on()
        with r.case("settings", "edited settings survive a restart"):
            self.settings_saved()
        with r.case("appearance", "theme and colours survive a restart; dark keeps the system reading"):
            self.appearance()
        with r.case("settings", "the brand tab and the custom-colour mode chosen last as long as the page"):
            self.settings_choices_kept()
        with r.case("settings", "at the minimum size the bandwidth heading and a save error read whole"):
            self.texts_whole()
        with r.case("notifications", "with notifications off only the toast shows"):
            self.notification_off()
        with r.case("zip", "zip cards follow their jobs' events"):
            self.zip_cards()
        with r.case("screens", "every view, light and dark, at both sizes"):
            self.shoot_all("signed-in")

    def card_shadows(self):
        # The same test the shell makes: a DRM render node it may open, and no forced software GL.
        gpu = (not os.environ.get("LIBGL_ALWAYS_SOFTWARE")
               and any(os.access(p, os.R_OK | os.W_OK) for p in glob.glob("/dev/dri/renderD*")))
        drawing = self.s.execute("return document.documentElement.dataset.drawing || '';")
        check_equal(drawing, "" if gpu else "cpu", "the root's drawing mark")
        shadow = self.s.execute("return getComputedStyle(document.querySelector('.link-download-card')).boxShadow;")
        # Computed layers read "rgba(...) <x> <y> <blur> <spread>[ inset]".
        layers = re.findall(r"\) (-?[\d.]+px) (-?[\d.]+px) (-?[\d.]+px)", shadow)
        blurred = [layer for layer in layers if layer[2] != "0px"]
        check(len(layers) >= 2 and (gpu or not blurred), f"card shadow drawn {'with' if gpu else 'without'} blur: {shadow}")

    def desktop_font(self):
        # Xvfb's GTK names no font, so WebKit's sans-serif is fontconfig's: DejaVu Sans here, with
        # a file for each of the page's two faces. Both are drawn on the first screen.
        faces = self.s.execute(
            "return [...document.fonts].filter(f => f.family.replace(/[\"']/g, '') === 'Zephlane UI')"
            ".map(f => f.weight + ' ' + f.status).sort();")
        check_equal(faces, ["100 500 loaded", "600 900 loaded"], "the desktop font's faces")
        family = self.s.execute("return getComputedStyle(document.querySelector('.signin-banner strong')).fontFamily;")
        check(re.sub("[\"']", "", family).startswith("Zephlane UI"), f"the banner's heading font: {family}")

    def import_oauth_client(self):
        self.s.find(".signin-banner .btn-google").click()
        dialog = self.s.find("dialog[open]")
        check("Cấu hình Google OAuth" in dialog.text, f"dialog: {dialog.text[:120]}")
        self.screenshot("oauth-dialog")
        client = os.path.join(self.sandbox.root, "client_secret_e2e.json")
        with open(client, "w") as f:
            json.dump({"installed": {"client_id": CLIENT_ID, "client_secret": CLIENT_SECRET,
                                     "auth_uri": self.fake.base + "/o/oauth2/v2/auth",
                                     "token_uri": self.fake.base + "/token",
                                     "redirect_uris": ["http://localhost"]}}, f)
        dialog.find('input[type="file"]').send_keys(client)
        self.wait_text("Đã nhập OAuth Credentials thành công!")

    def sign_in_first(self):
        self.fake.control("sign-in", {"about": {
            "user": {"displayName": "Alice", "emailAddress": "a@example.com"},
            "storageQuota": {"limit": str(15 * GIB), "usage": str(GIB)}}})
        self.s.find("dialog[open] .btn-google").click()
        wait(lambda: not self.s.find_all("dialog[open]"), 60, "the dialog to close after sign-in")
        self.wait_text("a@example.com")
        self.wait_text("1.0 GB / 15.0 GB (7%)")

    def account_menu(self):
        self.click_label("Bấm để chuyển hoặc thêm tài khoản Google Drive")

    def second_account(self):
        self.fake.push_sign_in("b@example.com", "Bob")
        self.account_menu()
        self.click_text("Thêm tài khoản Google")
        self.wait_text("b@example.com")
        self.account_menu()
        self.s.find('button[title="a@example.com"]').click()
        self.wait_text("Đã chuyển sang a@example.com")
        self.account_menu()
        self.s.find('button[title="b@example.com"]').click()
        self.wait_text("Đã chuyển sang b@example.com")
        self.account_menu()
        self.click_label("Gỡ tài khoản a@example.com")
        self.wait_text("Đã gỡ tài khoản a@example.com")
        wait(lambda: not self.s.find_all('button[title="a@example.com"]'), 10, "a@ to leave the list")
        self.screenshot("account-switcher")
        self.account_menu()  # closes the list

    def link_input(self):
        return self.s.find('input[aria-label="Link hoặc ID Google Drive cần tải"]')

    def submit_links(self, text):
        field = self.link_input()
        field.clear()
        field.send_keys(text)
        self.s.find(".link-submit-btn").click()

    def two_links(self):
        self.files = {
            "alpha-report.bin": self.seed_file("e2eAlphaFile0000000000001", "alpha-report.bin", 3 * MIB + 17),
            "beta-notes.bin": self.seed_file("e2eBetaFile00000000000002", "beta-notes.bin", 700_123),
        }
        self.submit_links("https://drive.google.com/file/d/e2eAlphaFile0000000000001/view?usp=sharing "
                          "e2eBetaFile00000000000002, ổi")
        self.wait_text("Đã thêm 2 tệp vào hàng đợi tải xuống tốc độ cao.")
        wait(lambda: {"alpha-report.bin", "beta-notes.bin"} <= {n for n, _ in self.rows()}, 15, "two rows")
        check_equal(len(self.rows()), 2, "rows")

    def only_junk(self):
        self.submit_links("xin chào")
        self.wait_text("Không nhận diện được link hoặc ID Google Drive hợp lệ.")

    def refused_link(self):
        before = len(self.rows())
        self.submit_links("e2eMissingFile00000000404")
        self.wait_text("Không truy cập được link Google Drive (ID: e2eMissingFile00000000404).")
        check_equal(len(self.rows()), before, "rows after a refused link")

    def links_complete(self):
        for name, data in self.files.items():
            self.wait_row_status(name, "Hoàn tất")
            check(self.downloaded(name) == data, f"{name} on disk differs from Drive's bytes")
        self.screenshot("transfers-completed")

    def pause_resume(self):
        self.big = self.seed_file("e2eBigFile000000000000003", "big-video.bin", 48 * MIB)
        # The cap holds each ranged answer, and the file goes in up to 16 of them: at 256 KiB/s
        # the download lasts at least 12 s however fast the machine clicks.
        self.fake.control("bandwidth", {"bytesPerSecond": 256 * 1024})
        self.submit_links("e2eBigFile000000000000003")
        self.wait_row_status("big-video.bin", "Đang truyền", 30)
        self.click_in_row("big-video.bin", "Tạm dừng")
        self.wait_row_status("big-video.bin", "Tạm dừng", 15)
        self.screenshot("transfers-paused")
        self.click_in_row("big-video.bin", "Tiếp tục")
        self.wait_row_status("big-video.bin", "Đang truyền", 30)
        self.fake.control("bandwidth", {"bytesPerSecond": 0})
        self.wait_row_status("big-video.bin", "Hoàn tất", 90)
        check(self.downloaded("big-video.bin") == self.big, "the resumed file differs from Drive's bytes")

    def cancel_all_dialog(self):
        self.seed_file("e2eSlowFile00000000000004", "slow-archive.bin", 32 * MIB)
        # At least 32 s even in 16 ranges, so "keep" finds the download still running.
        self.fake.control("bandwidth", {"bytesPerSecond": 64 * 1024})
        self.submit_links("e2eSlowFile00000000000004")
        self.wait_row_status("slow-archive.bin", "Đang truyền", 30)
        self.click_text("Hủy tất cả")
        dialog = self.s.find("dialog[open]")
        self.screenshot("cancel-all-dialog")
        dialog_text = dialog.text
        check("Hủy tất cả" in dialog_text, f"dialog: {dialog_text}")
        dialog.find_all("button")[-2].click()  # keep: the button before the confirming one
        wait(lambda: not self.s.find_all("dialog[open]"), 5, "the dialog to close")
        check_equal(self.row_status("slow-archive.bin"), "Đang truyền", "status after keeping")
        self.click_text("Hủy tất cả")
        self.s.find("dialog[open] .btn-danger").click()
        self.wait_text("Đã hủy tất cả tác vụ đang hoạt động")
        self.wait_row_status("slow-archive.bin", "Đã hủy", 15)
        self.fake.control("bandwidth", {"bytesPerSecond": 0})

    def retry_failed(self):
        self.seed_file("e2eFailOne000000000000005", "fail-one.bin", 200_000)
        self.seed_file("e2eFailTwo000000000000006", "fail-two.bin", 300_000)
        refused = {"status": 403, "body": {"error": {"code": 403, "message": "refused by the test",
                                                     "errors": [{"reason": "forbidden"}]}}}
        for file_id in ("e2eFailOne000000000000005", "e2eFailTwo000000000000006"):
            # The link's metadata passes; the media requests after it are refused.
            self.fake.control("fault", {"route": f"GET /drive/v3/files/{file_id}", "fault": {"delayMs": 0}})
            for _ in range(4):
                self.fake.control("fault", {"route": f"GET /drive/v3/files/{file_id}", "fault": refused})
        self.submit_links("e2eFailOne000000000000005 e2eFailTwo000000000000006")
        self.wait_row_status("fail-one.bin", "Lỗi", 60)
        self.wait_row_status("fail-two.bin", "Lỗi", 60)
        self.screenshot("transfers-failed")
        self.fake.control("clear")
        self.click_text("Thử lại lỗi (2)")
        self.wait_row_status("fail-one.bin", "Hoàn tất", 60)
        self.wait_row_status("fail-two.bin", "Hoàn tất", 60)

    def reveal(self):
        self.click_in_row("alpha-report.bin", "Mở vị trí tệp")
        expected = "file://" + os.path.join(self.downloads, "alpha-report.bin")
        wait(lambda: self.file_manager.records(), 10, "the file manager to be asked")
        check_equal(self.file_manager.records()[-1]["uris"], [expected], "revealed items")

    def clear_finished(self):
        self.click_text("Xóa đã xong")
        self.wait_text("Đã dọn danh sách tác vụ đã hoàn tất / đã hủy")
        wait(lambda: not self.rows(), 10, f"an empty list (rows: {self.rows()})")

    def finish_one_download(self, file_id, name):
        """Downloads a file slowly enough that the engine sees its queue busy, then idle."""
        wait(lambda: QUEUE_DONE not in self.text(), 10, "earlier toasts to leave")
        self.seed_file(file_id, name, 2 * MIB)
        self.fake.control("bandwidth", {"bytesPerSecond": MIB})
        self.submit_links(file_id)
        self.wait_text(QUEUE_DONE, 60)
        self.fake.control("bandwidth", {"bytesPerSecond": 0})

    def drop_overlay_shown(self, _point=None):
        """A person lets go once the window shows that it takes the drop, wherever it goes."""
        return bool(self.s.find_all(".global-drop-overlay"))

    def drops(self):
        folder = os.path.join(self.sandbox.home, "Gửi đi")
        os.makedirs(folder)
        self.dropped = {"Báo cáo quý 3.txt": "Doanh thu tăng trưởng đều.\n".encode() * 20000,
                        "ảnh bìa.bin": os.urandom(MIB + 5)}
        for name, data in self.dropped.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        self.select_tab("Upload File")
        source = DragSource(self.drag_source, DRAG_SOURCE_AT, [os.path.join(folder, n) for n in self.dropped])
        try:
            source.drag_to(DROP_AT, self.drop_overlay_shown)
            check_equal(source.wait_end(), "dropped", "the drag source's outcome")
        finally:
            source.close()
        self.wait_text('Đã thêm 2 mục vào hàng đợi tải lên "My Drive"')
        self.s.find('.tab-host[data-tab="transfers"]:not([hidden])', timeout=5)
        for name in self.dropped:
            self.wait_row_status(name, "Hoàn tất", 60)
        uploaded = {item["name"]: item["id"] for item in self.drive.children("root")}
        for name, data in self.dropped.items():
            check(name in uploaded, f"{name} is not in My Drive: {sorted(uploaded)}")
            check(self.drive.content(uploaded[name]) == data, f"{name} in Drive differs from the dropped file")
        self.uploaded = uploaded

    def share(self):
        self.click_in_row("ảnh bìa.bin", "Chia sẻ link")
        file_id = self.uploaded["ảnh bìa.bin"]

        def clipboard():
            done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                                  text=True, timeout=5)
            return done.stdout

        wait(lambda: file_id in clipboard(), 10, f"the link of {file_id} on the clipboard ({clipboard()!r})")
        check(clipboard().startswith("https://"), f"clipboard holds {clipboard()!r}")

    def notification_on(self):
        before = len(self.notifications.records())
        self.finish_one_download("e2eNotify0000000000000007", "notify-me.bin")
        wait(lambda: len(self.notifications.records()) > before, 10, "a desktop notification")
        shown = self.notifications.records()[-1]
        check_equal((shown["summary"], shown["body"]),
                    ("Zephlane — Hoàn tất truyền tải", "Tất cả tệp trong hàng đợi Upload / Download đã hoàn tất."),
                    "notification")

    def open_settings(self, group=None):
        self.select_tab("Cài đặt hệ thống")
        if group:
            self.s.find_text("button", group).click()

    def save_settings(self):
        self.click_text("Lưu cấu hình")
        self.wait_text("Đã lưu và áp dụng cấu hình Ziror!")

    def field_value(self, element_id):
        return self.s.find(f"#{element_id}").prop("value")

    def settings_saved(self):
        self.open_settings("Tốc độ & Truyền tải")
        self.screenshot("settings-engine")
        streams = self.s.find("#s-dl-streams")
        streams.send_keys("\ue014\ue014")  # two steps right with the arrow key: 8 → 10
        limit = self.s.find("#s-speed-limit")
        limit.clear()
        limit.send_keys("2.5")
        # The folder comes from the shell's own chooser, answered through the X server.
        folder = self.s.find("#s-dl-dir")
        folder.clear()
        folder.send_keys(self.sandbox.home)
        chooser = NativeFileDialog()
        # Earlier journeys' toasts may still lie over the chooser's button on a slow machine.
        self.close_toasts()
        self.s.find(".settings-folder-row .btn").click()
        chooser.choose(self.downloads)
        check_equal(self.field_value("s-dl-dir"), self.downloads, "the chosen download folder")
        self.save_settings()
        self.restart()
        self.open_settings("Tốc độ & Truyền tải")
        # The form shows the defaults until the page's first reading of the back end has answered.
        shown = lambda: (self.field_value("s-dl-streams"), self.field_value("s-speed-limit"),
                         self.field_value("s-dl-dir"))
        desktop.wait_until(lambda: shown() == ("10", "2.5", self.downloads), 30)
        check_equal(shown(), ("10", "2.5", self.downloads), "settings after a restart")
        limit = self.s.find("#s-speed-limit")
        limit.clear()
        limit.send_keys("0")
        self.save_settings()

    def theme_button(self, label):
        return self.s.find_text('*[@aria-label="Chọn giao diện hiển thị"]//button', label)

    def appearance(self):
        self.open_settings("Giao diện & Màu sắc")
        self.theme_button("Nền tối").click()
        wait(lambda: self.meta_scheme() == "dark", 5, "the dark scheme")
        check_equal(self.theme_button("Hệ thống (").text.strip(), "Hệ thống (Sáng)", "the system choice's text")
        self.s.find('button[aria-label="Màu nhấn Tím"]').click()
        self.s.find_text("button", "Xanh Đại dương").click()
        accent, canvas = self.root_variable("--accent"), self.root_variable("--bg-canvas")
        self.screenshot("settings-appearance-dark")
        self.restart()
        check_equal(self.meta_scheme(), "dark", "colour scheme after a restart")
        check_equal((self.root_variable("--accent"), self.root_variable("--bg-canvas")), (accent, canvas),
                    "accent and background after a restart")
        self.open_settings("Giao diện & Màu sắc")
        self.theme_button("Hệ thống (").click()
        wait(lambda: self.meta_scheme() == "light dark", 5, "the system scheme")
        check(not self.s.execute("return matchMedia('(prefers-color-scheme: dark)').matches;"),
              "the page reads a dark desktop after the window was themed dark")
        self.theme_button("Nền sáng").click()

    def pressed(self, group):
        """The labels of the pressed or selected buttons of the group named `group`."""
        return self.s.execute(
            "return [...document.querySelectorAll(`[aria-label=\"${arguments[0]}\"] button`)]"
            ".filter(b => b.getAttribute('aria-pressed') === 'true' || b.getAttribute('aria-selected') === 'true')"
            ".map(b => b.innerText.trim());", group)

    def settings_choices_kept(self):
        self.open_settings("Giao diện & Màu sắc")
        self.s.find_text('*[@aria-label="Chọn tab chức năng để đổi tên"]//button', "Google Drive").click()
        self.s.find_text('*[@aria-label="Loại màu tự chọn"]//button', "Màu nhấn").click()
        for leave, back in ((lambda: self.open_settings("Tốc độ & Truyền tải"), lambda: None),
                            (lambda: self.select_tab("Trang chủ"), lambda: self.select_tab("Cài đặt hệ thống"))):
            leave()
            back()
            self.open_settings("Giao diện & Màu sắc")
            check_equal((self.pressed("Chọn tab chức năng để đổi tên"), self.pressed("Loại màu tự chọn")),
                        (["Google Drive"], ["Màu nhấn"]), "the choices after leaving the appearance settings")
            check_equal(self.field_value("s-brand-nav"), "Google Drive", "the edited tab's navigation text")
        self.s.find_text('*[@aria-label="Chọn tab chức năng để đổi tên"]//button', "Trang chủ").click()
        self.s.find_text('*[@aria-label="Loại màu tự chọn"]//button', "Màu nền").click()

    def texts_whole(self):
        whole = ("const e = document.querySelector(arguments[0]); const r = e.getBoundingClientRect();"
                 "return e.scrollWidth <= e.clientWidth + 1 && e.scrollHeight <= e.clientHeight + 1"
                 " && r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;")
        self.s.set_window_size(*MINIMUM_SIZE)
        # The protocol pill names both protocols once HTTP/3 is on.
        self.open_settings("Tốc độ & Truyền tải")
        self.s.find_text("label", "Ưu tiên HTTP/3 (QUIC)").click()
        self.save_settings()
        wait(lambda: self.s.find(".sidebar-protocol-pill").text.strip() == "H3 QUIC / H2", 10, "the H3 pill")
        for part in (".sidebar-bandwidth-title", ".sidebar-protocol-pill"):
            check(self.s.execute(whole, part), f"{part} is cut: {self.s.find(part).text!r}")
        # SQLite refuses the settings row with a long text of its own, raised by triggers set up in
        # the app's database from beside it.
        refusal = "the settings row is held read-only while the test reads how a long database error is shown"
        with contextlib.closing(sqlite3.connect(self.sandbox.database, timeout=30)) as db:
            for event in ("INSERT", "UPDATE"):
                db.execute(f"CREATE TRIGGER refuse_{event.lower()} BEFORE {event} ON kv_store "
                           f"BEGIN SELECT RAISE(ABORT, '{refusal}'); END")
            db.commit()
        try:
            self.click_text("Lưu cấu hình")
            error = self.s.find(".settings-error", timeout=15)
            check_equal(error.text.strip(), f"Lỗi cơ sở dữ liệu SQLite: {refusal}", "the save error")
            check(self.s.execute(whole, ".settings-error"), f"the save error is cut: {error.text!r}")
            self.screenshot("settings-error-960x620")
        finally:
            with contextlib.closing(sqlite3.connect(self.sandbox.database, timeout=30)) as db:
                db.execute("DROP TRIGGER refuse_insert")
                db.execute("DROP TRIGGER refuse_update")
                db.commit()
        self.s.find_text("label", "Ưu tiên HTTP/3 (QUIC)").click()
        self.save_settings()
        self.s.set_window_size(*DEFAULT_SIZE)

    def meta_scheme(self):
        return self.s.execute("return document.querySelector('meta[name=\"color-scheme\"]').content;")

    def root_variable(self, name):
        return self.s.execute("return getComputedStyle(document.documentElement).getPropertyValue(arguments[0])"
                              ".trim();", name)

    def notification_off(self):
        self.open_settings("Hệ thống & Cập nhật")
        self.s.find_text("label", "Thông báo khi hoàn tất hàng đợi").click()
        self.save_settings()
        self.select_tab("Trang chủ")
        before = len(self.notifications.records())
        self.finish_one_download("e2eQuiet00000000000000008", "quiet.bin")
        time.sleep(1)  # a notification would have been sent together with the toast
        check_equal(len(self.notifications.records()), before, "notifications with them turned off")

    def dispatch_zip(self, **fields):
        payload = {"jobId": "job-1", "archiveName": "Ảnh chuyến đi.zip", "status": "compressing",
                   "processedBytes": 0, "totalBytes": 0, "currentFile": None, "filesDone": 0, "totalFiles": 0,
                   "error": None, "keepLocalCopy": False, "localDir": None}
        payload.update(fields)
        self.s.execute("window.__ZEPHLANE_DISPATCH__({event: 'zip:progress', payload: arguments[0]});", payload)

    def zip_cards(self):
        self.select_tab("Trang chủ")
        self.dispatch_zip(jobId="job-done", processedBytes=5 * MIB, totalBytes=10 * MIB, filesDone=3,
                          totalFiles=7, currentFile="Ảnh chuyến đi/biển.jpg")
        self.dispatch_zip(jobId="job-fail", archiveName="Báo cáo.zip", processedBytes=1, totalBytes=4)
        self.wait_text("Đang xử lý: Ảnh chuyến đi/biển.jpg")
        self.wait_text("3/7 tệp • 5.0 MB / 10.0 MB (50.0%)")
        self.screenshot("zip-cards")
        self.dispatch_zip(jobId="job-done", status="completed", processedBytes=10 * MIB, totalBytes=10 * MIB)
        self.dispatch_zip(jobId="job-fail", archiveName="Báo cáo.zip", status="failed", error="Đĩa đầy")
        self.wait_text("Đã đẩy vào hàng đợi Upload")
        self.wait_text("Đĩa đầy")
        completed_at = time.monotonic()
        wait(lambda: "Đã đẩy vào hàng đợi Upload" not in self.text(), 10, "the completed card to leave")
        check(time.monotonic() - completed_at > 3.5, "the completed card left before 4.5 s")
        check("Nén thất bại" in self.text(), "the failed card left on its own")
        self.click_label("Đóng thông báo nén ZIP")
        wait(lambda: "Nén thất bại" not in self.text(), 5, "the failed card to close")
        self.dispatch_zip(jobId="job-cancel", archiveName="Tạm.zip", processedBytes=1, totalBytes=2)
        self.click_text("Hủy nén")
        self.dispatch_zip(jobId="job-cancel", archiveName="Tạm.zip", status="cancelled")
        self.wait_text("Đã hủy nén")
        cancelled_at = time.monotonic()
        wait(lambda: "Đã hủy nén" not in self.text(), 10, "the cancelled card to leave")
        check(time.monotonic() - cancelled_at > 1.5, "the cancelled card left before 2.5 s")

    # --- screenshots ---------------------------------------------------------------------

    def shown_theme(self):
        toggle = self.s.find('.topbar-actions button[title^="Chuyển sang giao diện"]')
        return "light" if toggle.attribute("title").endswith("nền tối") else "dark"

    def set_quick_theme(self, theme):
        """Uses the title bar's toggle until the page shows `theme`."""
        if self.shown_theme() != theme:
            self.s.find('.topbar-actions button[title^="Chuyển sang giao diện"]').click()
            wait(lambda: self.shown_theme() == theme, 5, f"the {theme} theme")

    def shoot_all(self, tag):
        tabs = [("transfers", "Trang chủ"), ("drive", "Upload File"), ("shared", "Google Drive"),
                ("settings", "Cài đặt hệ thống")]
        for theme in ("light", "dark"):
            self.set_quick_theme(theme)
            for width, height in (DEFAULT_SIZE, MINIMUM_SIZE):
                self.s.set_window_size(width, height)
                for key, nav in tabs:
                    self.select_tab(nav)
                    time.sleep(0.3)
                    self.screenshot(f"{tag}-{key}-{theme}-{width}x{height}")
        self.set_quick_theme("light")
        self.s.set_window_size(*DEFAULT_SIZE)
        self.select_tab("Trang chủ")

    def close(self):
        end_app(self.session, self.driver, self.app, self.sandbox)
        self.notifications.close()
        self.file_manager.close()
        self.sandbox.close()


def main():
    return run_window_journeys(__doc__, "window", Scenario)


if __name__ == "__main__":
    sys.exit(main())
