#!/usr/bin/env python3
"""End-to-end journeys through the real Zephlane window against the fake Google server, driven as a
person drives it through WebKitWebDriver, about whose Drive the two Drive views show: the first
account opens one of its folders in both views and signs out from the account card; after a
restart a second account signs in and both views show that account's own My Drive, with nothing
of the first account's on screen. Then, signed out over the management tab left in the trash, a
file dropped on the window starts the sign-in and uploads nothing. Then the second account
leaves a folder of its own open and signs out; after a restart a drop over the Drive tab names
My Drive only, and the sign-in it starts, which Google names late, shows My Drive with none of
that folder's rows. Then that account opens a folder of its own and adds another account from
the account card while Google is slow to name it: from the new account's sign-in on, none of the
folder's names show and no request names the folder, and once named the views are at the new
account's My Drive. Last, the added account opens a folder of its own, removes the other account
while Google is slow to name it, and picks itself in the switcher, where nothing is marked current
then: the Drive tab stays at that folder and lists no My Drive, and once named it is still there.
Screenshots of each step are kept as artifacts.

Run by CTest (`e2e.account_trail`) or by hand:
    python3 tests/e2e/account_trail_e2e.py --app build/zephlane --fake build/tests/fake_google_server \\
        --notifier build/tests/e2e/notification_stand_in --file-manager build/tests/e2e/file_manager_stand_in \\
        --drag-source build/tests/e2e/drag_source_stand_in
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import os
import sys
import time
import urllib.parse

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import drive_window_e2e  # noqa: E402
from drive_window_e2e import DRIVE_PANE, FOLDER_TYPE, SHARED_PANE  # noqa: E402
from fake_google import run_window_journeys  # noqa: E402
from results import check, check_equal  # noqa: E402
from shell_e2e import DragSource  # noqa: E402
from window_e2e import DRAG_SOURCE_AT, DROP_AT, wait  # noqa: E402

SIGNED_OUT = "Chưa đăng nhập Drive"
FIRST_FOLDER = "Hồ sơ của An"
# What only the first account's Drive holds, (id, name, parent, MIME type): a folder at its top,
# a file in that folder and one beside it.
FIRST_ITEMS = (("f-an", FIRST_FOLDER, "root", FOLDER_TYPE),
               ("d-an-salary", "lương tháng 11 của An.xlsx", "f-an", "application/vnd.ms-excel"),
               ("d-an-notes", "ghi chú riêng của An.txt", "root", "text/plain"))
FIRST_NAMES = [os.path.splitext(name)[0] for _, name, _, _ in FIRST_ITEMS]
SECOND_FILE = "Kế hoạch của Bình.txt"
SECOND_FOLDER = "Thư mục của Bình"
SECOND_SECRET = "bí mật của Bình.txt"
DROPPED = "thả khi chưa đăng nhập.txt"
DROPPED_AGAIN = "thả lần nữa.txt"
NAMED_LATE = "c@example.com"
ADDED = "d@example.com"
ADDED_FILE = "Sổ tay của Dũng.txt"
ADDED_FOLDER = "Thư mục của Dũng"
ADDED_DIARY = "nhật ký của Dũng.txt"


class Scenario(drive_window_e2e.Scenario):
    def run(self):
        r = self.results
        with r.case("start", "the first account signs in; both Drive views open its own folder"):
            for item_id, name, parent, mime in FIRST_ITEMS:
                self.put(item_id, name, parents=(parent,), mime=mime)
            self.start()
            self.import_oauth_client()
            self.sign_in_first()
            self.open_first_folder()
        journeys = [
            ("accounts", "signed out from the account card, restarted and signed in as another account: both "
             "Drive views show that account's My Drive and none of the first account's names",
             self.another_account_after_restart),
            ("drops", "a drop while signed out, over the management tab left in the trash, starts the sign-in "
             "and uploads nothing", self.drop_while_signed_out),
            ("late name", "signed out over the second account's folder and restarted: a drop over the Drive tab "
             "names My Drive, and its sign-in, named late, shows My Drive and none of the folder's rows",
             self.sign_in_named_late),
            ("added", "an account added over a folder of the one before, while Google is slow to name it: "
             "none of the folder's names show, no request names it, and once named both views are at the "
             "new account's My Drive", self.account_added_named_late),
            ("same account", "the active account picked in the switcher while Google is slow to name it: the "
             "Drive tab stays at its folder, lists no My Drive, and is still there once named",
             self.same_account_while_unnamed),
        ]
        for group, title, journey in journeys:
            with r.case(group, title):
                journey()

    # --- the account card ------------------------------------------------------------------

    def account_card(self):
        return self.s.find(".sidebar-account").text

    def wait_card(self, text):
        wait(lambda: text in self.account_card(), 30, f"the account card to show {text!r}")

    def sign_out(self):
        self.s.find(".sidebar-signout").click()
        self.wait_card(SIGNED_OUT)

    def first_names_shown(self):
        shown = self.text()
        return [name for name in FIRST_NAMES if name in shown]

    # --- journeys --------------------------------------------------------------------------

    def open_first_folder(self):
        self.select_tab("Upload File")
        self.wait_rows(lambda rows: FIRST_FOLDER in rows, "My Drive's rows")
        self.open_folder(FIRST_FOLDER)
        self.wait_rows(lambda rows: any("lương tháng 11" in n for n in rows), "the folder's rows")
        self.space("Drive của tôi")
        self.wait_rows(lambda rows: FIRST_FOLDER in rows, "My Drive in the management tab", SHARED_PANE)
        self.open_folder(FIRST_FOLDER, SHARED_PANE)
        self.wait_rows(lambda rows: any("lương tháng 11" in n for n in rows), "the folder's rows", SHARED_PANE)
        self.screenshot("first-account-folder")

    def another_account_after_restart(self):
        self.sign_out()
        self.restart()
        self.wait_card(SIGNED_OUT)
        # The fake serves one Drive to every account: the second account's My Drive is what the
        # root holds once the first account's items are moved out of it. The first account's
        # folder stays where it is, and keeps its file.
        for item_id, name, parent, mime in FIRST_ITEMS:
            if parent == "root":
                self.put(item_id, name, parents=("my-drive-of-an",), mime=mime)
        self.put("d-binh-plan", SECOND_FILE, mime="text/plain")
        button = self.s.find(".sidebar-account .btn-google")
        self.fake.push_sign_in("b@example.com", "Bình")
        button.click()
        self.wait_card("b@example.com")
        views = (("Upload File", DRIVE_PANE, "My Drive", "second-account-drive"),
                 ("Google Drive", SHARED_PANE, "Drive của tôi", "second-account-management"))
        for nav, pane, home, shot in views:
            self.select_tab(nav)
            self.wait_rows(lambda rows: rows == [SECOND_FILE], f"the second account's My Drive in {nav}", pane)
            check_equal(self.crumbs(pane), [home], f"the trail of {nav}")
            self.screenshot(shot)
            check_equal(self.first_names_shown(), [], f"the first account's names in {nav}")

    def drop_while_signed_out(self):
        self.space("Thùng rác")
        self.wait_rows(lambda rows: rows == ["Thư mục trống."], "the empty trash", SHARED_PANE)
        self.sign_out()
        self.wait_text("Bạn chưa đăng nhập Google Drive")
        self.fake.push_sign_in("b@example.com", "Bình")
        overlay = self.drag_while_signed_out(DROPPED, "drop-signed-out")
        check("Thả tệp hoặc thư mục để tải lên: My Drive" in overlay
              and "Bạn sẽ được mời đăng nhập Google trước khi tải lên" in overlay,
              f"the drop overlay read {overlay!r}")
        # The drop signs in through the browser, like the sign-in button.
        self.wait_card("b@example.com")
        check("Chỉ upload được vào My Drive hoặc Bộ nhớ dùng chung" not in self.text(), "the drop was refused")
        check_equal(self.s.execute("return document.querySelector('.tab-host:not([hidden])').dataset.tab;"),
                    "shared", "the open tab after the drop")
        self.wait_rows(lambda rows: rows == ["Thư mục trống."], "the trash again, signed in", SHARED_PANE)
        self.select_tab("Trang chủ")
        check_equal([name for name, _ in self.rows() if name == DROPPED], [], "transfer rows of the dropped file")
        check(not any(c["name"] == DROPPED for c in self.drive.children("root")), "the dropped file reached Drive")

    def drag_while_signed_out(self, name, shot):
        """Drops a new file on the window and answers what the overlay read while it was held."""
        dropped = os.path.join(self.sandbox.root, name)
        with open(dropped, "w") as f:
            f.write("chưa đăng nhập")
        overlays = []

        def look_while_held():
            overlays.append(self.s.find(".global-drop-overlay").text)
            self.screenshot(shot)
        source = DragSource(self.drag_source, DRAG_SOURCE_AT, [dropped])
        try:
            source.drag_to(DROP_AT, self.drop_overlay_shown, while_over=look_while_held)
            check_equal(source.wait_end(), "dropped", "the drag source's outcome")
        finally:
            source.close()
        return overlays[0] if overlays else ""

    def sign_in_named_late(self):
        self.put("f-binh", SECOND_FOLDER, mime=FOLDER_TYPE)
        self.put("d-binh-secret", SECOND_SECRET, parents=("f-binh",), mime="text/plain")
        self.select_tab("Upload File")
        self.in_pane('button[aria-label="Làm mới danh sách"]').click()
        self.wait_rows(lambda rows: SECOND_FOLDER in rows, "the folder in the second account's My Drive")
        self.open_folder(SECOND_FOLDER)
        self.wait_rows(lambda rows: any("bí mật" in n for n in rows), "the folder's rows")
        self.sign_out()
        self.restart()
        self.wait_card(SIGNED_OUT)
        self.select_tab("Upload File")
        self.wait_text("Bạn chưa đăng nhập Google Drive")

        self.fake.push_sign_in(NAMED_LATE, "Chi")
        self.fake.hold("GET /drive/v3/about", "named-late")
        overlay = self.drag_while_signed_out(DROPPED_AGAIN, "drop-signed-out-drive-tab")
        check("Thả tệp hoặc thư mục để tải lên: My Drive" in overlay and SECOND_FOLDER not in overlay,
              f"the drop overlay read {overlay!r}")
        check(self.fake.wait_held("named-late"), "the sign-in's about request reached Google")
        # Signed in, and Google has not said who yet.
        self.wait_rows(lambda rows: SECOND_FOLDER in rows, "My Drive before the account is named")
        check_equal(self.crumbs(), ["My Drive"], "the trail before the account is named")
        check_equal([n for n in self.row_names() if "bí mật" in n], [], "the folder's rows before the name")
        self.screenshot("signed-in-not-named")
        self.fake.open_gate("named-late")
        self.wait_card(NAMED_LATE)
        self.wait_rows(lambda rows: SECOND_FOLDER in rows, "My Drive once the account is named")
        check_equal(self.crumbs(), ["My Drive"], "the trail once the account is named")
        self.screenshot("named-late")
        self.select_tab("Trang chủ")
        check_equal([name for name, _ in self.rows() if name == DROPPED_AGAIN], [], "transfer rows of the dropped file")

    def account_added_named_late(self):
        self.select_tab("Upload File")
        self.wait_rows(lambda rows: SECOND_FOLDER in rows, "the signed-in account's My Drive")
        self.open_folder(SECOND_FOLDER)
        self.wait_rows(lambda rows: any("bí mật" in n for n in rows), "the folder's rows")
        # The fake serves one Drive to every account: the new account's My Drive is the root once
        # the folder and the file beside it are moved out of it (the open folder keeps its file).
        self.put("f-binh", SECOND_FOLDER, parents=("my-drive-of-chi",), mime=FOLDER_TYPE)
        self.put("d-binh-plan", SECOND_FILE, parents=("my-drive-of-chi",), mime="text/plain")
        self.put("d-dung-notes", ADDED_FILE, mime="text/plain")
        mark = len(self.requests())

        self.fake.push_sign_in(ADDED, "Dũng")
        self.fake.hold("GET /drive/v3/about", "added")
        self.click_label("Bấm để chuyển hoặc thêm tài khoản Google Drive")
        self.click_text("Thêm tài khoản Google")
        check(self.fake.wait_held("added"), "the new account's about request reached Google")
        # Signed in as the new account, and Google has not said who yet.
        self.wait_rows(lambda rows: rows == [ADDED_FILE], "the new account's My Drive before it is named")
        check_equal(self.crumbs(), ["My Drive"], "the trail before the new account is named")
        shown = self.text()
        check_equal([n for n in (SECOND_FOLDER, "bí mật") if n in shown], [], "the folder's names before the name")
        self.screenshot("added-not-named")

        log = self.requests()[mark:]
        exchange = next((i for i, q in enumerate(log) if q["method"] == "POST" and q["path"] == "/token"), None)
        check(exchange is not None, "the new account's code exchange reached Google")
        naming = [q.get("query", "") for q in log[(exchange or 0):]
                  if q["path"] == "/drive/v3/files" and "f-binh" in urllib.parse.unquote(q.get("query", ""))]
        check_equal(naming, [], "files requests naming the folder after the new account's sign-in")

        self.fake.open_gate("added")
        self.wait_card(ADDED)
        views = (("Upload File", DRIVE_PANE, "My Drive"), ("Google Drive", SHARED_PANE, "Drive của tôi"))
        for nav, pane, home in views:
            self.select_tab(nav)
            self.wait_rows(lambda rows: rows == [ADDED_FILE], f"the new account's My Drive in {nav}", pane)
            check_equal(self.crumbs(pane), [home], f"the trail of {nav} once named")
            shown = self.text()
            check_equal([n for n in (SECOND_FOLDER, "bí mật") if n in shown], [], f"the folder's names in {nav}")
        self.select_tab("Upload File")
        self.screenshot("added-named")

    def same_account_while_unnamed(self):
        self.put("f-dung", ADDED_FOLDER, mime=FOLDER_TYPE)
        self.put("d-dung-diary", ADDED_DIARY, parents=("f-dung",), mime="text/plain")
        self.select_tab("Upload File")
        self.in_pane('button[aria-label="Làm mới danh sách"]').click()
        self.wait_rows(lambda rows: ADDED_FOLDER in rows, "the folder in the account's My Drive")
        self.open_folder(ADDED_FOLDER)
        folder_shown = (lambda rows: any("nhật ký" in n for n in rows))
        self.wait_rows(folder_shown, "the folder's rows")
        trail = ["My Drive", ADDED_FOLDER]

        # Google is slow for this about request and the next: a switch that began a new session
        # would ask again, and its status too would name nobody, so nothing named brings the
        # folder back at once.
        self.fake.hold("GET /drive/v3/about", "same-account")
        self.fake.hold("GET /drive/v3/about", "same-account")
        self.account_menu()
        # Removing the other account asks a status of the same session, which names nobody yet.
        self.click_label(f"Gỡ tài khoản {NAMED_LATE}")
        check(self.fake.wait_held("same-account"), "the status's about request reached Google")
        self.wait_text(f"Đã gỡ tài khoản {NAMED_LATE}")
        self.wait_card("Đã kết nối")
        check_equal(self.crumbs(), trail, "the trail while the account is not named")
        self.wait_rows(folder_shown, "the folder's rows while the account is not named")

        own = f'.sidebar-switcher button[title="{ADDED}"]'
        wait(lambda: self.s.find(own).enabled, 10, "the active account's e-mail to be clickable")
        check_equal(self.s.find(own).attribute("aria-current"), None, "the active account marked current while unnamed")
        check_equal([b.attribute("title") for b in self.s.find_all(".sidebar-switcher-email")], [ADDED],
                    "the switcher's accounts")
        self.screenshot("same-account-switcher")
        mark = len(self.requests())
        self.s.find(own).click()
        self.wait_text(f"Đã chuyển sang {ADDED}")
        # Held for a while: a view that drops its folder does so right after the status.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            check_equal(self.crumbs(), trail, "the trail after picking the active account")
            check(folder_shown(self.row_names()), f"the folder's rows after the pick: {self.row_names()}")
            time.sleep(0.2)
        check("Đã kết nối" in self.account_card(), "the account was named before Google answered")
        self.screenshot("same-account-picked")

        self.fake.open_gate("same-account")
        self.wait_card(ADDED)
        self.wait_rows(folder_shown, "the folder's rows once the account is named")
        check_equal(self.crumbs(), trail, "the trail once the account is named")
        listed_home = [q.get("query", "") for q in self.requests()[mark:]
                       if q["path"] == "/drive/v3/files"
                       and "'root' in parents" in urllib.parse.unquote_plus(q.get("query", ""))]
        check_equal(listed_home, [], "My Drive listings after picking the active account")
        self.screenshot("same-account-named")


def main():
    return run_window_journeys(__doc__, "account-trail", Scenario)


if __name__ == "__main__":
    sys.exit(main())
