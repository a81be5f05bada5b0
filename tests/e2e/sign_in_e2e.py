#!/usr/bin/env python3
"""End-to-end sign-in of the real Zephlane app against the fake Google server: the app opens
the consent address with the desktop's default browser (a stand-in that follows the redirect
back to the app's loopback listener), two accounts sign in, the active one is switched, the app
restarts and finds both, one is removed and the user signs out. Then, through the window as a
person uses it, two sign-ins whose account Google names only after the sign-in gave up waiting:
one signed out once the window shows it, one whose app quits first and finds it at the next
start. Runs twice: with tokens in a real gnome-keyring on the session bus, and with no Secret
Service, in the fallback files.

Run by CTest (`e2e.sign_in`) or by hand:
    python3 tests/e2e/sign_in_e2e.py --app build/zephlane --fake build/tests/fake_google_server
Prints one line per case and a closing "N passed, M failed"; exits non-zero on any failure.
"""

import contextlib
import json
import os
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import desktop  # noqa: E402
from fake_google import (CLIENT_ID, CLIENT_SECRET, FakeGoogle, app_env, end_app, parse_args,  # noqa: E402
                         start_app, stop_app)
from results import Results, check, check_equal  # noqa: E402
from webdriver import Driver  # noqa: E402

SECRET_SERVICE = "com.zephlane.desktop"
SUCCESS_TITLE = "Đăng nhập thành công"
ABOUT = "GET /drive/v3/about"
SIGNED_OUT = "Chưa đăng nhập Drive"
NO_USER_YET = "Đã kết nối"  # the account card of a sign-in whose user Google has not named yet


class Keyring:
    """A fresh, unlocked gnome-keyring serving the Secret Service on this session bus."""

    def __init__(self, env):
        self.env = env
        # --unlock reads the new login keyring's password (here empty) from stdin; with no line
        # at all the daemon creates no keyring and would prompt for one.
        self.process = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env)
        self.process.stdin.write(b"\n")
        self.process.stdin.close()
        if not desktop.wait_until(self.store_probe, 15):
            raise RuntimeError("gnome-keyring did not come up on the session bus")

    def store_probe(self):
        done = subprocess.run(["secret-tool", "store", "--label=probe", "service", "zephlane-e2e-probe"],
                              input="x", text=True, env=self.env, capture_output=True, timeout=10)
        return done.returncode == 0

    def lookup(self, account):
        done = subprocess.run(["secret-tool", "lookup", "service", SECRET_SERVICE, "account", account],
                              text=True, env=self.env, capture_output=True, timeout=10)
        return done.stdout if done.returncode == 0 else None

    def close(self):
        self.process.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            self.process.wait(timeout=10)
        if self.process.poll() is None:
            self.process.kill()


def emails(status):
    return [a["email"] for a in status["accounts"]]


class Scenario:
    """One run of the flow with tokens either in the keyring or in the fallback files."""

    def __init__(self, args, fake, results, storage):
        self.app = os.path.abspath(args.app)
        self.fake = fake
        self.results = results
        self.storage = storage
        self.artifacts = os.path.join(os.path.abspath(args.artifacts), storage)
        os.makedirs(self.artifacts, exist_ok=True)
        self.sandbox = desktop.Sandbox(prefix=f"zephlane-sign-in-{storage}-",
                                       browser=[sys.executable, os.path.join(HERE, "consent_browser.py")])
        self.callback_log = os.path.join(self.sandbox.root, "callbacks")
        self.log_path = os.path.join(self.artifacts, "webdriver-and-app.log")
        self.env = app_env(self.sandbox, fake, "zephlane_lib=trace", ZEPHLANE_E2E_CALLBACK_LOG=self.callback_log)
        self.keyring = Keyring(self.env) if storage == "keyring" else None
        self.driver = Driver(env=self.env, log_path=self.log_path)
        self.session = None
        self.tokens = {}

    def start(self):
        self.session = start_app(self.driver, self.app)

    def stop(self):
        session, self.session = self.session, None
        stop_app(session, self.app, self.sandbox)

    def invoke(self, cmd, args=None):
        if self.session is None:
            raise AssertionError("no app session (start-up failed earlier)")
        return self.session.execute_async(
            "return await window.__ZEPHLANE__.invoke(arguments[0], arguments[1]);", cmd, args or {})

    def callbacks(self):
        try:
            with open(self.callback_log) as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def token_file(self, email):
        name = "".join(c if c.isascii() and (c.islower() or c.isdigit()) else "_" for c in email.lower())
        return os.path.join(self.sandbox.app_data_dir, f"tokens_{name}.fallback.json")

    def stored_tokens(self, email):
        """The account's token record, read from outside the app where this run keeps it."""
        path = self.token_file(email)
        if self.keyring:
            check(not os.path.exists(path), f"a token file exists beside the keyring: {path}")
            text = self.keyring.lookup(f"google_oauth_token_v2:{email}")
            check(text, f"no keyring item for {email}")
            return json.loads(text)
        check(os.path.exists(path), f"no token file {path}")
        check_equal(os.stat(path).st_mode & 0o777, 0o600, f"mode of {path}")
        with open(path) as f:
            return json.load(f)

    def legacy_tokens_left(self):
        """Whether the entry of a sign-in not tied to an account holds anything."""
        if self.keyring:
            return self.keyring.lookup("google_oauth_tokens_v1") is not None
        return os.path.exists(os.path.join(self.sandbox.app_data_dir, "tokens.fallback.json"))

    # --- the window, as a person uses it ---------------------------------------------------

    def account_card(self):
        """The text of the sidebar's account card; "" while the page redraws it."""
        try:
            return self.session.find(".sidebar-account").text
        except Exception:  # a card replaced under us, or no window yet
            return ""

    def wait_card(self, text, timeout=30):
        check(desktop.wait_until(lambda: text in self.account_card(), timeout),
              f"the account card never showed {text!r}; it shows {self.account_card()!r}")

    # The buttons that start a sign-in; Google's side is scripted only once the button is there, so
    # that a window left in another state does not leave a script behind for a later case.

    def sign_in_button(self):
        return self.session.find(".sidebar-account .btn-google")

    def add_account_button(self):
        self.session.find('button[title="Bấm để chuyển hoặc thêm tài khoản Google Drive"]').click()
        return self.session.find_text("button", "Thêm tài khoản Google")

    def sign_in_answered_late(self, email, name, gate, find_button):
        """Google holds the about answer of this sign-in; the window shows it signed in without a
        user once the sign-in has given up waiting."""
        button = find_button()
        self.fake.push_sign_in(email, name)
        self.fake.hold(ABOUT, gate)
        button.click()
        check(self.fake.wait_held(gate), "the sign-in's about request never reached Google")
        self.wait_card(NO_USER_YET)

    def account_list(self):
        self.session.find('button[title="Bấm để chuyển hoặc thêm tài khoản Google Drive"]').click()
        listed = [b.attribute("title") for b in self.session.find_all(".sidebar-switcher-email")]
        self.session.find('button[title="Bấm để chuyển hoặc thêm tài khoản Google Drive"]').click()
        return listed

    def sign_in(self, email, name):
        self.fake.push_sign_in(email, name)
        before = len(self.callbacks())
        status = self.invoke("start_oauth_login")
        check_equal(status["userEmail"], email, "signed-in user")
        answers = self.callbacks()[before:]
        check_equal(len(answers), 1, "browser trips")
        check_equal((answers[0]["consent"], answers[0]["callback"]), (302, 200), "consent and callback status")
        check(SUCCESS_TITLE in answers[0]["body"], "the callback page is not the success page")
        check(self.sandbox.read_opened_urls()[-1].startswith(self.fake.base + "/o/oauth2/v2/auth?client_id="
                                                            + CLIENT_ID),
              "the browser was not sent to the consent address")
        return status

    def run(self):
        r, tag = self.results, self.storage
        with r.case(tag, "app starts and takes a custom OAuth client"):
            self.start()
            status = self.invoke("save_oauth_config", {"clientId": CLIENT_ID, "clientSecret": CLIENT_SECRET})
            check_equal((status["configured"], status["authenticated"]), (True, False), "status")
        with r.case(tag, "first account signs in through the browser"):
            self.sign_in("a@example.com", "Alice")
        with r.case(tag, "second account signs in and becomes active"):
            status = self.sign_in("b@example.com", "Bob")
            check_equal(emails(status), ["a@example.com", "b@example.com"], "accounts")
        with r.case(tag, "switching makes the first account active"):
            check_equal(self.invoke("switch_google_account", {"email": "a@example.com"})["userEmail"],
                        "a@example.com", "active account")
        with r.case(tag, f"each account's tokens are in the {tag}"):
            for email in ("a@example.com", "b@example.com"):
                self.tokens[email] = self.stored_tokens(email)
                check_equal(self.tokens[email]["refresh_token"],
                            "fake-refresh-for-" + self.tokens[email]["access_token"], "refresh token")
        with r.case(tag, "after a restart both accounts and the active one are back"):
            self.stop()
            self.start()
            status = self.invoke("get_auth_status")
            check_equal((status["authenticated"], status["userEmail"]), (True, "a@example.com"), "status")
            check_equal(emails(status), ["a@example.com", "b@example.com"], "accounts")
        with r.case(tag, "refresh tokens survived the restart"):
            for email in ("a@example.com", "b@example.com"):
                check_equal(self.stored_tokens(email)["refresh_token"], self.tokens[email]["refresh_token"],
                            f"refresh token of {email}")
        with r.case(tag, "removing the active account makes the next one active"):
            status = self.invoke("remove_google_account", {"email": "a@example.com"})
            check_equal((status["userEmail"], emails(status)), ("b@example.com", ["b@example.com"]), "status")
            check(self.keyring is None or self.keyring.lookup("google_oauth_token_v2:a@example.com") is None,
                  "the removed account's keyring item is still there")
            check(not os.path.exists(self.token_file("a@example.com")), "the removed account's file is there")
        with r.case(tag, "signing out leaves no account"):
            status = self.invoke("sign_out")
            check_equal((status["authenticated"], emails(status)), (False, []), "status")
            check(self.keyring is None or self.keyring.lookup("google_oauth_token_v2:b@example.com") is None,
                  "the signed-out account's keyring item is still there")
            check(not os.path.exists(self.token_file("b@example.com")), "the signed-out account's file is there")
        with r.case(tag, "a sign-in Google names late, once shown, signs out for good"):
            # The window as the commands above left it: what a person sees after opening the app.
            self.stop()
            self.start()
            self.wait_card(SIGNED_OUT)
            gate = f"{tag}-late-answer"
            try:
                self.sign_in_answered_late("c@example.com", "Carol", gate, self.sign_in_button)
            finally:
                self.fake.open_gate(gate)
            self.wait_card("c@example.com")
            self.session.find(".sidebar-signout").click()
            self.wait_card(SIGNED_OUT)
            check("c@example.com" not in self.session.page_text(), "the signed-out account is still shown")
            self.stop()
            self.start()
            self.wait_card(SIGNED_OUT)
            check(not self.legacy_tokens_left(), "the sign-in's tokens are still stored")
        with r.case(tag, "a sign-in Google names after the app quit is found at the next start"):
            button = self.sign_in_button()
            self.fake.push_sign_in("a@example.com", "Alice")
            button.click()
            self.wait_card("a@example.com")
            gate = f"{tag}-answer-after-quit"
            try:
                self.sign_in_answered_late("d@example.com", "Dan", gate, self.add_account_button)
                self.stop()
                self.start()
                self.wait_card("d@example.com")
            finally:
                self.fake.open_gate(gate)
            check_equal(self.account_list(), ["a@example.com", "d@example.com"], "accounts")
            token = self.stored_tokens("d@example.com")
            check_equal(token["refresh_token"], "fake-refresh-for-" + token["access_token"], "refresh token")
            check(not self.legacy_tokens_left(), "the sign-in's tokens stayed in the legacy entry")
        with r.case(tag, "no token or secret reached the app's log"):
            self.stop()
            with open(self.log_path, errors="replace") as f:
                log = f.read()
            check("zephlane_lib" in log, "the app logged nothing")
            secrets = [CLIENT_SECRET] + [t[k] for t in self.tokens.values()
                                         for k in ("access_token", "refresh_token")]
            leaked = [s for s in secrets if s and s in log]
            check(not leaked, f"found in the log: {leaked}")

    def close(self):
        end_app(self.session, self.driver, self.app, self.sandbox)
        if self.keyring:
            self.keyring.close()
        self.sandbox.close()


def main():
    args = parse_args(__doc__, "e2e-artifacts")
    desktop.run_inside_virtual_desktop(os.path.join(HERE, "session-bus-without-services.conf"))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    results = Results()
    fake = FakeGoogle(args.fake)
    try:
        fake.control("oauth-client", {"clientId": CLIENT_ID})
        # Files first: once a keyring has run on this bus it would answer for the files run.
        for storage in ("files", "keyring"):
            scenario = None
            try:
                scenario = Scenario(args, fake, results, storage)
                scenario.run()
            except Exception as e:
                with results.case(storage, "scenario set-up"):
                    raise e
            finally:
                if scenario:
                    scenario.close()
    finally:
        fake.close()
    print(f"{results.passed} passed, {results.failed} failed", flush=True)
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
