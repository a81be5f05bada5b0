"""A small W3C WebDriver client for WebKitWebDriver, standard library only.

`Driver` starts `WebKitWebDriver` on a free loopback port and stops it again; `Session`
wraps one browsing session (the app launched with `--automation`) with the few commands
the end-to-end tests need. Failures the remote end reports raise `WebDriverError` carrying
the W3C error code, so tests can tell "refused" from "broken".
"""

import base64
import contextlib
import json
import os
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    def __init__(self, code, message, status=None):
        super().__init__(f"{code}: {message}")
        self.code = code
        self.message = message
        self.status = status


class ScriptRejected(Exception):
    """An async script's promise was rejected; the message is the rejection's text."""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(base_url, method, path, body=None, timeout=60):
    """One WebDriver call; returns the reply's "value" or raises WebDriverError."""
    if body is None and method == "POST":
        body = {}  # WebKitWebDriver wants a JSON object on every POST
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base_url + path, data=data, method=method)
    if data is not None:
        req.add_header("Content-Type", "application/json; charset=utf-8")
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            status, raw = resp.status, resp.read()
    except urllib.error.HTTPError as e:
        status, raw = e.code, e.read()
    try:
        reply = json.loads(raw.decode() or "{}")
    except ValueError:
        raise WebDriverError("invalid reply", raw[:200].decode(errors="replace"), status)
    value = reply.get("value") if isinstance(reply, dict) else None
    if status >= 400 or (isinstance(value, dict) and "error" in value and status != 200):
        value = value if isinstance(value, dict) else {}
        raise WebDriverError(value.get("error", f"http {status}"), value.get("message", ""), status)
    return value


REPAINT_SCRIPT = """
let dot = document.getElementById('e2e-repaint');
if (!dot) {
  dot = document.createElement('div');
  dot.id = 'e2e-repaint';
  dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;'
    + 'z-index:2147483647;background:#000;opacity:0.01';
  document.documentElement.appendChild(dot);
}
clearInterval(window.__e2eRepaint);
let ticks = 0;
window.__e2eRepaint = setInterval(() => {
  dot.style.opacity = dot.style.opacity === '0.02' ? '0.01' : '0.02';
  if (++ticks >= 40) clearInterval(window.__e2eRepaint);
}, 50);
"""


class Driver:
    """A WebKitWebDriver process on a free port, in the caller's environment."""

    def __init__(self, env=None, log_path=None, executable="WebKitWebDriver"):
        self.port = free_port()
        self.base_url = f"http://127.0.0.1:{self.port}"
        self._log = open(log_path, "wb") if log_path else subprocess.DEVNULL
        # Its own process group, so stopping it also ends any browser it spawned.
        self.process = subprocess.Popen(
            [executable, f"--port={self.port}", "--host=local"],
            env=env, stdout=self._log, stderr=self._log, start_new_session=True)
        self._wait_ready()

    def _wait_ready(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"WebKitWebDriver exited with {self.process.returncode}")
            try:
                value = request(self.base_url, "GET", "/status", timeout=2)
                if isinstance(value, dict) and "ready" in value:
                    return
            except (OSError, WebDriverError):
                pass
            time.sleep(0.1)
        raise RuntimeError("WebKitWebDriver did not answer /status")

    def new_session(self, binary, args=(), timeout=60):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}}}
        value = request(self.base_url, "POST", "/session", caps, timeout=timeout)
        return Session(self, value["sessionId"], value.get("capabilities", {}))

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        if self._log is not subprocess.DEVNULL:
            self._log.close()


class Session:
    def __init__(self, driver, session_id, capabilities):
        self.driver = driver
        self.id = session_id
        self.capabilities = capabilities
        self.closed = False

    def _call(self, method, path, body=None, timeout=60):
        return request(self.driver.base_url, method, f"/session/{self.id}{path}", body, timeout)

    def delete(self):
        if not self.closed:
            self.closed = True
            request(self.driver.base_url, "DELETE", f"/session/{self.id}", timeout=30)

    def set_timeouts(self, script_ms=None, page_load_ms=None, implicit_ms=None):
        body = {}
        if script_ms is not None:
            body["script"] = script_ms
        if page_load_ms is not None:
            body["pageLoad"] = page_load_ms
        if implicit_ms is not None:
            body["implicit"] = implicit_ms
        self._call("POST", "/timeouts", body)

    def navigate(self, url, timeout=60):
        self._call("POST", "/url", {"url": url}, timeout)

    def url(self):
        return self._call("GET", "/url")

    def switch_to_frame(self, element=None):
        """Into the frame of an <iframe> element, or back to the top-level page with None."""
        self._call("POST", "/frame", {"id": element.reference() if element else None})

    def window_handles(self):
        return self._call("GET", "/window/handles")

    def title(self):
        return self._call("GET", "/title")

    def refresh(self):
        self._call("POST", "/refresh")

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, body, *args, timeout=60):
        """Runs `body` as the body of an async function called with `args` and answers its
        awaited result; a rejection raises ScriptRejected with the rejection's text."""
        script = ("const done = arguments[arguments.length - 1];"
                  "const args = Array.prototype.slice.call(arguments, 0, -1);"
                  "(async function () {\n" + body + "\n}).apply(null, args).then("
                  "v => done({ok: v === undefined ? null : v}),"
                  "e => done({error: typeof e === 'string' ? e : String(e && e.message || e)}));")
        reply = self._call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)
        if "error" in reply:
            raise ScriptRejected(reply["error"])
        return reply["ok"]

    def screenshot_png(self, timeout=15):
        # WebKit waits for a newly painted frame, which a hidden window never gets. Drawn without
        # GL, an unchanged page paints no new frame either: a pixel that changes for two seconds
        # gives it one after the request.
        with contextlib.suppress(WebDriverError):
            self.execute(REPAINT_SCRIPT)
        return base64.b64decode(self._call("GET", "/screenshot", timeout=timeout))

    def wait_for(self, script, timeout=15, interval=0.1):
        """Polls a sync script until it returns a truthy value, which is returned."""
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = self.execute(script)
                if value:
                    return value
            except WebDriverError as e:
                last_error = e
            time.sleep(interval)
        last = f" (last: {last_error})" if last_error else ""
        raise TimeoutError(f"timed out waiting for: {script}{last}")

    def find(self, css, timeout=10):
        """The first element matching `css`, waiting up to `timeout` seconds for it to appear."""
        return self._find_waiting("css selector", css, timeout)

    def find_all(self, css):
        values = self._call("POST", "/elements", {"using": "css selector", "value": css})
        return [Element(self, v[ELEMENT_KEY]) for v in values]

    def find_text(self, tag, text, timeout=10, exact=False):
        """The first `tag` element whose text is (or contains) `text`, waiting for it to appear."""
        literal = xpath_literal(text)
        test = f"normalize-space(.)={literal}" if exact else f"contains(normalize-space(.), {literal})"
        return self._find_waiting("xpath", f"//{tag}[{test}]", timeout)

    def _find_waiting(self, using, value, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                found = self._call("POST", "/element", {"using": using, "value": value})
                return Element(self, found[ELEMENT_KEY])
            except WebDriverError as e:
                if e.code != "no such element" or time.monotonic() > deadline:
                    raise
            time.sleep(0.1)

    def perform(self, *sources):
        """W3C input actions: each source is {"type", "id", "actions": [...]}; released after."""
        self._call("POST", "/actions", {"actions": list(sources)})
        self._call("DELETE", "/actions")

    def context_click(self, element, offset=(0, 0)):
        """A secondary-button click at `offset` from the element's centre."""
        self.perform({"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": element.reference(), "x": offset[0], "y": offset[1]},
            {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}]})

    def press_keys(self, *keys):
        """Keys pressed in order and released in reverse, on whatever has focus: a chord such as
        press_keys(CONTROL, "f")."""
        downs = [{"type": "keyDown", "value": k} for k in keys]
        ups = [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self.perform({"type": "key", "id": "keyboard", "actions": downs + ups})

    def set_window_size(self, width, height):
        self._call("POST", "/window/rect", {"width": width, "height": height})

    def page_text(self):
        return self.execute("return document.body.innerText;")


ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
CONTROL, ESCAPE, SPACE, ENTER = "\ue009", "\ue00c", "\ue00d", "\ue007"
SHIFT, TAB, NULL = "\ue008", "\ue004", "\ue000"  # NULL releases the modifiers held down


class Element:
    """One element of the page, as WebDriver's element commands reach it: clicks and keys go
    through the web view's own input handling, as a person's would."""

    def __init__(self, session, element_id):
        self.session = session
        self.id = element_id

    def _call(self, method, path, body=None):
        return self.session._call(method, f"/element/{self.id}{path}", body)

    def click(self, timeout=5):
        """Clicks as a person does once the element shows: one on its way in (a dialog opening, a
        row a refresh is scrolling in) is waited for, up to `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self._call("POST", "/click")
            except WebDriverError as e:
                if e.code != "element not interactable" or time.monotonic() > deadline:
                    raise
            time.sleep(0.1)

    def clear(self):
        self._call("POST", "/clear")

    def send_keys(self, text):
        """Types `text`; for a file input, `text` is a path (several joined by newlines)."""
        self._call("POST", "/value", {"text": text})

    @property
    def text(self):
        # The page's own rendering of the text: WebDriver's text command answers "" for some
        # visible elements in this engine.
        return self.session.execute("return arguments[0].innerText;", self.reference())

    def reference(self):
        return {ELEMENT_KEY: self.id}

    def screenshot_png(self, timeout=15):
        """The element's own picture, as the page draws it (see Session.screenshot_png)."""
        with contextlib.suppress(WebDriverError):
            self.session.execute(REPAINT_SCRIPT)
        return base64.b64decode(self.session._call("GET", f"/element/{self.id}/screenshot", timeout=timeout))

    def attribute(self, name):
        return self._call("GET", f"/attribute/{name}")

    def prop(self, name):
        return self._call("GET", f"/property/{name}")

    @property
    def enabled(self):
        return self._call("GET", "/enabled")

    def find(self, css):
        value = self._call("POST", "/element", {"using": "css selector", "value": css})
        return Element(self.session, value[ELEMENT_KEY])

    def find_all(self, css):
        values = self._call("POST", "/elements", {"using": "css selector", "value": css})
        return [Element(self.session, v[ELEMENT_KEY]) for v in values]

    def find_text(self, tag, text, exact=False):
        """The first `tag` element inside this one whose text is (or contains) `text`."""
        literal = xpath_literal(text)
        test = f"normalize-space(.)={literal}" if exact else f"contains(normalize-space(.), {literal})"
        value = self._call("POST", "/element", {"using": "xpath", "value": f".//{tag}[{test}]"})
        return Element(self.session, value[ELEMENT_KEY])


def xpath_literal(text):
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"
