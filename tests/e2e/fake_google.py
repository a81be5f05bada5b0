"""The fake Google server as the end-to-end scripts use it: `FakeGoogle` runs
fake_google_server as a child process and scripts it through its /_control/ API; `app_env`
points the app at it; `end_app` stops an app started through WebDriver whatever state it is
in; `run_against_fake` runs one scenario against a fresh fake and prints the tally;
`run_window_journeys` is the whole `main` of a script that drives the window with the
desktop's stand-ins.
"""

import argparse
import contextlib
import json
import os
import signal
import ssl
import subprocess
import sys
import urllib.request

import desktop
from results import Results, check

CLIENT_ID = "4242-e2e.apps.example.com"
CLIENT_SECRET = "e2e-client-secret"
MOUNTED = ("return !!(window.__ZEPHLANE__ && document.getElementById('root') "
           "&& document.getElementById('root').childElementCount > 0)")


class FakeGoogle:
    """fake_google_server as a child process; its /_control/ API scripts it."""

    def __init__(self, binary, extra_args=()):
        self.process = subprocess.Popen([binary, *extra_args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        words = self.process.stdout.readline().split()
        if len(words) != 4 or words[0] != "PORT":
            raise RuntimeError(f"fake_google_server did not start: {words}")
        self.base = f"https://127.0.0.1:{words[1]}"
        self.ca_file = words[3]
        self._context = ssl.create_default_context(cafile=self.ca_file)

    def control(self, path, body=None, method="POST", timeout=30):
        data = None if body is None and method == "GET" else json.dumps(body or {}).encode()
        request = urllib.request.Request(self.base + "/_control/" + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self._context, timeout=timeout) as response:
            return json.loads(response.read())

    def push_sign_in(self, email, name):
        self.control("sign-in", {"about": {
            "user": {"displayName": name, "emailAddress": email},
            "storageQuota": {"limit": "5000", "usage": "10"}}})

    def hold(self, route, gate):
        """Holds the next request on `route` ("GET /drive/v3/about") at the gate named `gate`."""
        self.control("fault", {"route": route, "fault": {"gate": gate}})

    def wait_held(self, gate, count=1):
        """True once `count` requests are held at the gate (the fake waits up to 90 s)."""
        return self.control("gate-held", {"name": gate, "count": count}, timeout=120)["held"]

    def open_gate(self, gate):
        self.control("open-gate", {"name": gate})

    def close(self):
        end_child(self.process)


def end_child(process):
    """Ends a child that stops once its standard input closes; killed after 10 s."""
    with contextlib.suppress(Exception):
        process.stdin.close()
    with contextlib.suppress(subprocess.TimeoutExpired):
        process.wait(timeout=10)
    if process.poll() is None:
        process.kill()


def app_env(sandbox, fake, log_filter="zephlane_lib=debug", **extra):
    """The app's environment in `sandbox`, with Google's addresses on the fake."""
    return sandbox.env(
        SSL_CERT_FILE=fake.ca_file,
        ZEPHLANE_OAUTH_AUTH_URL=fake.base + "/o/oauth2/v2/auth",
        ZEPHLANE_OAUTH_TOKEN_URL=fake.base + "/token",
        ZEPHLANE_DRIVE_API_URL=fake.base + "/drive/v3",
        ZEPHLANE_DRIVE_UPLOAD_URL=fake.base + "/upload/drive/v3",
        ZEPHLANE_LOG=log_filter, GSETTINGS_BACKEND="memory", **extra)


def start_app(driver, app):
    """A WebDriver session of the app, once its page has mounted."""
    session = driver.new_session(app, ["--automation"])
    session.set_timeouts(script_ms=60000, page_load_ms=30000)
    session.wait_for(MOUNTED, timeout=30)
    return session


def stop_app(session, app, sandbox):
    """Ends the session as closing the window does, and checks that the app then exits."""
    if session:
        session.delete()
    check(desktop.wait_until(lambda: not desktop.app_processes(app, sandbox.data), 20),
          "the app still runs after its session ended")


def end_app(session, driver, app, sandbox):
    """Ends the WebDriver session and driver, then kills what is left of the app."""
    with contextlib.suppress(Exception):
        if session:
            session.delete()
    driver.stop()
    desktop.wait_until(lambda: not desktop.app_processes(app, sandbox.data), 5)
    for pid in desktop.app_processes(app, sandbox.data):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)


def parse_args(doc, artifacts, *extra):
    """The common --app, --fake and --artifacts options and `extra` (name, help) ones, required."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--app", required=True, help="the zephlane executable")
    parser.add_argument("--fake", required=True, help="the fake_google_server executable")
    for name, help_text in extra:
        parser.add_argument(name, required=True, help=help_text)
    parser.add_argument("--artifacts", default=artifacts, help="folder for logs and screenshots")
    return parser.parse_args()


def run_against_fake(args, group, make_scenario, fake_args=()):
    """Runs `make_scenario(fake, results)`'s run() against a fresh fake (started with
    `fake_args`), inside the private desktop the caller already entered, and closes both;
    answers the exit status."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    results = Results()
    fake = FakeGoogle(args.fake, fake_args)
    scenario = None
    try:
        fake.control("oauth-client", {"clientId": CLIENT_ID})
        scenario = make_scenario(fake, results)
        scenario.run()
    except Exception as e:
        with results.case(group, "scenario set-up"):
            raise e
    finally:
        if scenario:
            scenario.close()
        fake.close()
    print(f"{results.passed} passed, {results.failed} failed", flush=True)
    return 1 if results.failed else 0


def run_window_journeys(doc, group, make_scenario):
    """Parses the options of a script that drives the whole window (the app, the fake and the
    desktop's stand-ins), enters a private desktop and runs `make_scenario(args, fake, results)`
    against a fresh fake; its artifacts go to e2e-artifacts/<group>. Answers the exit status."""
    args = parse_args(doc, f"e2e-artifacts/{group}",
                      ("--notifier", "the stand-in notification service"),
                      ("--file-manager", "the stand-in file manager"),
                      ("--drag-source", "the stand-in window files are dragged from"))
    here = os.path.dirname(os.path.abspath(__file__))
    desktop.run_inside_virtual_desktop(os.path.join(here, "session-bus-without-services.conf"))
    os.environ["NO_AT_BRIDGE"] = "1"  # the drag source's GTK would look for an accessibility bus
    return run_against_fake(args, group, lambda fake, results: make_scenario(args, fake, results))
