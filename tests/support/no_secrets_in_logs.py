#!/usr/bin/env python3
"""Runs the test binary's suites that sign in, refresh, list, download and upload against the fake
Google with every log record enabled (ZEPHLANE_LOG=trace), keeps all they print in one file, and
fails when a line of it holds a token, an authorization code, a client secret or a resumable upload
session the tests handed out. Test failures fail it too: a run cut short would search less.

    python3 tests/support/no_secrets_in_logs.py --binary build/tests/zephlane_tests --log build/test-logs/trace.log
"""

import argparse
import os
import subprocess
import sys

# What the fake issues and what the benches store, each with a prefix no log text has otherwise:
# access tokens, refresh tokens, authorization codes and resumable upload ids (in every session
# URI) from the fake; the benches' own access and refresh tokens and client secrets.
SECRET_MARKERS = [
    "fake-access-", "fake-refresh-for-", "fake-code-", "fake-upload-",
    "good-token", "refresh-1", "secret-access", "secret-refresh", "client-secret",
]

# The suites that exchange tokens, codes or sessions with the fake Google, or log about them.
SUITES = [
    "SignIn*", "TokenRefresh*", "TokenStore*", "StoredTokens*", "Accounts*", "AccountCommands*",
    "Storage/Accounts*", "OAuth*", "AuthStatus*", "About*", "Listing*", "Folders*", "MoveAndRename*", "Trash*",
    "ShareLinks*", "SharingPipelines*", "RevokeLinks*", "RemoveShared*", "ResourceKeys*",
    "TokenHosts*", "RequestLoop*", "ImagePreview*", "ThumbnailCache*", "DriveFile*",
    "Downloader*", "DownloadCommands*", "DownloadEnqueue*", "*DownloaderFaults*", "Uploader*",
    "UploadParts*", "UploadEnqueue*", "TransfersOverHttp3*", "TransferCommands*", "LinkEnqueue*",
    "FolderSync*", "ZipJob*", "BulkControl*", "SingleTransferControl*", "Updater*",
    "HttpClientPool*", "UntrustedCertificate*", "HostileDriveNames*", "BridgeTest*",
]
EXCLUDED = ["*DeathTest*", "*PermissionTest*", "SecretServiceTest*", "*/Keyring"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    os.makedirs(os.path.dirname(os.path.abspath(args.log)), exist_ok=True)
    env = dict(os.environ, ZEPHLANE_LOG="trace", NO_COLOR="1")
    test_filter = ":".join(SUITES) + "-" + ":".join(EXCLUDED)
    with open(args.log, "wb") as out:
        run = subprocess.run([args.binary, "--gtest_filter=" + test_filter], stdout=out,
                             stderr=subprocess.STDOUT, env=env)

    records = hits = 0
    with open(args.log, "rb") as log:
        for number, raw in enumerate(log, 1):
            line = raw.decode("utf-8", "replace")
            if " zephlane_lib" in line:
                records += 1
            found = [m for m in SECRET_MARKERS if m in line]
            if found:
                hits += 1
                if hits <= 20:
                    print(f"{args.log}:{number}: {', '.join(found)}: {line.rstrip()[:400]}")
    print(f"{records} log records searched in {args.log}; {hits} lines hold a secret")
    if run.returncode != 0:
        print(f"the tests failed (exit status {run.returncode}): see {args.log}")
    if records == 0:
        print("no log record at all: the logger was not installed")
    return 1 if hits or run.returncode != 0 or records == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
