#!/usr/bin/env python3
"""End-to-end journeys of the real Zephlane window whose keyring is slow to answer, against the fake
Google server, driven as a person drives it through WebKitWebDriver.

First a real gnome-keyring on the session bus: Alice signs in through the window and her tokens go
to the keyring. The keyring is then frozen while the app starts: the window shows nobody signed in
within a few seconds, and once the keyring answers again it shows Alice, with nobody touching it.

Then a stand-in keyring that answers its first question and then nothing, as one waiting on a
dialog nobody answers: saving the OAuth client, a sign-in, a sign-out and a start each show their
result within a few seconds, and after a restart nobody is signed in. Screenshots of each step are
kept as artifacts.

Run by CTest (`e2e.keyring`) or by hand:
    python3 tests/e2e/keyring_e2e.py --app build/zephlane --fake build/tests/fake_google_server \\
        --stand-in build/tests/e2e/secret_service_stand_in
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop  # noqa: E402
from fake_google import (CLIENT_ID, CLIENT_SECRET, FakeGoogle, app_env, end_app, end_child,  # noqa: E402
                         parse_args, start_app)
from results import Results, check  # noqa: E402
from sign_in_e2e import Keyring  # noqa: E402
from webdriver import Driver  # noqa: E402

SIGNED_OUT = "Chưa đăng nhập Drive"
SAVED = "Đã lưu Client ID & Secret."
# The sign-in banner once a status has told the page that an OAuth client is set.
CONFIGURED = "Chỉ cần 1 chạm"
# How long a person waits for each step's answer: the keyring's bound (3 s) and the window's own time.
FEW_SECONDS = 8


class StandInKeyring:
    """The stand-in Secret Service, answering `answered` method calls and then none."""

    def __init__(self, binary, env, answered):
        self.process = subprocess.Popen([binary, str(answered)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, text=True)
        if self.process.stdout.readline().strip() != "READY":
            raise RuntimeError("the stand-in keyring did not take the Secret Service's name")

    def close(self):
        end_child(self.process)


class Window:
    """One sandboxed desktop with the app in it, as a person sees it."""

    def __init__(self, args, fake, name):
        self.app = os.path.abspath(args.app)
        self.fake = fake
        self.shots = os.path.join(os.path.abspath(args.artifacts), name)
        os.makedirs(self.shots, exist_ok=True)
        self.sandbox = desktop.Sandbox(prefix=f"zephlane-keyring-{name}-",
                                       browser=[sys.executable, os.path.join(HERE, "consent_browser.py")])
        self.env = app_env(self.sandbox, fake, "zephlane_lib=debug")
        self.driver = Driver(env=self.env, log_path=os.path.join(self.shots, "webdriver-and-app.log"))
        self.session = None

    def start(self):
        self.session = start_app(self.driver, self.app)

    def stop(self):
        session, self.session = self.session, None
        if session:
            session.delete()
        check(desktop.wait_until(lambda: not desktop.app_processes(self.app, self.sandbox.data), 20),
              "the app still runs after its window closed")

    def close(self):
        end_app(self.session, self.driver, self.app, self.sandbox)
        self.sandbox.close()

    @property
    def s(self):
        if self.session is None:
            raise AssertionError("no app session (start-up failed earlier)")
        return self.session

    def card(self):
        """The sidebar's account card; "" while the page redraws it."""
        try:
            return self.s.find(".sidebar-account", timeout=1).text
        except Exception:  # replaced under us
            return ""

    def within(self, what, shown, timeout=FEW_SECONDS, started=None):
        """Waits for `shown()`; fails unless it comes within `timeout` seconds of `started` (now by
        default). Answers the seconds."""
        started = time.monotonic() if started is None else started
        came = desktop.wait_until(shown, timeout + 30)
        took = time.monotonic() - started
        check(came, f"{what}: never shown")
        check(took < timeout, f"{what}: shown after {took:.1f} s, not within {timeout} s")
        print(f"  {what}: {took:.1f} s", flush=True)
        return took

    def wait_card(self, text, what, timeout=FEW_SECONDS):
        return self.within(what, lambda: text in self.card(), timeout)

    def start_signed_out(self, what):
        """Starts the app; its first status must show nobody signed in within a few seconds."""
        started = time.monotonic()
        self.start()
        self.within(what, lambda: SIGNED_OUT in self.card() and CONFIGURED in self.s.page_text(),
                    started=started)

    def screenshot(self, name):
        self.s.execute_async("await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));")
        with open(os.path.join(self.shots, name + ".png"), "wb") as f:
            f.write(self.s.screenshot_png())

    def token_files(self):
        return sorted(n for n in os.listdir(self.sandbox.app_data_dir) if n.startswith("tokens"))

    # --- what a person does ------------------------------------------------------------------

    def save_client(self):
        self.s.find(".signin-banner .btn-google").click()
        dialog = self.s.find("dialog[open]")
        dialog.find("#oauth-client-id").send_keys(CLIENT_ID)
        dialog.find("#oauth-client-secret").send_keys(CLIENT_SECRET)
        self.s.find_text("button", "Lưu cấu hình riêng").click()
        self.within("saving the OAuth client", lambda: SAVED in self.s.page_text())

    def sign_in_from_dialog(self, email, name):
        self.fake.push_sign_in(email, name)
        self.s.find("dialog[open] .btn-google").click()
        self.wait_card(email, "the sign-in")

    def sign_out(self):
        self.s.find(".sidebar-signout").click()
        self.wait_card(SIGNED_OUT, "the sign-out")


def frozen_at_the_start(args, fake, results):
    window = Window(args, fake, "frozen")
    keyring = Keyring(window.env)
    try:
        with results.case("frozen", "Alice signs in and her tokens go to the keyring"):
            window.start()
            window.save_client()
            window.sign_in_from_dialog("a@example.com", "Alice")
            check(keyring.lookup("google_oauth_token_v2:a@example.com"), "no keyring item for Alice")
            check(not window.token_files(), f"token files beside the keyring: {window.token_files()}")
            window.stop()
        with results.case("frozen", "started while the keyring is frozen: nobody shows signed in"):
            os.kill(keyring.process.pid, signal.SIGSTOP)
            try:
                window.start_signed_out("the start while the keyring is frozen")
                window.screenshot("started-while-frozen")
            finally:
                os.kill(keyring.process.pid, signal.SIGCONT)
        with results.case("frozen", "the keyring answers again: Alice shows without anyone touching the window"):
            window.wait_card("a@example.com", "Alice once the keyring answers", timeout=15)
            window.screenshot("keyring-answered")
            check(not window.token_files(), f"token files beside the keyring: {window.token_files()}")
    finally:
        window.close()
        keyring.close()


def answers_once(args, fake, results):
    window = Window(args, fake, "answers-once")
    keyring = StandInKeyring(args.stand_in, window.env, answered=1)
    try:
        with results.case("answers once", "the start shows nobody signed in within a few seconds"):
            started = time.monotonic()
            window.start()
            window.within("the start", lambda: SIGNED_OUT in window.card(), started=started)
        with results.case("answers once", "saving the OAuth client answers within a few seconds"):
            window.save_client()
            window.screenshot("client-saved")
        with results.case("answers once", "a sign-in answers within a few seconds"):
            window.sign_in_from_dialog("w@example.com", "Vy")
            window.screenshot("signed-in")
        with results.case("answers once", "a sign-out answers within a few seconds"):
            window.sign_out()
            window.screenshot("signed-out")
            check(not window.token_files(), f"the signed-out tokens stay in files: {window.token_files()}")
        with results.case("answers once", "after a restart nobody is signed in"):
            window.stop()
            window.start_signed_out("the next start")
            check("w@example.com" not in window.s.page_text(), "the signed-out account still shows")
            window.screenshot("restarted")
    finally:
        window.close()
        keyring.close()


def main():
    args = parse_args(__doc__, "e2e-artifacts/keyring", ("--stand-in", "the stand-in Secret Service"))
    desktop.run_inside_virtual_desktop(os.path.join(HERE, "session-bus-without-services.conf"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    results = Results()
    fake = FakeGoogle(args.fake)
    try:
        fake.control("oauth-client", {"clientId": CLIENT_ID})
        for journey in (frozen_at_the_start, answers_once):
            try:
                journey(args, fake, results)
            except Exception as e:
                with results.case(journey.__name__, "set-up"):
                    raise e
    finally:
        fake.close()
    print(f"{results.passed} passed, {results.failed} failed", flush=True)
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
