#!/usr/bin/env python3
"""End-to-end journeys through the Drive side of the real Zephlane window, against the fake Google
server, driven as a person drives it through WebKitWebDriver: the Drive views made with the page
and their trails kept over a restart, My Drive (browse, search, new folder, rename, move, delete,
preview, thumbnails), downloads into a folder picked in the shell's GTK chooser, the local pane
(list, preview, new folder, zip, sync, upload, sort headers, names that are not UTF-8), drops into
the open sub-folder, the shared tab (share links, history and revoke, shared-with-me removal, trash
restore and emptying, a drop over the trash that goes to My Drive, shared drives), long lists and the keyboard
focus in them, the sidebar photo, the keyboard, and the split panes at both window sizes in both
themes. Screenshots of each view, light and dark, at the default and the minimum window size are
kept as artifacts.

Run by CTest (`e2e.drive_window`) or by hand:
    python3 tests/e2e/drive_window_e2e.py --app build/zephlane --fake build/tests/fake_google_server \\
        --notifier build/tests/e2e/notification_stand_in --file-manager build/tests/e2e/file_manager_stand_in \\
        --drag-source build/tests/e2e/drag_source_stand_in
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import base64
import contextlib
import hashlib
import os
import struct
import subprocess
import sys
import time
import urllib.parse
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop  # noqa: E402
from fake_google import run_window_journeys  # noqa: E402
from native_dialog import NativeFileDialog  # noqa: E402
import png_pixels  # noqa: E402
from results import check, check_equal  # noqa: E402
from shell_e2e import DragSource  # noqa: E402
import window_e2e  # noqa: E402
from webdriver import CONTROL, ELEMENT_KEY, ESCAPE, NULL, SHIFT, TAB, Element, WebDriverError  # noqa: E402
from window_e2e import DEFAULT_SIZE, DRAG_SOURCE_AT, DROP_AT, MINIMUM_SIZE, wait  # noqa: E402

FOLDER_TYPE = "application/vnd.google-apps.folder"
DRIVE_PANE = 'section[aria-label="Trình duyệt Google Drive"]'
SHARED_PANE = 'section[aria-label="Quản lý Google Drive"]'
LOCAL_PANE = 'section[aria-label="Trình duyệt máy tính"]'
SPACES = {"root", "shared-with-me", "shared-drives", "trash"}
FRAMES = "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"

# What a person cannot read in the split: the open folders' crumbs cut or out of view, names of
# which not even the first 16 characters show, the Drive list's name header running into the next.
UNREADABLE = """
const problems = [];
const pane = label => document.querySelector(`.tab-host:not([hidden]) section[aria-label="${label}"]`);
const drive = pane('Trình duyệt Google Drive'), local = pane('Trình duyệt máy tính');
const box = e => e.getBoundingClientRect();
// Widths of text in an element's font (a range over cut text measures what is drawn, not the text).
const pen = document.createElement('canvas').getContext('2d');
const width = (e, text) => {
  pen.font = getComputedStyle(e).font;
  return pen.measureText(text).width;
};
const whole = e => width(e, e.textContent) <= e.clientWidth + 1;
const shown = e => whole(e) || e.clientWidth + 0.5 >= width(e, e.textContent.slice(0, 16) + '\u2026');
const crumb = drive.querySelector('.drive-crumb:last-child .truncate');
const trail = drive.querySelector('.drive-breadcrumb');
if (!whole(crumb) || box(crumb).right > box(trail).right + 1)
  problems.push(`the Drive trail cuts "${crumb.textContent}" to ${crumb.clientWidth} px`);
const here = local.querySelector('.local-crumb-btn[aria-current="location"]');
const bar = local.querySelector('.local-breadcrumb');
if (box(here).left < box(bar).left - 1 || box(here).right > box(bar).right + 1)
  problems.push(`the local trail does not show "${here.textContent}" whole`);
const names = [...drive.querySelectorAll('.drive-table tbody .name-stem'),
               ...local.querySelectorAll('.local-table tbody .local-file-stem, .local-table tbody .local-folder-link')];
for (const name of names) {
  if (!shown(name)) problems.push(`"${name.textContent}" shows ${name.clientWidth} px, too few for its first 16 characters`);
}
const header = drive.querySelector('th.col-name .sort-btn'), next = drive.querySelector('th.col-actions');
if (box(header).right > box(next).left + 1) problems.push('the name header runs into "Thao tác"');
return problems;
"""


def png(width, height, rgb):
    """A solid-colour PNG, for thumbnails and previews the WebKit view really decodes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


class Scenario(window_e2e.Scenario):
    # --- the app's requests ----------------------------------------------------------------

    def start(self):
        self.log_mark = len(self.requests())
        super().start()

    def requests(self):
        return self.fake.control("requests", method="GET")

    def listed_since_start(self):
        """The spaces the app listed, and Drive answered, since it last started."""
        log = self.requests()
        listed = set()
        for q in log[self.log_mark if self.log_mark <= len(log) else 0:]:
            if not q.get("status"):
                continue
            if q["path"] == "/drive/v3/drives":
                listed.add("shared-drives")
            elif q["path"] == "/drive/v3/files":
                query = urllib.parse.parse_qs(q.get("query", "")).get("q", [""])[0]
                if query.startswith("trashed = true"):
                    listed.add("trash")
                elif query.startswith("sharedWithMe"):
                    listed.add("shared-with-me")
                elif query.startswith("'root' in parents"):
                    listed.add("root")
        return listed

    def wait_start_listings(self):
        """Waits until the start-up listings are in: each view's open folder, then the prefetch of
        the four spaces, which comes last."""
        wait(lambda: SPACES <= self.listed_since_start(), 15,
             f"the four spaces listed since the start (so far {self.listed_since_start()})")

    # --- fake Drive content ----------------------------------------------------------------

    def put(self, item_id, name, parents=("root",), mime="application/octet-stream", content=None, **extra):
        item = {"id": item_id, "name": name, "mimeType": mime, "parents": list(parents),
                "modifiedTime": "2026-11-02T09:30:00.000Z", **extra}
        if mime != FOLDER_TYPE:
            data = content if content is not None else (item_id.encode() * 64)
            item["size"] = len(data)
            item["md5Checksum"] = hashlib.md5(data).hexdigest()
            self.fake.control("seed", {"id": item_id, "contentBase64": base64.b64encode(data).decode()})
        self.fake.control("item", item)

    def image(self, item_id, name, parents=("root",), rgb=(200, 40, 40)):
        data = png(48, 32, rgb)
        path = f"/thumbs/{item_id}"
        self.fake.control("static", {"path": path, "contentBase64": base64.b64encode(data).decode(),
                                     "contentType": "image/png"})
        self.put(item_id, name, parents, mime="image/png", content=data,
                 thumbnailLink=self.fake.base + path)

    def seed_drive(self):
        self.put("f-proj", "Dự án 2026", mime=FOLDER_TYPE)
        self.put("f-arch", "Lưu trữ", mime=FOLDER_TYPE)
        self.put("f-sub", "Bản nháp", parents=("f-proj",), mime=FOLDER_TYPE)
        self.put("d-report", "Báo cáo quý 4.pdf", mime="application/pdf")
        self.put("d-notes", "ghi chú.txt", parents=("f-proj",), mime="text/plain")
        self.put("d-plan", "kế hoạch.txt", parents=("f-proj",), mime="text/plain")
        self.image("i-cover", "Ảnh bìa.png")
        self.image("i-team", "Đội ngũ.png", rgb=(30, 120, 200))
        for n in range(6):
            self.put(f"d-del{n}", f"xóa-{n}.bin")

    # --- the Drive pane --------------------------------------------------------------------

    def pane(self, selector=DRIVE_PANE):
        return self.s.find(f'.tab-host:not([hidden]) {selector}')

    def row_names(self, selector=DRIVE_PANE):
        return self.s.execute(
            "return Array.from(document.querySelectorAll(arguments[0])).map(r => (r.querySelector('td:nth-child(2)') || r)"
            ".innerText.replace(/\\s+/g, ' ').trim().replace(/ (\\.[^ .]+)$/, '$1'));",
            f".tab-host:not([hidden]) {selector} .drive-table tbody tr")

    def wait_rows(self, predicate, what, selector=DRIVE_PANE, timeout=15):
        seen = []

        def shows():
            seen[:] = self.row_names(selector)
            return predicate(seen)
        if not desktop.wait_until(shows, timeout):
            raise AssertionError(f"timed out waiting for {what}; the pane lists {seen}, crumbs {self.crumbs()}")

    def has_row(self, name, selector=DRIVE_PANE):
        return any(name in row for row in self.row_names(selector))

    def crumbs(self, selector=DRIVE_PANE):
        return [b.text.strip() for b in self.pane(selector).find_all('[aria-label="Đường dẫn thư mục"] button')]

    def in_pane(self, css, selector=DRIVE_PANE):
        return self.s.find(f'.tab-host:not([hidden]) {selector} {css}')

    def row(self, name, selector=DRIVE_PANE):
        """The row whose name cell shows `name` (names show as stem and extension)."""
        names = self.row_names(selector)
        rows = self.s.find_all(f".tab-host:not([hidden]) {selector} .drive-table tbody tr")
        for shown, tr in zip(names, rows):
            if shown == name:
                return tr
        raise AssertionError(f"no row {name!r} among {names}")

    def open_folder(self, name, selector=DRIVE_PANE):
        self.row(name, selector).find_text("button", name).click()
        # A listing refresh that moves the rows under the pointer sends the click elsewhere.
        if not desktop.wait_until(lambda: self.crumbs(selector)[-1:] == [name], 10):
            raise AssertionError(f"{name!r} did not open; the trail shows {self.crumbs(selector)}")

    def wait_listing_matches_drive(self, folder_id="root"):
        """Until the Drive pane lists what Drive holds: refreshes after uploads move rows around."""
        self.wait_rows(lambda rows: sorted(rows) == sorted(c["name"] for c in self.drive.children(folder_id)),
                       "the pane to list what Drive holds")

    def right_click(self, element, at_right=False):
        """A secondary click through the X server at the element's centre (or near its right end).
        WebDriver's own pointer actions would do, but after them this engine's typing drops
        accented letters."""
        x, y = self.s.execute("const r = arguments[0].getBoundingClientRect();"
                              "return [screenX + (arguments[1] ? r.right - 6 : r.left + r.width / 2),"
                              " screenY + r.top + r.height / 2];", element.reference(), at_right)
        subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y)), "click", "3"], check=True)

    def context_menu(self, name, entry):
        self.right_click(self.row(name).find("td:nth-child(2)"))
        self.s.find_text('*[@role="menu"]//*[@role="menuitem"]', entry).click()

    def dialog(self):
        return self.s.find("dialog[open]")

    def retype(self, field, text):
        """Replaces a field's text as a person does, selecting it all and typing over it. WebDriver's
        clear empties the element without an input event, so a render of the page before the
        typing brought the old text back, and the new one was typed after it."""
        field.send_keys(CONTROL + "a" + NULL)
        field.send_keys(text)

    # --- journeys --------------------------------------------------------------------------

    def run(self):
        r = self.results
        with r.case("start", "signed in, the Drive tab lists My Drive"):
            self.seed_drive()
            self.start()
            self.import_oauth_client()
            self.sign_in_first()
            self.select_tab("Upload File")
            self.wait_rows(lambda rows: any("Dự án 2026" in n for n in rows), "My Drive's rows")
        journeys = [
            ("start", "the Drive views are made with the page: the four spaces are listed from the start, "
             "and a first visit shows its list at once", self.views_at_start),
            ("start", "the trails of both views survive a restart", self.trails_after_restart),
            ("my drive", "root → folder → back through the breadcrumb", self.browse),
            ("my drive", "search lists matches from the whole Drive", self.search),
            ("my drive", "a new folder appears in the open folder", self.new_folder),
            ("my drive", "rename; an unchanged name sends nothing", self.rename),
            ("my drive", "move through the picker, which never lists the moved items", self.move),
            ("my drive", "delete to the trash, permanently, and a partial failure", self.delete),
            ("my drive", "an image opens in the preview", self.preview),
            ("my drive", "the card view shows thumbnails", self.thumbnails),
            ("downloads", "a folder's files go to a folder chosen in the GTK chooser; the local pane refreshes",
             self.download_folder),
            ("local pane", "list, open a folder, preview an image, create a folder", self.local_basics),
            ("local pane", "the sort headers are the Drive table's: triangles, and the order announced",
             self.local_sort_headers),
            ("local pane", "compress three entries into Drive; a second job is cancelled", self.local_zip),
            ("local pane", "sync a folder: Drive holds the tree", self.local_sync),
            ("local pane", "upload a selection", self.local_upload),
            ("local pane", "names that are not UTF-8: each row checks alone, acting on one is refused with a "
             "text, and the file really named \"\uFFFD.txt\" goes up alone", self.local_names_not_utf8),
            ("drops", "a drop lands in the open sub-folder and the toast names it", self.drop_into_folder),
            ("shared", "share links: the clipboard holds the link", self.share_link),
            ("shared", "the history, and revoking one link", self.history_revoke),
            ("shared", "shared-with-me removal", self.shared_with_me),
            ("shared", "trash restore and empty trash", self.trash),
            ("shared", "emptying a slow trash, then switching to My Drive, leaves My Drive listed",
             self.empty_trash_elsewhere),
            ("shared", "the trash takes no files: no upload button; a drop over it goes to My Drive, as the "
             "overlay says", self.trash_drop_goes_to_my_drive),
            ("shared", "the management tab's download button reads Tải (n)", self.shared_download_label),
            ("shared", "shared drives are listed", self.shared_drives),
            ("scroll", "scroll positions come back on the drive and shared tabs", self.scroll_restore),
            ("scroll", "long lists fill their width and a drag to the end shows the last rows and cards",
             self.long_lists),
            ("scroll", "Shift+Tab up a long list past a window step keeps the focus on a row control",
             self.focus_in_long_lists),
            ("photo", "a chosen image is cropped and survives a restart", self.photo),
            ("keyboard", "Ctrl+F, Ctrl+R and Space act on the active tab only, with no dialog open", self.keyboard),
            ("keyboard", "the context menu stays inside the window near the corner", self.context_menu_corner),
            ("panes", "the split at both sizes, light and dark: the open folders and 16 letters of each name "
             "read whole, check boxes in the theme's colours", self.narrow_panes),
            ("screens", "every view, light and dark, at both sizes", lambda: self.shoot_all("drive")),
        ]
        only = os.environ.get("DRIVE_E2E_ONLY")  # a comma list of journey groups, when debugging one
        for group, title, journey in journeys:
            if only and group not in only.split(","):
                continue
            with r.case(group, title):
                journey()

    # The page's start ---------------------------------------------------------------------

    def views_at_start(self):
        self.select_tab("Trang chủ")
        self.restart()
        try:
            # Nothing but the transfers tab is shown; the Drive views list their spaces anyway.
            self.wait_start_listings()
            check_equal(self.s.execute("return document.querySelector('.tab-host:not([hidden])').dataset.tab;"),
                        "transfers", "the open tab")
            for nav, pane in (("Google Drive", SHARED_PANE), ("Upload File", DRIVE_PANE)):
                self.select_tab(nav)
                shown = self.s.execute("return document.querySelector(arguments[0]).innerText;",
                                       f".tab-host:not([hidden]) {pane} .drive-table tbody")
                check("Đang tải danh sách" not in shown and "Lưu trữ" in shown,
                      f"{nav} on its first visit shows: {shown[:200]!r}")
        finally:
            self.select_tab("Upload File")
            self.wait_rows(lambda rows: any("Lưu trữ" in n for n in rows), "My Drive's rows")

    def trails_after_restart(self):
        self.put("s-team", "Nhóm khách", parents=(), mime=FOLDER_TYPE, sharedWithMe=True)
        self.put("d-agenda", "lịch họp.txt", parents=("s-team",), mime="text/plain")
        self.select_tab("Upload File")
        self.open_folder("Dự án 2026")
        self.space("Được chia sẻ")
        self.wait_rows(lambda rows: any("Nhóm khách" in n for n in rows), "shared with me", SHARED_PANE)
        self.open_folder("Nhóm khách", SHARED_PANE)
        self.restart()
        try:
            # The views are made before the sign-in status names the account; once it has, each
            # view has listed its open folder and the prefetch the four spaces.
            self.wait_start_listings()
            views = (("Upload File", DRIVE_PANE, "kế hoạch"), ("Google Drive", SHARED_PANE, "lịch họp"))
            trails = {}
            for nav, pane, _ in views:
                self.select_tab(nav)
                trails[nav] = self.crumbs(pane)
            check_equal(trails, {"Upload File": ["My Drive", "Dự án 2026"],
                                 "Google Drive": ["Được chia sẻ", "Nhóm khách"]}, "the trails after a restart")
            for nav, pane, row in views:
                self.select_tab(nav)
                self.wait_rows(lambda rows: any(row in n for n in rows), f"the {nav} folder's rows", pane)
        finally:
            self.space("Drive của tôi")
            self.select_tab("Upload File")
            self.pane().find_text('*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()
            self.wait_rows(lambda rows: any("Lưu trữ" in n for n in rows), "My Drive's rows")

    # My Drive -----------------------------------------------------------------------------

    def browse(self):
        check_equal(self.crumbs(), ["My Drive"], "crumbs at the root")
        self.open_folder("Dự án 2026")
        self.wait_rows(lambda rows: any("kế hoạch" in n for n in rows), "the folder's rows")
        check_equal(self.crumbs(), ["My Drive", "Dự án 2026"], "crumbs in the folder")
        self.pane().find_text('*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()
        self.wait_rows(lambda rows: any("Dự án 2026" in n for n in rows), "back at the root")

    def search(self):
        box = self.in_pane('input[aria-label="Tìm tệp trên toàn Google Drive"]')
        box.send_keys("kế hoạch\ue007")
        self.wait_rows(lambda rows: len(rows) == 1 and "kế hoạch" in rows[0], "one search match")
        self.click_label("Làm mới danh sách")
        self.wait_rows(lambda rows: any("Dự án 2026" in n for n in rows), "the root again")

    def new_folder(self):
        self.in_pane('button[aria-label="Tạo thư mục mới"]').click()
        field = self.s.find("#new-folder-input")
        field.send_keys("Hợp đồng")
        self.dialog().find_text("button", "Tạo thư mục").click()
        self.wait_text('Đã tạo thư mục "Hợp đồng"')
        self.wait_rows(lambda rows: any("Hợp đồng" in n for n in rows), "the new folder's row")
        check(any(c["name"] == "Hợp đồng" for c in self.drive.children("root")), "the folder on Drive")

    def rename(self):
        self.context_menu("Báo cáo quý 4.pdf", "Đổi tên")
        self.fake.control("clear")
        self.dialog().find_text("button", "Lưu tên mới").click()  # unchanged
        wait(lambda: not self.s.find_all("dialog[open]"), 5, "the dialog to close")
        check(not [q for q in self.fake.control("requests", method="GET") if q["method"] == "PATCH"],
              "an unchanged name sent a request")
        self.context_menu("Báo cáo quý 4.pdf", "Đổi tên")
        self.retype(self.s.find("#rename-drive-input"), "Báo cáo năm.pdf")
        self.dialog().find_text("button", "Lưu tên mới").click()
        self.wait_text('Đã đổi tên thành "Báo cáo năm.pdf"')
        self.wait_rows(lambda rows: any("Báo cáo năm" in n for n in rows), "the renamed row")

    def move(self):
        self.row("xóa-0.bin").find('input[type="checkbox"]').click()
        self.context_menu("Dự án 2026", "Di chuyển")
        picker = self.dialog()
        wait(lambda: "Lưu trữ" in picker.text, 10, "the picker's folders")
        check("Dự án 2026" not in picker.find(".move-folder-list").text, "the picker listed a moved folder")
        picker.find_text('*[contains(@class,"move-folder-item")]', "Lưu trữ").click()
        wait(lambda: "Di chuyển vào \"Lưu trữ\"" in self.dialog().text, 10, "the target crumb")
        self.dialog().find_text("button", "Di chuyển vào").click()
        self.wait_text('Đã di chuyển 1 mục tới "Lưu trữ"')
        self.wait_rows(lambda rows: not any("Dự án 2026" in n for n in rows), "the moved row to leave")
        check(any(c["name"] == "Dự án 2026" for c in self.drive.children("f-arch")), "moved on Drive")

    def delete(self):
        self.row("xóa-0.bin").find('button[aria-label="Xóa xóa-0.bin"]').click()
        dialog = self.dialog()
        check("Chuyển vào Thùng rác" in dialog.text, f"trash variant: {dialog.text[:200]}")
        dialog.find_text("button", "Chuyển vào Thùng rác").click()
        self.wait_text("Đã chuyển 1 mục vào Thùng rác")
        self.click_when_clear(self.row("xóa-1.bin").find('button[aria-label="Xóa xóa-1.bin"]'))
        self.s.find("dialog[open] .delete-permanent-box").click()
        self.dialog().find_text("button", "Xóa vĩnh viễn").click()
        self.wait_text("Đã xóa vĩnh viễn 1 mục")
        # Four at once, two of which Drive refuses.
        for n in (2, 3, 4, 5):
            self.row(f"xóa-{n}.bin").find('input[type="checkbox"]').click()
        for n in (3, 5):
            self.fake.control("fault", {"route": f"PATCH /drive/v3/files/d-del{n}",
                                        "fault": {"status": 403, "body": {"error": {"code": 403,
                                                  "message": "The user does not have sufficient permissions"}}}})
        self.in_pane('button[title="Xóa 4 mục đã chọn"]').click()
        self.dialog().find_text("button", "Chuyển vào Thùng rác").click()
        self.wait_text("Đã chuyển 2 mục vào Thùng rác")
        self.wait_text("Không thể xóa 2 mục")
        check(self.has_row("xóa-3.bin") and self.has_row("xóa-5.bin") and not self.has_row("xóa-2.bin"),
              f"rows after a partial delete: {self.row_names()}")
        self.screenshot("drive-partial-delete")

    def preview(self):
        self.row("Ảnh bìa.png").find('button[title="Xem trước: Ảnh bìa.png"]').click()
        wait(lambda: self.s.find_all("dialog[open] img.lightbox-img"), 15, "the preview image")
        decoded = self.s.execute("return document.querySelector('dialog[open] img.lightbox-img').naturalWidth;")
        check(decoded > 0, "the preview image did not decode")
        check_equal(self.dialog().attribute("closedby"), "any", "the preview's light dismiss")
        self.screenshot("drive-preview")
        self.click_label("Đóng xem trước")

    def thumbnails(self):
        self.in_pane('button[title="Xem dạng thẻ và ảnh thu nhỏ"]').click()

        def decoded():
            return self.s.execute(
                "return Array.from(document.querySelectorAll('.tab-host:not([hidden]) img.drive-card-img'))"
                ".filter(i => i.complete && i.naturalWidth > 0).length;")
        wait(lambda: decoded() >= 1, 20, "the first decoded thumbnail")
        # The second image is below the fold: scrolling brings its card near, and it loads then.
        self.s.execute("document.querySelector('.tab-host:not([hidden]) .drive-grid-wrap').scrollTop = 1e6;")
        wait(lambda: decoded() >= 2, 20, "the second decoded thumbnail")
        self.screenshot("drive-cards")
        self.in_pane('button[title="Xem dạng danh sách"]').click()

    # Downloads ----------------------------------------------------------------------------

    def download_folder(self):
        target = os.path.join(self.sandbox.home, "Tải về Drive")
        os.makedirs(target, exist_ok=True)
        self.open_local(target)
        self.open_folder("Lưu trữ")
        self.wait_rows(lambda rows: any("Dự án 2026" in n for n in rows), "Lưu trữ's rows")
        self.row("Dự án 2026").find('input[type="checkbox"]').click()
        chooser = NativeFileDialog()
        self.in_pane('button[title="Chọn thư mục lưu và tải xuống đa luồng"]').click()
        chooser.choose(target)
        self.wait_text("Đã thêm 1 mục vào hàng đợi tải xuống")
        wait(lambda: os.path.exists(os.path.join(target, "Dự án 2026", "kế hoạch.txt")), 60, "the files on disk")
        self.select_tab("Upload File")
        self.wait_rows(lambda rows: any("Dự án 2026" in n for n in rows), "the local pane showing the download",
                       selector=LOCAL_PANE, timeout=20)
        self.pane().find_text('*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()

    # The local pane -----------------------------------------------------------------------

    def open_local(self, path):
        chooser = NativeFileDialog()
        self.click_label("Mở thư mục khác")
        chooser.choose(path)
        wait(lambda: self.in_pane('.local-breadcrumb', LOCAL_PANE).attribute("title") == path, 10, "the local folder")

    def local_basics(self):
        base = os.path.join(self.sandbox.home, "Ảnh gia đình")
        os.makedirs(os.path.join(base, "Tết"), exist_ok=True)
        for name, rgb in (("biển.png", (0, 90, 200)), ("núi.png", (30, 160, 60))):
            with open(os.path.join(base, name), "wb") as f:
                f.write(png(640, 480, rgb))
        with open(os.path.join(base, "Tết", "pháo hoa.txt"), "w") as f:
            f.write("chúc mừng năm mới")
        self.open_local(base)
        self.wait_rows(lambda rows: {"Tết", "biển.png", "núi.png"} <= {r.split(" ")[0] for r in rows} or
                       sum(1 for r in rows if "biển" in r or "núi" in r or "Tết" in r) == 3,
                       "the local rows", selector=LOCAL_PANE)
        self.row("Tết", LOCAL_PANE).find_text("button", "Tết").click()
        self.wait_rows(lambda rows: any("pháo hoa" in r for r in rows), "the sub-folder", selector=LOCAL_PANE)
        self.click_label("Lên thư mục cha")
        self.wait_rows(lambda rows: any("biển" in r for r in rows), "back up", selector=LOCAL_PANE)
        # Previews open from the card view.
        self.in_pane('button[title="Xem dạng thẻ và ảnh thu nhỏ"]', LOCAL_PANE).click()
        self.in_pane('button[aria-label="Xem trước ảnh biển.png"]', LOCAL_PANE).click()
        wait(lambda: self.s.execute("const i = document.querySelector('dialog[open] img.lightbox-img');"
                                    "return !!i && i.complete && i.naturalWidth > 0;"), 15, "the local preview")
        self.screenshot("local-preview")
        self.click_label("Đóng xem trước")
        self.in_pane('button[title="Xem dạng danh sách"]', LOCAL_PANE).click()
        self.click_label("Tạo thư mục mới trên máy")
        self.s.find("#new-local-folder-input").send_keys("Album mới")
        self.dialog().find_text("button", "Tạo thư mục").click()
        wait(lambda: os.path.isdir(os.path.join(base, "Album mới")), 10, "the local folder on disk")
        self.wait_rows(lambda rows: any("Album mới" in r for r in rows), "the new local row", selector=LOCAL_PANE)
        self.local_base = base

    def local_sort_headers(self):
        def headers():
            return self.s.execute(
                "return [...document.querySelectorAll(arguments[0])].map(th => {"
                " const icon = th.querySelector('svg.sort-icon');"
                " return [th.innerText.trim(), th.getAttribute('aria-sort'),"
                "         icon && getComputedStyle(icon).opacity, icon && icon.classList.contains('is-down')]; });",
                f".tab-host:not([hidden]) {LOCAL_PANE} thead th:has(button)")
        check_equal(headers(), [["Tên tệp / Thư mục", "ascending", "1", False], ["Kích thước", None, "0.3", False]],
                    "the headers at first")
        self.in_pane("thead th:nth-child(3) button", LOCAL_PANE).click()
        check_equal(headers(), [["Tên tệp / Thư mục", None, "0.3", False], ["Kích thước", "descending", "1", True]],
                    "the headers sorted by size")
        self.in_pane("thead th:nth-child(2) button", LOCAL_PANE).click()
        check_equal(headers()[0], ["Tên tệp / Thư mục", "ascending", "1", False], "the name header again")

    def local_zip(self):
        for name in ("Tết", "biển.png", "núi.png"):
            self.row(name, LOCAL_PANE).find('input[type="checkbox"]').click()
        self.in_pane('button[title^="Nén 3 mục"]', LOCAL_PANE).click()
        self.retype(self.dialog().find("#zip-archive-name-input"), "Ảnh gia đình.zip")
        self.dialog().find_text("button", "Nén & Upload ngay").click()
        wait(lambda: any(c["name"] == "Ảnh gia đình.zip" for c in self.drive.children("root")), 60,
             "the archive in Drive")
        # A second job, cancelled from its card while the fake holds its upload.
        self.fake.control("upload-bandwidth", {"bytesPerSecond": 1})
        big = os.path.join(self.local_base, "lớn.bin")
        try:
            # Four letters at random: the deepest match search finds short matches everywhere, so
            # the job compresses at a few MB/s and a cancel reaches it long before the end.
            letters = bytes(b"ACGT"[i & 3] for i in range(256))
            with open(big, "wb") as f:
                for _ in range(6):
                    f.write(os.urandom(16 * 1024 * 1024).translate(letters))
            self.click_label("Làm mới thư mục máy tính")
            self.wait_rows(lambda rows: any("lớn.bin" in r for r in rows), "the big file", selector=LOCAL_PANE)
            self.row("lớn.bin", LOCAL_PANE).find('input[type="checkbox"]').click()
            self.in_pane('button[title^="Nén 1 mục"]', LOCAL_PANE).click()
            self.dialog().find('#zip-level-select option[value="max"]').click()
            self.dialog().find_text("button", "Nén & Upload ngay").click()
            self.select_tab("Trang chủ")  # the zip cards stand above the transfers tab
            # The page notes when the cancelled card comes and goes: on a loaded machine a poll
            # can miss a card that stands for 2.5 s.
            self.s.execute(
                "window.__cancelledCard = {};"
                "const seen = () => document.body.textContent.includes('Đã hủy nén');"
                "new MutationObserver(() => {"
                "  const card = window.__cancelledCard;"
                "  if (card.shown === undefined && seen()) card.shown = performance.now();"
                "  else if (card.shown !== undefined && card.left === undefined && !seen()) card.left = performance.now();"
                "}).observe(document.body, {subtree: true, childList: true, characterData: true});")
            self.click_text("Hủy nén", timeout=20)

            def card():
                return self.s.execute("return window.__cancelledCard;") or {}
            wait(lambda: "shown" in card(), 60, "'Đã hủy nén'")
            wait(lambda: "left" in card(), 30, "the cancelled card to leave")
            stood = card()["left"] - card()["shown"]
            check(stood > 1500, f"the cancelled card left after {stood:.0f} ms, before 2.5 s")
            check(not any(c["name"].startswith("lớn") for c in self.drive.children("root")),
                  "a cancelled zip queued")
            queued = self.s.execute("return Array.from(document.querySelectorAll('.transfer-list > article'))"
                                    ".map(a => a.innerText).filter(t => t.includes('lớn'));")
            check(not queued, f"the cancelled job queued a transfer: {queued}")
        finally:
            # The journeys after this one upload at full speed, whatever became of this one.
            self.fake.control("upload-bandwidth", {"bytesPerSecond": 0})
            with contextlib.suppress(FileNotFoundError):
                os.remove(big)
            self.select_tab("Upload File")

    def local_sync(self):
        # The pane shows "Ảnh gia đình"; Drive shows My Drive, the sync's target.
        self.in_pane('button[title^="Đồng bộ 1 chiều thư mục hiện tại"]', LOCAL_PANE).click()
        self.wait_text("Đồng bộ: đã thêm", timeout=30)

        def holds_tree(tree):
            if isinstance(tree.get("Tết"), dict) and tree["Tết"].get("pháo hoa.txt") == "chúc mừng năm mới".encode():
                return True
            return any(isinstance(sub, dict) and holds_tree(sub) for sub in tree.values())

        def synced():
            return holds_tree(self.drive.tree("root"))
        wait(synced, 60, "the synced tree in Drive")
        self.select_tab("Upload File")

    def local_upload(self):
        self.select_tab("Upload File")
        self.row("núi.png", LOCAL_PANE).find('input[type="checkbox"]').click()
        self.in_pane('button[title^="Upload 1 mục vào"]', LOCAL_PANE).click()
        self.wait_text("Đã thêm 1 mục vào hàng đợi tải lên")

    def local_row_of_size(self, size):
        """The local table's row whose size column reads `size`."""
        for tr in self.s.find_all(f".tab-host:not([hidden]) {LOCAL_PANE} .local-table tbody tr"):
            if tr.find(".local-col-size").text == size:
                return tr
        raise AssertionError(f"no local row of {size}")

    def local_checked_sizes(self):
        return self.s.execute(
            "return [...document.querySelectorAll(arguments[0])].filter(tr => tr.querySelector('input').checked)"
            ".map(tr => tr.querySelector('.local-col-size').innerText);",
            f".tab-host:not([hidden]) {LOCAL_PANE} .local-table tbody tr")

    def local_names_not_utf8(self):
        # Two names that are not UTF-8 read as "\uFFFD.txt", like the third file, which is really named so.
        folder = os.path.join(self.sandbox.home, "Tên lạ")
        os.makedirs(folder, exist_ok=True)
        for name, data in ((b"\xe0.txt", b"a"), (b"\xe1.txt", b"bb"), ("\uFFFD.txt".encode(), b"ccc")):
            with open(os.path.join(os.fsencode(folder), name), "wb") as f:
                f.write(data)
        self.select_tab("Upload File")
        self.open_local(folder)
        self.wait_rows(lambda rows: rows == ["\uFFFD.txt"] * 3, "the three rows", selector=LOCAL_PANE)
        refusal = ('Không thể thao tác với "\uFFFD.txt": tên hoặc đường dẫn có ký tự không phải UTF-8 nên ứng dụng '
                   'không xác định được đúng tệp. Hãy đổi tên rồi thử lại.')
        self.local_row_of_size("1 B").find('input[type="checkbox"]').click()
        check_equal(self.local_checked_sizes(), ["1 B"], "the checked rows")
        self.in_pane('button[title^="Upload 1 mục vào"]', LOCAL_PANE).click()
        wait(lambda: self.in_pane(".error-banner", LOCAL_PANE).text == refusal, 10, "the refusal")
        self.local_row_of_size("1 B").find('input[type="checkbox"]').click()
        self.click_label("Làm mới thư mục máy tính")  # clears the text
        wait(lambda: not self.s.find_all(f"{LOCAL_PANE} .error-banner"), 10, "the refusal to go")
        self.wait_rows(lambda rows: rows == ["\uFFFD.txt"] * 3, "the rows again", selector=LOCAL_PANE)
        self.local_row_of_size("2 B").find('button[aria-label="Upload \uFFFD.txt lên Drive"]').click()
        wait(lambda: self.in_pane(".error-banner", LOCAL_PANE).text == refusal, 10, "the refusal of the row")
        self.screenshot("local-name-not-utf8")
        # The real file goes up by itself, with its own bytes; nothing else of that name reached Drive.
        self.local_row_of_size("3 B").find('button[aria-label="Upload \uFFFD.txt lên Drive"]').click()
        self.wait_text("Đã thêm 1 mục vào hàng đợi tải lên")
        wait(lambda: any(c["name"] == "\uFFFD.txt" for c in self.drive.children("root")), 60, "the file on Drive")
        landed = [c for c in self.drive.children("root") if c["name"] == "\uFFFD.txt"]
        check_equal([self.drive.content(c["id"]) for c in landed], [b"ccc"], "what reached Drive")

    # Drops --------------------------------------------------------------------------------

    def drop_into_folder(self):
        self.select_tab("Upload File")
        self.wait_listing_matches_drive()
        self.open_folder("Lưu trữ")
        self.wait_rows(lambda rows: any("Dự án 2026" in n for n in rows), "Lưu trữ's rows")
        dropped = os.path.join(self.sandbox.root, "thả vào.txt")
        with open(dropped, "w") as f:
            f.write("kéo thả")
        source = DragSource(self.drag_source, DRAG_SOURCE_AT, [dropped])
        try:
            source.drag_to(DROP_AT, self.drop_overlay_shown)
            check_equal(source.wait_end(), "dropped", "the drag source's outcome")
        finally:
            source.close()
        self.wait_text('"Lưu trữ"')
        wait(lambda: any(c["name"] == "thả vào.txt" for c in self.drive.children("f-arch")), 60,
             "the dropped file in Lưu trữ")

    # The shared tab -----------------------------------------------------------------------

    def space(self, name):
        self.select_tab("Google Drive")
        self.s.find_text('*[@aria-label="Không gian Google Drive"]//button', name).click()

    def clipboard(self):
        return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True).stdout

    def share_link(self):
        self.space("Drive của tôi")
        self.wait_rows(lambda rows: any("Ảnh bìa" in n for n in rows), "My Drive in the shared tab", SHARED_PANE)
        self.row("Ảnh bìa.png", SHARED_PANE).find('button[aria-label="Lấy link chia sẻ Ảnh bìa.png"]').click()
        self.wait_text("Đã tạo link công khai & copy vào Clipboard (1 mục)")
        wait(lambda: "i-cover" in self.clipboard(), 10, "the link on the clipboard")

    def click_when_clear(self, element, timeout=10):
        """Clicks once nothing covers the element: a toast may lie over it for a few seconds."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return element.click()
            except WebDriverError as e:
                if e.code != "element click intercepted" or time.monotonic() > deadline:
                    raise
            time.sleep(0.3)

    def history_revoke(self):
        self.click_when_clear(self.in_pane('button[aria-label="Đóng thông báo chia sẻ"]', SHARED_PANE))
        self.click_when_clear(
            self.row("Đội ngũ.png", SHARED_PANE).find('button[aria-label="Lấy link chia sẻ Đội ngũ.png"]'))
        wait(lambda: "i-team" in self.clipboard(), 10, "the second link")
        self.in_pane('button[aria-label="Lịch sử link đã chia sẻ"]', SHARED_PANE).click()
        dialog = self.dialog()
        rows = dialog.find_all(".share-history-row")
        check_equal(len(rows), 2, "history rows")
        check("Đội ngũ.png" in rows[0].text, "the newest first")
        rows[1].find('button[title="Thu hồi quyền chia sẻ công khai"]').click()
        self.wait_text("Đã thu hồi quyền chia sẻ công khai")
        wait(lambda: len(self.dialog().find_all(".share-history-row")) == 1, 10, "the revoked entry to leave")
        self.screenshot("shared-history")
        self.dialog().find_text("button", "Đóng").click()

    def shared_with_me(self):
        self.put("s-guest", "Tài liệu khách.docx", parents=(), sharedWithMe=True,
                 permissions=[{"id": "p-me", "type": "user", "role": "reader", "emailAddress": "a@example.com"}])
        self.space("Được chia sẻ")
        self.wait_rows(lambda rows: any("Tài liệu khách" in n for n in rows), "shared with me", SHARED_PANE)
        self.row("Tài liệu khách.docx", SHARED_PANE).find('button[aria-label="Xóa Tài liệu khách.docx"]').click()
        dialog = self.dialog()
        check("Gỡ khỏi Được chia sẻ" in dialog.text, f"remove variant: {dialog.text[:200]}")
        dialog.find_text("button", "Gỡ khỏi Được chia sẻ").click()
        self.wait_text("Đã gỡ 1 mục khỏi Được chia sẻ")

    def trash(self):
        self.space("Thùng rác")
        self.wait_rows(lambda rows: any("xóa-0" in n for n in rows), "the trash", SHARED_PANE)
        self.row("xóa-0.bin", SHARED_PANE).find_text("button", "Khôi phục").click()
        self.wait_text("Đã khôi phục 1 mục từ Thùng rác")
        check(any(c["name"] == "xóa-0.bin" for c in self.drive.children("root")), "restored on Drive")
        self.in_pane('button[title="Xóa vĩnh viễn toàn bộ Thùng rác"]', SHARED_PANE).click()
        self.dialog().find_text("button", "Xóa vĩnh viễn tất cả").click()
        self.wait_text("Đã dọn sạch Thùng rác Google Drive")

    def empty_trash_elsewhere(self):
        wait(lambda: "Đã dọn sạch Thùng rác Google Drive" not in self.text(), 15, "the last emptying's toast to leave")
        self.put("t-old", "bản cũ.bin", trashed=True)
        self.space("Thùng rác")
        self.in_pane('button[aria-label="Làm mới danh sách"]', SHARED_PANE).click()
        self.wait_rows(lambda rows: any("bản cũ" in n for n in rows), "the trash", SHARED_PANE)
        # Drive takes its time; meanwhile the person closes the dialog and opens My Drive.
        self.fake.control("fault", {"route": "DELETE /drive/v3/files/trash", "fault": {"delayMs": 8000}})
        self.in_pane('button[title="Xóa vĩnh viễn toàn bộ Thùng rác"]', SHARED_PANE).click()
        self.dialog().find_text("button", "Xóa vĩnh viễn tất cả").click()

        def emptying():
            return [q for q in self.requests() if q["method"] == "DELETE" and q["path"] == "/drive/v3/files/trash"]
        wait(emptying, 10, "the emptying to reach Drive")
        self.s.press_keys(ESCAPE)
        wait(lambda: not self.s.find_all("dialog[open]"), 5, "the dialog to close")
        self.space("Drive của tôi")
        self.wait_rows(lambda rows: any("Lưu trữ" in n for n in rows), "My Drive", SHARED_PANE)
        check(not emptying()[-1].get("status"), "Drive answered the emptying before My Drive was open")
        self.wait_text("Đã dọn sạch Thùng rác Google Drive", timeout=20)
        self.screenshot("shared-emptied-elsewhere")
        rows = self.row_names(SHARED_PANE)
        check(any("Lưu trữ" in n for n in rows), f"My Drive after the trash was emptied: {rows}")
        self.space("Thùng rác")
        self.wait_rows(lambda rows: rows == ["Thư mục trống."], "the empty trash", SHARED_PANE)
        self.space("Drive của tôi")

    def trash_drop_goes_to_my_drive(self):
        self.space("Thùng rác")
        self.wait_rows(lambda rows: rows == ["Thư mục trống."], "the empty trash", SHARED_PANE)
        for label in ("Upload File vào đây", "Upload Thư mục", "Tạo thư mục mới"):
            check(not self.in_pane(f'button[aria-label="{label}"]', SHARED_PANE).enabled, f"{label!r} in the trash")
        dropped = os.path.join(self.sandbox.root, "thả trên thùng rác.txt")
        with open(dropped, "w") as f:
            f.write("vào My Drive")
        overlays = []
        source = DragSource(self.drag_source, DRAG_SOURCE_AT, [dropped])
        try:
            source.drag_to(DROP_AT, self.drop_overlay_shown,
                           while_over=lambda: overlays.append(self.s.find(".global-drop-overlay").text))
            check_equal(source.wait_end(), "dropped", "the drag source's outcome")
        finally:
            source.close()
        check(overlays and "Thả tệp hoặc thư mục để tải lên: My Drive" in overlays[0],
              f"the drop overlay over the trash read {overlays}")
        wait(lambda: any(name == "thả trên thùng rác.txt" for name, _ in self.rows()), 15, "the dropped file's row")
        # The row can come with the queue's own event, before the drop's answer opens the tab.
        open_tab = "return document.querySelector('.tab-host:not([hidden])').dataset.tab;"
        wait(lambda: self.s.execute(open_tab) == "transfers", 15, "the transfers tab after the drop")
        self.wait_text('Đã thêm 1 mục vào hàng đợi tải lên "My Drive"')
        wait(lambda: any(c["name"] == "thả trên thùng rác.txt" for c in self.drive.children("root")), 60,
             "the dropped file in My Drive")
        self.space("Drive của tôi")

    def shared_download_label(self):
        self.space("Drive của tôi")
        self.wait_rows(lambda rows: any("Ảnh bìa" in n for n in rows), "My Drive", SHARED_PANE)
        button = self.in_pane('button[title="Chọn thư mục lưu và tải xuống đa luồng"]', SHARED_PANE)
        check_equal(button.text.strip(), "Tải (0)", "the download button")
        box = self.row("Ảnh bìa.png", SHARED_PANE).find('input[type="checkbox"]')
        box.click()
        check_equal(button.text.strip(), "Tải (1)", "the download button with one item selected")
        box.click()

    def shared_drives(self):
        self.fake.control("shared-drive", {"id": "sd-team", "name": "Nhóm Thiết kế",
                                           "createdTime": "2026-01-05T08:00:00.000Z"})
        self.space("Bộ nhớ dùng chung")
        self.wait_rows(lambda rows: any("Nhóm Thiết kế" in n for n in rows), "the shared drives", SHARED_PANE)

    def scroll_restore(self):
        for n in range(60):
            self.put(f"d-many{n:02d}", f"nhiều-{n:02d}.txt")
        scroll_box = "document.querySelector('.tab-host:not([hidden]) .drive-table-wrap')"
        offsets = {}
        for tab, pane in (("Upload File", DRIVE_PANE), ("Google Drive", SHARED_PANE)):
            self.select_tab(tab)
            if tab == "Google Drive":
                self.space("Drive của tôi")
            else:
                self.pane().find_text('*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()
            self.in_pane('button[aria-label="Làm mới danh sách"]', pane).click()
            self.wait_rows(lambda rows: any("nhiều-" in n for n in rows), "many rows", pane)
            offsets[tab] = self.s.execute(f"const e = {scroll_box}; e.scrollTop = 600; return e.scrollTop;")
            check(offsets[tab] > 0, f"the {tab} list did not scroll")
        for tab in ("Trang chủ", "Upload File", "Cài đặt hệ thống", "Google Drive"):
            self.select_tab(tab)
            if tab in offsets:
                back = self.s.execute(f"return {scroll_box}.scrollTop;")
                check_equal(back, offsets[tab], f"the {tab} tab's scroll position")

    def long_lists(self):
        """Lists long enough to be drawn a window at a time, in the narrow panes of the split."""
        self.put("f-long", "Danh sách dài", mime=FOLDER_TYPE)
        for n in range(300):
            self.image(f"i-long{n:03d}", f"ảnh-{n:03d}.png", parents=("f-long",))
        local = os.path.join(self.sandbox.home, "Danh sách dài")
        os.makedirs(local, exist_ok=True)
        for n in range(300):
            open(os.path.join(local, f"tệp-{n:03d}.txt"), "w").close()
        self.select_tab("Upload File")
        self.s.set_window_size(*DEFAULT_SIZE)
        self.pane().find_text('*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()
        self.in_pane('button[aria-label="Làm mới danh sách"]').click()
        self.wait_rows(lambda rows: any("Danh sách dài" in n for n in rows), "the long folder's row")
        self.open_folder("Danh sách dài")
        self.wait_rows(lambda rows: any("ảnh-000" in n for n in rows), "the long folder's first rows")
        self.open_local(local)
        self.wait_rows(lambda rows: any("tệp-000" in n for n in rows), "the long local folder", LOCAL_PANE)

        def scroll_to_end(pane, wrap, items, last):
            """Drags the scroll bar to the end in one step, as a person flinging it down does; the
            last item then shows inside the list's box and stays there."""
            box = f".tab-host:not([hidden]) {pane} {wrap}"
            self.s.execute("const w = document.querySelector(arguments[0]); w.scrollTop = w.scrollHeight;", box)
            shown = ("const w = document.querySelector(arguments[0]); const b = w.getBoundingClientRect();"
                     "const e = [...w.querySelectorAll(arguments[1])].find(e => e.innerText.includes(arguments[2]));"
                     "if (!e) return false; const r = e.getBoundingClientRect();"
                     "return r.top >= b.top - 1 && r.bottom <= b.bottom + 1;")
            wait(lambda: self.s.execute(shown, box, items, last), 10, f"{last} in view")
            time.sleep(0.5)
            check(self.s.execute(shown, box, items, last), f"{last} left the view again")

        for pane, wrap, last in ((DRIVE_PANE, ".drive-table-wrap", "ảnh-299"), (LOCAL_PANE, ".pane-table-wrap", "tệp-299")):
            # Rows span the table: narrow panes hide columns, which must not leave empty ones.
            inner, cells = self.s.execute(
                "const w = document.querySelector(arguments[0]).parentElement;"
                "const r = w.querySelector('tbody tr:not(.window-spacer) td:last-child').getBoundingClientRect();"
                "return [w.getBoundingClientRect().left + w.clientLeft + w.clientWidth, r.right];",
                f".tab-host:not([hidden]) {pane} .drive-table")
            check(abs(inner - cells) <= 1, f"a row's cells end at {cells} px in a list ending at {inner} px")
            scroll_to_end(pane, wrap, "tbody tr", last)
        self.screenshot("long-lists-end")
        for pane, last in ((DRIVE_PANE, "ảnh-299"), (LOCAL_PANE, "tệp-299")):
            self.in_pane('button[title="Xem dạng thẻ và ảnh thu nhỏ"]', pane).click()
            self.in_pane(".drive-grid-wrap .drive-card", pane)
            scroll_to_end(pane, ".drive-grid-wrap", ".drive-card", last)
        self.screenshot("long-cards-end")
        for pane in (DRIVE_PANE, LOCAL_PANE):
            self.in_pane('button[title="Xem dạng danh sách"]', pane).click()

    def focus_in_long_lists(self):
        """The long folders of `long_lists` are open in both panes. A person scrolls near the end of
        each list, reaches the first item in view (its check box, clicked twice so that the selection
        stays) and walks up with Shift+Tab until the list's window has stepped up at both ends (rows
        came at the top and left at the bottom), and a little further. The focus stays on a row
        control, and the row holding it is never taken out of the list and put back: this engine
        keeps the focus of an element put back at once, others do not."""
        focus_in_row = ("const w = document.querySelector(arguments[0]); const a = document.activeElement;"
                        "return !!a && w.contains(a) && !!a.closest('[data-window-row]');")
        watch_focused_row = (
            "const w = document.querySelector(arguments[0]); window.__focusedRowTakenOut = false;"
            "if (window.__rowWatch) window.__rowWatch.disconnect();"
            "window.__rowWatch = new MutationObserver(changes => { const a = document.activeElement;"
            " for (const c of changes) for (const n of c.removedNodes)"
            "  if (n.contains && n.contains(a)) window.__focusedRowTakenOut = true; });"
            "window.__rowWatch.observe(w, {childList: true, subtree: true});")
        spacers = ("const s = document.querySelector(arguments[0]).querySelectorAll(':scope .window-spacer');"
                   "return [s[0].offsetHeight, s[s.length - 1].offsetHeight];")
        first_in_view = ("const w = document.querySelector(arguments[0]); const top = w.getBoundingClientRect().top"
                         " + (w.querySelector('thead') ? w.querySelector('thead').offsetHeight : 0);"
                         "const row = [...w.querySelectorAll('[data-window-row]')]"
                         ".find(e => e.getBoundingClientRect().top >= top);"
                         "return row ? row.querySelector('input[type=checkbox]') : null;")
        for pane, wrap, view in ((DRIVE_PANE, ".drive-table-wrap", "list"), (LOCAL_PANE, ".pane-table-wrap", "list"),
                                 (DRIVE_PANE, ".drive-grid-wrap", "grid"), (LOCAL_PANE, ".drive-grid-wrap", "grid")):
            case = f"{pane.split('=')[1][:-1]} as a {view}"
            box = f".tab-host:not([hidden]) {pane} {wrap}"
            self.in_pane('button[title="Xem dạng thẻ và ảnh thu nhỏ"]' if view == "grid"
                         else 'button[title="Xem dạng danh sách"]', pane).click()
            self.in_pane(f"{wrap} [data-window-row]", pane)
            self.s.execute("const w = document.querySelector(arguments[0]);"
                           "w.scrollTop = 0.8 * (w.scrollHeight - w.clientHeight);", box)
            self.s.execute_async(FRAMES)
            # A loaded machine can draw the window's rows for the new place some frames later.
            in_view = wait(lambda: self.s.execute(first_in_view, box), 15, f"{case}: a row in view after the scroll")
            mark = Element(self.s, in_view[ELEMENT_KEY])
            mark.click()
            mark.click()
            check(self.s.execute(focus_in_row, box), f"{case}: the focus is not on the check box clicked")
            self.s.execute(watch_focused_row, box)
            top, bottom = self.s.execute(spacers, box)
            presses = after_step = 0
            while after_step < 4:
                self.s.press_keys(SHIFT, TAB)
                presses += 1
                # Read once the move has been drawn: a step of the window comes a frame after the
                # scroll that the focus made.
                self.s.execute_async(FRAMES)
                check(self.s.execute(focus_in_row, box),
                      f"{case}: the focus left the rows after {presses} Shift+Tab presses")
                check(not self.s.execute("return window.__focusedRowTakenOut;"),
                      f"{case}: the row holding the focus was taken out and put back after {presses} presses")
                now_top, now_bottom = self.s.execute(spacers, box)
                if now_top < top and now_bottom > bottom:
                    after_step += 1
                check(presses < 200, f"{case}: the window never stepped up")
            self.s.execute("window.__rowWatch.disconnect();")
            if view == "list":
                # The list's length and each row's place, for assistive technology.
                count, index, name = self.s.execute(
                    "const row = document.activeElement.closest('tr');"
                    "return [row.closest('table').getAttribute('aria-rowcount'), row.getAttribute('aria-rowindex'),"
                    " row.querySelector('td:nth-child(2)').innerText];")
                check_equal(count, "301", f"{case}: the table's row count")
                check_equal(int(index), int(name.strip().split("-")[1][:3]) + 2, f"{case}: the row index of {name!r}")
        for pane in (DRIVE_PANE, LOCAL_PANE):
            self.in_pane('button[title="Xem dạng danh sách"]', pane).click()

    # The split panes ----------------------------------------------------------------------

    def narrow_panes(self):
        names = ["Báo cáo tài chính quý 4 năm 2026.xlsx", "Hợp đồng thuê văn phòng Hà Nội.pdf",
                 "Biên bản họp hội đồng quản trị.docx"]
        self.put("f-rev", "Hồ sơ dự án 2026", mime=FOLDER_TYPE)
        self.put("f-rev-sub", "Bản nháp cuối năm", parents=("f-rev",), mime=FOLDER_TYPE)
        for n, name in enumerate(names):
            self.put(f"d-rev{n}", name, parents=("f-rev-sub",))
        local = os.path.join(self.sandbox.home, "Tài liệu công ty", "Hợp đồng khách hàng 2026")
        os.makedirs(os.path.join(local, "Bản ký kết chính thức"), exist_ok=True)
        for name in names:
            with open(os.path.join(local, name), "w") as f:
                f.write(name)
        self.select_tab("Upload File")
        self.s.set_window_size(*DEFAULT_SIZE)
        self.pane().find_text('*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()
        self.in_pane('button[aria-label="Làm mới danh sách"]').click()
        self.wait_rows(lambda rows: "Hồ sơ dự án 2026" in rows, "the new folder in My Drive")
        self.open_folder("Hồ sơ dự án 2026")
        self.wait_rows(lambda rows: "Bản nháp cuối năm" in rows, "its sub-folder")
        self.open_folder("Bản nháp cuối năm")
        self.wait_rows(lambda rows: names[0] in rows, "the long names in Drive")
        self.open_local(local)
        self.wait_rows(lambda rows: names[0] in rows, "the long names on the computer", LOCAL_PANE)
        problems = []
        for theme in ("light", "dark"):
            self.set_quick_theme(theme)
            for width, height in (DEFAULT_SIZE, MINIMUM_SIZE):
                self.s.set_window_size(width, height)
                self.s.execute_async(FRAMES)
                self.screenshot(f"panes-{theme}-{width}x{height}")
                problems += [f"{theme}, {width}x{height}: {p}" for p in self.s.execute(UNREADABLE)]
                if theme == "dark":
                    mark = self.row(names[0]).find('input[type="checkbox"]')
                    shade = png_pixels.mean_luminance(mark.screenshot_png())
                    if shade >= 110:
                        problems.append(f"{width}x{height}: an unchecked check box is drawn at brightness {shade:.0f} of 255")
        self.set_quick_theme("light")
        self.s.set_window_size(*DEFAULT_SIZE)
        check(not problems, "\n     ".join(problems))

    # The sidebar photo --------------------------------------------------------------------

    def photo(self):
        image = os.path.join(self.sandbox.root, "chân dung.png")
        with open(image, "wb") as f:
            f.write(png(800, 600, (180, 120, 60)))
        self.s.find('.sidebar input[type="file"]').send_keys(image)
        dialog = self.dialog()
        check("Cắt & chỉnh kích thước ảnh" in dialog.text, "the crop dialog")
        dialog.find_text("button", "Vuông 1:1").click()
        self.screenshot("photo-crop")
        dialog.find_text("button", "Lưu ảnh").click()
        wait(lambda: self.s.find_all('.sidebar img[alt="Ảnh cá nhân"]'), 10, "the photo card")
        self.restart()
        wait(lambda: self.s.find_all('.sidebar img[alt="Ảnh cá nhân"]'), 10, "the photo after a restart")

    # The keyboard -------------------------------------------------------------------------

    def list_requests(self):
        return sum(1 for q in self.fake.control("requests", method="GET")
                   if q["method"] == "GET" and q["path"] == "/drive/v3/files")

    def focused_label(self):
        return self.s.execute("const e = document.activeElement; return e && e.getAttribute('aria-label');")

    def keyboard(self):
        # The photo journey restarted the app: what it lists at start (each view's open folder, then
        # the four spaces) is in before the listings are counted.
        self.wait_start_listings()
        self.select_tab("Upload File")
        # The restart kept the Drive tab in the long folder; My Drive's listing is sent before the
        # listings are counted.
        before = self.list_requests()
        self.pane().find_text('*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()
        wait(lambda: self.list_requests() > before, 10, "My Drive's listing")
        self.wait_rows(lambda rows: "Ảnh bìa.png" in rows, "My Drive's rows")
        self.s.find("body").click()
        # Ctrl+F focuses the active tab's filter, not the hidden shared tab's.
        self.s.press_keys(CONTROL, "f")
        check_equal(self.focused_label(), "Lọc nhanh theo tên hoặc đuôi tệp", "Ctrl+F focus")
        check(self.s.execute("return document.activeElement.closest('.tab-host') === "
                             "document.querySelector('.tab-host:not([hidden])');"), "Ctrl+F reached a hidden tab")
        # Ctrl+R lists the open folder again, once: only the active instance answers it.
        self.s.find("body").click()
        before = self.list_requests()
        self.s.press_keys(CONTROL, "r")
        wait(lambda: self.list_requests() > before, 10, "the reload")
        time.sleep(1.0)
        check_equal(self.list_requests() - before, 1, "listings after Ctrl+R")
        # Space previews the one selected image.
        self.row("Ảnh bìa.png").find('input[type="checkbox"]').click()
        self.s.find("body").click()
        self.s.press_keys(" ")
        wait(lambda: self.s.find_all("dialog[open] img.lightbox-img"), 15, "the preview from Space")
        self.click_label("Đóng xem trước")
        # With a dialog open none of them acts.
        self.in_pane('button[aria-label="Tạo thư mục mới"]').click()
        self.s.find("#new-folder-input")
        self.s.find("dialog[open] h2").click()
        before = self.list_requests()
        self.s.press_keys(CONTROL, "f")
        self.s.press_keys(CONTROL, "r")
        time.sleep(1.0)
        check(self.focused_label() != "Lọc nhanh theo tên hoặc đuôi tệp", "Ctrl+F acted under a dialog")
        check_equal(self.list_requests(), before, "listings under a dialog")
        self.dialog().find_text("button", "Hủy").click()
        self.row("Ảnh bìa.png").find('input[type="checkbox"]').click()

    def context_menu_corner(self):
        self.select_tab("Upload File")
        self.s.set_window_size(*MINIMUM_SIZE)
        self.s.execute("const e = document.querySelector('.tab-host:not([hidden]) .drive-table-wrap');"
                       "e.scrollTop = e.scrollHeight;")
        time.sleep(0.3)
        rows = self.s.find_all(f".tab-host:not([hidden]) {DRIVE_PANE} .drive-table tbody tr")
        # The last row, near the window's bottom right corner.
        self.right_click(rows[-1].find("td:nth-child(2)"), at_right=True)
        menu = self.s.find(".drive-context-menu")
        box = self.s.execute("const r = arguments[0].getBoundingClientRect();"
                             "return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight];", menu.reference())
        check(box[0] >= 0 and box[1] >= 0 and box[2] <= box[4] and box[3] <= box[5], f"menu box {box}")
        self.screenshot("drive-context-menu")
        self.s.press_keys(ESCAPE)
        self.s.set_window_size(*DEFAULT_SIZE)


def main():
    return run_window_journeys(__doc__, "drive-window", Scenario)


if __name__ == "__main__":
    sys.exit(main())
