"""The app's state before a page benchmark starts it: a signed-in account and, optionally, a long
transfer history, written straight into a fresh XDG data folder.

Signed in: a custom OAuth client and one account in kv_store, and a token record with a far
expiry in the fallback file (no Secret Service runs on the benchmark's private bus). Drive and
OAuth addresses point at a closed loopback port (`unreachable_endpoints`), so the account
lookup fails at once, the page keeps the signed-in state, and nothing can move a byte.

Transfers (`seed_transfers`): 2,000 rows, newest first: 12 downloads and 4 uploads left
"running" (the engine restores them as paused at start, so it never runs them; the benchmark
makes them run only in the events it injects), some queued, paused, failed and cancelled, the
rest completed. Unfinished downloads get a chunk plan of eight segments. The schema is read from
src/core/database.cpp, so it is always the one the app creates.
"""

import json
import os
import random
import re
import socket
import sqlite3

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA_SOURCE = os.path.join(HERE, "..", "src", "core", "database.cpp")
APP_DIR_NAME = "com.zephlane.desktop"
ACCOUNT_EMAIL = "bench.user@example.com"

TASK_COUNT = 2000
RUNNING_DOWNLOADS = 12
RUNNING_UPLOADS = 4
SEGMENTS = 8
# Besides the running ones; the rest are completed.
OTHER_STATUSES = {"queued": 60, "paused": 40, "failed": 70, "cancelled": 20}

_EXTENSIONS = ["mp4", "mkv", "zip", "pdf", "jpg", "png", "docx", "xlsx", "iso", "tar.gz", "mov", "psd"]
_FOLDERS = ["Dự án", "Ảnh", "Video", "Sao lưu", "Tài liệu", "Khách hàng", "2024", "Bản dựng"]


def app_data_dir(data_home):
    return os.path.join(data_home, APP_DIR_NAME)


def schema_sql():
    with open(SCHEMA_SOURCE, encoding="utf-8") as f:
        source = f.read()
    m = re.search(r'R"sql\((.*?)\)sql"', source, re.S)
    if not m:
        raise RuntimeError(f"no schema text in {SCHEMA_SOURCE}")
    return m.group(1)


def closed_port():
    """A loopback port nothing listens on (bound once, then released)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def unreachable_endpoints():
    base = f"https://127.0.0.1:{closed_port()}"
    return {"ZEPHLANE_OAUTH_AUTH_URL": base + "/o/oauth2/v2/auth",
            "ZEPHLANE_OAUTH_TOKEN_URL": base + "/token",
            "ZEPHLANE_DRIVE_API_URL": base + "/drive/v3",
            "ZEPHLANE_DRIVE_UPLOAD_URL": base + "/upload/drive/v3"}


def open_database(data_home):
    folder = app_data_dir(data_home)
    os.makedirs(folder, mode=0o700, exist_ok=True)
    conn = sqlite3.connect(os.path.join(folder, "zephlane.sqlite3"))
    conn.executescript(schema_sql())
    return conn


def seed_sign_in(data_home, now_s):
    conn = open_database(data_home)
    with conn:
        conn.execute("INSERT OR REPLACE INTO kv_store (key, value) VALUES (?, ?)",
                     ("oauth_config", json.dumps({"clientId": "bench.apps.example.com",
                                                  "clientSecret": "bench-secret"})))
        conn.execute("INSERT OR REPLACE INTO kv_store (key, value) VALUES (?, ?)",
                     ("google_accounts_v1", json.dumps({
                         "active_email": ACCOUNT_EMAIL,
                         "accounts": [{"email": ACCOUNT_EMAIL, "name": "Bench User", "photoUrl": None}]})))
    conn.close()
    tokens = {"access_token": "bench-access", "refresh_token": "bench-refresh",
              "expires_at": now_s + 30 * 86400, "token_type": "Bearer"}
    path = os.path.join(app_data_dir(data_home), "tokens.fallback.json")
    with open(path, "w") as f:
        json.dump(tokens, f, separators=(",", ":"))
    os.chmod(path, 0o600)


def _statuses(rng):
    """One status per row, newest first: the running ones newest, the rest shuffled."""
    others = [s for s, n in OTHER_STATUSES.items() for _ in range(n)]
    completed = TASK_COUNT - RUNNING_DOWNLOADS - RUNNING_UPLOADS - len(others)
    rest = others + ["completed"] * completed
    rng.shuffle(rest)
    running = [("download", "running")] * RUNNING_DOWNLOADS + [("upload", "running")] * RUNNING_UPLOADS
    return running + [(rng.choice(["download", "upload"]), s) for s in rest]


def seed_transfers(data_home, now_ms):
    """Writes the rows; answers the ids of the running downloads and uploads, in that order."""
    rng = random.Random(20240611)
    conn = open_database(data_home)
    running_ids = []
    with conn:
        for i, (direction, status) in enumerate(_statuses(rng)):
            task_id = f"bench-{i:05d}-{rng.getrandbits(48):012x}"
            ext = rng.choice(_EXTENSIONS)
            name = f"{rng.choice(['bao-cao', 'IMG', 'clip', 'backup', 'thiet-ke', 'du-lieu'])}_{i:04d}.{ext}"
            folder = "/".join(rng.sample(_FOLDERS, 2))
            local_path = f"/home/bench/{folder}/{name}"
            if status == "running":
                total = rng.randint(2, 12) * 1024**3
                done = int(total * rng.uniform(0.05, 0.6))
                running_ids.append(task_id)
            else:
                total = rng.randint(50 * 1024, 4 * 1024**3)
                done = total if status == "completed" else int(total * rng.uniform(0.0, 0.9))
            error = {"failed": "Lỗi kết nối tới Google Drive (HTTP 503)", "cancelled": None}.get(status)
            created = now_ms - (i + 1) * 47_000
            drive_id = f"drv{rng.getrandbits(64):016x}" if direction == "download" or status == "completed" else None
            conn.execute(
                "INSERT INTO transfers (id, direction, status, file_name, local_path, drive_file_id, "
                "drive_parent_id, mime_type, md5_checksum, total_bytes, transferred_bytes, protocol, "
                "active_streams, chunk_size_bytes, resumable_uri, error_message, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                (task_id, direction, status, name, local_path, drive_id, "root", "application/octet-stream",
                 f"{rng.getrandbits(128):032x}" if status == "completed" else None, total, done, "H2",
                 SEGMENTS if direction == "download" else 1, 16 * 1024**2, None, error, created,
                 created + 5_000))
            if direction == "download" and status not in ("completed", "cancelled"):
                size = -(-total // SEGMENTS)
                for k in range(SEGMENTS):
                    start, end = k * size, min(total, (k + 1) * size) - 1
                    # The streams move side by side: each segment is about as far along.
                    got = min(end - start + 1, done // SEGMENTS)
                    conn.execute("INSERT INTO download_chunks (task_id, chunk_index, start_byte, end_byte, "
                                 "downloaded_bytes, completed) VALUES (?, ?, ?, ?, ?, ?)",
                                 (task_id, k, start, end, got, int(got == end - start + 1)))
    conn.close()
    return running_ids
