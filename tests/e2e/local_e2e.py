#!/usr/bin/env python3
"""End-to-end local side of the real Zephlane app against the fake Google server: the home folder
is listed and a folder created in it, an item is revealed (no file manager on the bus, so its
folder is opened), two files are compressed into a kept archive whose upload then lands on the
fake byte for byte, and a small tree is synchronised into a Drive folder, which then holds the
same tree.

Run by CTest (`e2e.local`) or by hand:
    python3 tests/e2e/local_e2e.py --app build/zephlane --fake build/tests/fake_google_server
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import contextlib
import json
import os
import ssl
import subprocess
import sys
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop  # noqa: E402
from fake_google import (CLIENT_ID, CLIENT_SECRET, app_env, end_app, parse_args,  # noqa: E402
                         run_against_fake, start_app)
from results import check, check_equal  # noqa: E402
from webdriver import Driver  # noqa: E402

READER_TOKEN = "e2e-drive-reader"
FOLDER_TYPE = "application/vnd.google-apps.folder"


class DriveReader:
    """Reads the fake's Drive through its own API, with a token of the test's own."""

    def __init__(self, fake):
        self.base = fake.base
        self.context = ssl.create_default_context(cafile=fake.ca_file)
        fake.control("accept-token", {"token": READER_TOKEN})

    def _get(self, path):
        request = urllib.request.Request(self.base + path, headers={"Authorization": "Bearer " + READER_TOKEN})
        with urllib.request.urlopen(request, context=self.context, timeout=30) as response:
            return response.read()

    def children(self, folder_id):
        query = urllib.parse.urlencode({"q": f"'{folder_id}' in parents and trashed = false",
                                        "fields": "files(id,name,mimeType,size)", "pageSize": "1000"})
        return json.loads(self._get("/drive/v3/files?" + query))["files"]

    def content(self, file_id):
        return self._get(f"/drive/v3/files/{file_id}?alt=media")

    def tree(self, folder_id):
        """{name: bytes or a nested tree}"""
        out = {}
        for item in self.children(folder_id):
            is_folder = item["mimeType"] == FOLDER_TYPE
            out[item["name"]] = self.tree(item["id"]) if is_folder else self.content(item["id"])
        return out


def local_tree(path):
    out = {}
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isdir(full):
            out[name] = local_tree(full)
        else:
            with open(full, "rb") as f:
                out[name] = f.read()
    return out


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Scenario:
    def __init__(self, args, fake, results):
        self.app = os.path.abspath(args.app)
        self.fake = fake
        self.results = results
        self.artifacts = os.path.abspath(args.artifacts)
        os.makedirs(self.artifacts, exist_ok=True)
        self.sandbox = desktop.Sandbox(prefix="zephlane-local-",
                                       browser=[sys.executable, os.path.join(HERE, "consent_browser.py")])
        self.home = self.sandbox.home
        self.env = app_env(self.sandbox, fake, ZEPHLANE_E2E_CALLBACK_LOG=os.path.join(self.sandbox.root, "callbacks"))
        self.driver = Driver(env=self.env, log_path=os.path.join(self.artifacts, "webdriver-and-app.log"))
        self.session = None
        self.drive = DriveReader(fake)

    def invoke(self, cmd, args=None):
        return self.session.execute_async(
            "return await window.__ZEPHLANE__.invoke(arguments[0], arguments[1]);", cmd, args or {})

    def zip_events(self, job_id):
        return self.session.execute("return (window.__zipEvents || []).filter(e => e.jobId === arguments[0]);",
                                    job_id)

    def wait_transfers_done(self, count, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            tasks = self.invoke("list_transfers")
            if len(tasks) >= count and all(t["status"] in ("completed", "failed", "skipped") for t in tasks):
                return tasks
            time.sleep(0.2)
        raise TimeoutError(f"transfers did not finish: {[(t['fileName'], t['status']) for t in tasks]}")

    def screenshot(self, name):
        with contextlib.suppress(Exception):
            with open(os.path.join(self.artifacts, name), "wb") as f:
                f.write(self.session.screenshot_png())

    def run(self):
        r, tag = self.results, "local"
        with r.case(tag, "app starts and an account signs in"):
            self.session = start_app(self.driver, self.app)
            self.invoke("save_oauth_config", {"clientId": CLIENT_ID, "clientSecret": CLIENT_SECRET})
            self.fake.push_sign_in("local@example.com", "Local")
            check_equal(self.invoke("start_oauth_login")["userEmail"], "local@example.com", "signed-in user")
            self.session.execute_async(
                "window.__zipEvents = [];"
                "await window.__ZEPHLANE__.listen('zip:progress', e => window.__zipEvents.push(e.payload));")

        with r.case(tag, "the home folder is listed and a folder is created in it"):
            write(os.path.join(self.home, "ghi-chu.txt"), b"xin chao")
            listing = self.invoke("list_local_files", {"path": None, "showHidden": False})
            check_equal((listing["currentPath"], listing["homePath"]), (self.home, self.home), "paths")
            check_equal(listing["roots"][0], {"name": "Home", "path": self.home, "size": 0, "modifiedMs": None,
                                              "isDir": True, "key": self.home, "lossy": False}, "first root")
            check("ghi-chu.txt" in [e["name"] for e in listing["entries"]], "the file is not listed")
            made = self.invoke("create_local_folder", {"parentPath": self.home + "/", "name": "  Báo cáo  "})
            check_equal((made["name"], made["path"], made["isDir"]), ("Báo cáo", self.home + "/Báo cáo", True),
                        "new folder")
            check(os.path.isdir(os.path.join(self.home, "Báo cáo")), "no folder on disk")
            entries = self.invoke("list_local_files", {"path": "  " + self.home + "  "})["entries"]
            check_equal(entries[0]["name"], "Báo cáo", "folders first")

        with r.case(tag, "revealing a file opens its folder when no file manager answers"):
            check_equal(self.invoke("reveal_in_folder", {"path": os.path.join(self.home, "ghi-chu.txt")}), None,
                        "answer")
            # GIO hands a local folder to a handler as a plain path.
            opened = lambda: {self.home, "file://" + self.home} & set(self.sandbox.read_opened_urls())
            check(desktop.wait_until(opened, 10),
                  f"the home folder was not opened: {self.sandbox.read_opened_urls()}")

        with r.case(tag, "two files are compressed, kept and uploaded byte for byte"):
            one = os.path.join(self.home, "Báo cáo", "một.txt")
            two = os.path.join(self.home, "hai.bin")
            write(one, "Nội dung tiếng Việt\n".encode() * 500)
            write(two, os.urandom(300_000))
            job = self.invoke("compress_and_enqueue_upload", {
                "paths": [one, two], "archiveName": "hai tệp", "compressionLevel": "balanced",
                "keepLocalCopy": True, "localDir": None, "driveParentId": None})
            check(desktop.wait_until(lambda: (self.zip_events(job) or [{}])[-1].get("status") == "completed", 30),
                  f"the job did not complete: {self.zip_events(job)}")
            last = self.zip_events(job)[-1]
            check_equal((last["filesDone"], last["totalFiles"], last["archiveName"]), (2, 2, "hai tệp.zip"),
                        "final event")
            kept = os.path.join(self.home, "Downloads", "hai tệp.zip")
            check(subprocess.run(["unzip", "-tq", kept], capture_output=True).returncode == 0, "unzip -t")
            tasks = self.wait_transfers_done(1)
            archive = [t for t in tasks if t["localPath"] == kept]
            check_equal([t["status"] for t in archive], ["completed"], "the archive's upload")
            with open(kept, "rb") as f:
                check(self.drive.content(archive[0]["driveFileId"]) == f.read(), "the stored bytes differ")
            check(os.path.exists(kept), "the kept copy was removed after its upload")

        with r.case(tag, "a small tree is synchronised into a Drive folder"):
            source = os.path.join(self.home, "dong-bo")
            write(os.path.join(source, "a.txt"), b"alpha")
            write(os.path.join(source, "con", "b.txt"), b"beta" * 1000)
            write(os.path.join(source, "con", "sâu", "c.bin"), os.urandom(70_000))
            write(os.path.join(source, ".an"), b"hidden")
            os.makedirs(os.path.join(source, "trống"))
            folder = self.invoke("create_drive_folder", {"name": "Đích", "parentId": "root"})
            before = len(self.invoke("list_transfers"))
            result = self.invoke("sync_local_folder_to_drive", {"localDir": source, "driveParentId": folder["id"]})
            check_equal(result, {"queuedCount": 3, "skippedCount": 0}, "sync result")
            self.wait_transfers_done(before + 3)
            expected = local_tree(source)
            del expected[".an"]
            check_equal(self.drive.tree(folder["id"]), expected, "Drive tree")
            again = self.invoke("sync_local_folder_to_drive", {"localDir": source, "driveParentId": folder["id"]})
            check_equal(again, {"queuedCount": 0, "skippedCount": 3}, "second sync")
            self.screenshot("local-window.png")

    def close(self):
        end_app(self.session, self.driver, self.app, self.sandbox)
        self.sandbox.close()


def main():
    args = parse_args(__doc__, "e2e-artifacts/local")
    desktop.run_inside_virtual_desktop(os.path.join(HERE, "session-bus-without-services.conf"))
    return run_against_fake(args, "local", lambda fake, results: Scenario(args, fake, results))


if __name__ == "__main__":
    sys.exit(main())
