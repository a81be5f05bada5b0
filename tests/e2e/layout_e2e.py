#!/usr/bin/env python3
"""End-to-end checks of how the real Zephlane window lays out two of its views, against the fake
Google server, read from the page as a person sees it through WebKitWebDriver: the settings'
switches keep their own size beside the theme-drawn check boxes, and in the narrow panes of the
split the loading and empty rows of both tables span the columns the header shows. Screenshots of
the Upload File tab with the split on and of the settings' switches, light and dark, at the
default and the minimum window size are kept as artifacts.

Run by CTest (`e2e.layout`) or by hand:
    python3 tests/e2e/layout_e2e.py --app build/zephlane --fake build/tests/fake_google_server \\
        --notifier build/tests/e2e/notification_stand_in --file-manager build/tests/e2e/file_manager_stand_in \\
        --drag-source build/tests/e2e/drag_source_stand_in
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import drive_window_e2e  # noqa: E402
from drive_window_e2e import DRIVE_PANE, FOLDER_TYPE, FRAMES, LOCAL_PANE  # noqa: E402
from fake_google import run_window_journeys  # noqa: E402
from results import check, check_equal  # noqa: E402
from window_e2e import DEFAULT_SIZE, MINIMUM_SIZE, wait  # noqa: E402

SWITCH_GROUPS = (("engine", "Tốc độ & Truyền tải"), ("system", "Hệ thống & Cập nhật"))
EMPTY_FOLDER = "Thư mục trống"
LONG_NAMES = ("Báo cáo tài chính quý 4 năm 2026.xlsx", "Hợp đồng thuê văn phòng Hà Nội.pdf")

# The message rows of a pane's table as drawn now: [text, columns spanned, header cells shown].
MESSAGE_ROWS_OF = """
const messageRows = pane => {
  const table = document.querySelector(`.tab-host:not([hidden]) ${pane} table`);
  const shown = [...table.tHead.rows[0].cells].filter(c => getComputedStyle(c).display !== 'none').length;
  return [...table.tBodies[0].rows].filter(r => r.cells.length === 1 && !r.classList.contains('window-spacer'))
    .map(r => [r.cells[0].textContent.trim(), r.cells[0].colSpan, shown]);
};
"""
MESSAGE_ROWS = MESSAGE_ROWS_OF + "return messageRows(arguments[0]);"

# Records every message row the pane's table draws from now on, however briefly it shows.
WATCH_MESSAGE_ROWS = MESSAGE_ROWS_OF + """
const pane = arguments[0];
window.__messageRows = [];
if (window.__messageRowWatch) window.__messageRowWatch.disconnect();
window.__messageRowWatch = new MutationObserver(() => window.__messageRows.push(...messageRows(pane)));
window.__messageRowWatch.observe(document.querySelector(`.tab-host:not([hidden]) ${pane} table`),
                                 {childList: true, subtree: true, characterData: true, attributes: true});
"""


class Scenario(drive_window_e2e.Scenario):
    def run(self):
        r = self.results
        with r.case("start", "signed in, the Upload File tab shows the split"):
            self.put("f-empty", EMPTY_FOLDER, mime=FOLDER_TYPE)
            for n, name in enumerate(LONG_NAMES):
                self.put(f"d-long{n}", name)
            self.local = os.path.join(self.sandbox.home, "Hồ sơ khách hàng")
            os.makedirs(os.path.join(self.local, EMPTY_FOLDER), exist_ok=True)
            for name in LONG_NAMES:
                with open(os.path.join(self.local, name), "w") as f:
                    f.write(name)
            self.start()
            self.import_oauth_client()
            self.sign_in_first()
            self.select_tab("Upload File")
            self.wait_rows(lambda rows: EMPTY_FOLDER in rows, "My Drive's rows")
            self.open_local(self.local)
            self.wait_rows(lambda rows: LONG_NAMES[0] in rows, "the local rows", LOCAL_PANE)
        with r.case("settings", "the switches keep their 18 px box beside the theme's check boxes"):
            self.switch_sizes()
        with r.case("panes", "in narrow panes the loading and empty rows span the columns shown"):
            self.message_rows()
        with r.case("screens", "the split and the switches, light and dark, at both sizes"):
            self.shoot_split_and_switches()

    def switch_sizes(self):
        for _, group in SWITCH_GROUPS:
            self.open_settings(group)
            sizes = self.s.execute("return [...document.querySelectorAll('.settings-switch')]"
                                   ".map(e => { const r = e.getBoundingClientRect(); return [r.width, r.height]; });")
            check(sizes, f"no switch in {group}")
            check_equal(sizes, [[18, 18]] * len(sizes), f"the switches' boxes in {group}")

    def message_rows(self):
        self.select_tab("Upload File")
        self.s.set_window_size(*MINIMUM_SIZE)
        self.s.execute_async(FRAMES)
        # At the minimum size both panes are narrow enough to hide their size columns.
        for pane in (LOCAL_PANE, DRIVE_PANE):
            hidden = self.s.execute("return getComputedStyle(document.querySelector("
                                    "`.tab-host:not([hidden]) ${arguments[0]} thead th:nth-child(3)`)).display;", pane)
            check_equal(hidden, "none", f"the size column of {pane} at the minimum size")
        drive_rows = self.rows_while_opening(DRIVE_PANE, self.open_drive_folder_held)
        local_rows = self.rows_while_opening(
            LOCAL_PANE, lambda: self.row(EMPTY_FOLDER, LOCAL_PANE).find_text("button", EMPTY_FOLDER).click())
        self.screenshot("split-empty-folders-960x620")
        problems = []
        for pane, rows in (("Drive", drive_rows), ("local", local_rows)):
            texts = {text for text, _, _ in rows}
            if not (any(t.startswith("Đang") for t in texts) and any("trống" in t for t in texts)):
                problems.append(f"the {pane} pane's loading and empty rows were not both seen: {rows}")
            wrong = [row for row in rows if row[1] != row[2]]
            if wrong:
                problems.append(f"{pane} rows [text, span, header columns shown] span other columns: {wrong}")
        check(not problems, "\n     ".join(problems))
        self.click_label("Lên thư mục cha")
        self.wait_rows(lambda rows: LONG_NAMES[0] in rows, "the local rows again", LOCAL_PANE)
        self.pane().find_text('*[@aria-label="Đường dẫn thư mục"]//button', "My Drive").click()
        self.wait_rows(lambda rows: LONG_NAMES[0] in rows, "My Drive's rows again")
        self.s.set_window_size(*DEFAULT_SIZE)

    def open_drive_folder_held(self):
        """Opens the empty Drive folder with its listing held, so its loading row shows until read."""
        for _ in range(4):  # a background listing may take a hold first
            self.fake.hold("GET /drive/v3/files", "empty-folder")
        try:
            self.open_folder(EMPTY_FOLDER)
            wait(lambda: any(row[0].startswith("Đang tải") for row in self.s.execute(MESSAGE_ROWS, DRIVE_PANE)), 10,
                 "the Drive pane's loading row")
        finally:
            self.fake.open_gate("empty-folder")

    def rows_while_opening(self, pane, open_folder):
        """The message rows `pane` draws while `open_folder` opens an empty folder, until it shows
        as empty. The local listing comes back too fast to read by eye; the page keeps a record."""
        self.s.execute(WATCH_MESSAGE_ROWS, pane)
        open_folder()
        wait(lambda: any("trống" in row[0] for row in self.s.execute(MESSAGE_ROWS, pane)), 15,
             f"the empty row of {pane}")
        return self.s.execute("window.__messageRowWatch.disconnect(); return window.__messageRows;") \
            + self.s.execute(MESSAGE_ROWS, pane)

    def shoot_split_and_switches(self):
        for theme in ("light", "dark"):
            self.set_quick_theme(theme)
            for width, height in (DEFAULT_SIZE, MINIMUM_SIZE):
                self.s.set_window_size(width, height)
                self.select_tab("Upload File")
                self.screenshot(f"upload-split-{theme}-{width}x{height}")
                for key, group in SWITCH_GROUPS:
                    self.open_settings(group)
                    # Scrolled as a person scrolls down to the switches, until the last one shows.
                    self.s.execute("[...document.querySelectorAll('.settings-switch-row')].pop()"
                                   ".scrollIntoView({block: 'nearest'});")
                    self.screenshot(f"settings-switches-{key}-{theme}-{width}x{height}")
        self.set_quick_theme("light")
        self.s.set_window_size(*DEFAULT_SIZE)


def main():
    return run_window_journeys(__doc__, "layout", Scenario)


if __name__ == "__main__":
    sys.exit(main())
