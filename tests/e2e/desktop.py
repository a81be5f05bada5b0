"""The desktop around the app under test: a private X display and D-Bus session, a throwaway
home, a stand-in "system browser", a loopback web server, X11 window inspection and close
requests.

`run_inside_virtual_desktop` re-runs the calling script under xvfb-run + dbus-run-session
(once), so every process of a scenario shares one display and one session bus.
`Sandbox` holds the temporary folders and the environment the app is started with.
"""

import contextlib
import ctypes
import ctypes.util
import http.server
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SCREEN = "1600x1000x24"
_INNER_FLAG = "ZEPHLANE_E2E_INSIDE_DESKTOP"
_SESSION_BUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "session_bus.sh")


def run_inside_virtual_desktop(bus_config=None):
    """Re-executes this script under Xvfb and a fresh session bus (of `bus_config` when given);
    returns inside it."""
    if os.environ.get(_INNER_FLAG) == "1":
        return
    missing = [t for t in ("xvfb-run", "dbus-run-session", "WebKitWebDriver", "xprop", "xwininfo",
                           "trayer", "xdotool", "gdbus") if shutil.which(t) is None]
    if missing:
        sys.exit(f"missing tools: {', '.join(missing)} (run scripts/install-deps.sh)")
    env = dict(os.environ, **{_INNER_FLAG: "1"})
    # A bus of our own configuration keeps its socket under TMPDIR; the default one picks its own.
    bus = ["sh", _SESSION_BUS, bus_config] if bus_config else ["dbus-run-session", "--"]
    cmd = ["xvfb-run", "-a", "-s", f"-screen 0 {SCREEN}", *bus,
           sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:]]
    child = subprocess.Popen(cmd, env=env, start_new_session=True)

    def forward(signum, frame):
        # The inner run cleans up on SIGTERM; Ctrl-C would not reach its own session.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(child.pid, signal.SIGTERM)

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)
    sys.exit(child.wait())


class Sandbox:
    """Temporary home, data, config, cache and runtime folders; removed by close()."""

    def __init__(self, prefix="zephlane-e2e-", browser=None):
        """`browser`: a command (list) run with each address the app opens, after it is
        recorded; none: recording is all the stand-in does."""
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.home = self._dir("home")
        self.data = self._dir("data")
        self.config = self._dir("config")
        self.cache = self._dir("cache")
        self.runtime = self._dir("runtime")
        os.chmod(self.runtime, 0o700)
        self.opened_urls = os.path.join(self.root, "opened-urls")
        self.opened_env = os.path.join(self.root, "opened-env")
        self._install_browser_stand_in(browser)

    def _dir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path)
        return path

    @property
    def app_data_dir(self):
        return os.path.join(self.data, "com.zephlane.desktop")

    @property
    def database(self):
        return os.path.join(self.app_data_dir, "zephlane.sqlite3")

    # What the stand-in handles: the browser's schemes, and the types a wrongly allowed
    # file:, javascript: or bare-path address would open as.
    HANDLED_TYPES = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                     "x-scheme-handler/javascript", "text/plain", "inode/directory",
                     "application/x-executable", "application/x-pie-executable", "application/x-sharedlib"]

    def _install_browser_stand_in(self, browser):
        # GIO's default handler becomes a script that records the address (and the environment
        # it started with), so "opened in the system browser" is observable and nothing real starts.
        recorder = os.path.join(self.root, "record-url")
        follow = f"exec {shlex.join(browser)} \"$1\"\n" if browser else ""
        with open(recorder, "w") as f:
            f.write(f"#!/bin/sh\nenv > '{self.opened_env}'.$$ && mv '{self.opened_env}'.$$ '{self.opened_env}'\n"
                    f"printf '%s\\n' \"$1\" >> '{self.opened_urls}'\n{follow}")
        os.chmod(recorder, 0o755)
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "zephlane-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                    f"Exec={recorder} %u\nMimeType={';'.join(self.HANDLED_TYPES)};\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(
                f"{t}=zephlane-test-browser.desktop\n" for t in self.HANDLED_TYPES))

    def env(self, **extra):
        env = dict(os.environ)
        env.pop(_INNER_FLAG, None)
        env.update(HOME=self.home, XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=self.config,
                   XDG_CACHE_HOME=self.cache, XDG_RUNTIME_DIR=self.runtime,
                   NO_AT_BRIDGE="1", NO_COLOR="1")
        env.update(extra)
        return env

    @property
    def exit_status_file(self):
        return os.path.join(self.root, "exit-status")

    def status_recording_launcher(self, binary):
        """A script that runs `binary` with its arguments and writes its exit status to
        exit_status_file: the app started by WebKitWebDriver is not our child to wait for."""
        path = os.path.join(self.root, "run-and-record-status")
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\n'{binary}' \"$@\"\nstatus=$?\n"
                    f"echo \"$status\" > '{self.exit_status_file}'\nexit \"$status\"\n")
        os.chmod(path, 0o755)
        self.clear_exit_status()
        return path

    def clear_exit_status(self):
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.exit_status_file)

    def read_exit_status(self):
        """The recorded exit status, or None while the app runs."""
        try:
            with open(self.exit_status_file) as f:
                text = f.read().strip()
        except FileNotFoundError:
            return None
        return int(text) if text else None

    def read_opened_urls(self):
        try:
            with open(self.opened_urls) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def read_opened_env(self):
        """The environment of the latest start of the browser stand-in, or None before any."""
        try:
            with open(self.opened_env) as f:
                return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        except FileNotFoundError:
            return None

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class RecordingServer:
    """A loopback HTTP server standing for another origin: answers a small page and records
    every request path, so a navigation that got through is visible."""

    def __init__(self):
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                body = b"<!doctype html><title>elsewhere</title>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


# --- X11 windows -------------------------------------------------------------------------

_TREE_LINE = re.compile(r"^\s+(0x[0-9a-f]+) .*\)\s+(\d+)x(\d+)[+-]")


def windows_titled(title):
    """Ids of the display's top-level windows with this name, largest first."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                          text=True, errors="replace").stdout
    found = []
    for line in tree.splitlines():
        m = _TREE_LINE.match(line)
        if m and int(m.group(2)) > 1:
            window = int(m.group(1), 16)
            try:
                if window_name(window) == title:
                    found.append((int(m.group(2)) * int(m.group(3)), window))
            except subprocess.CalledProcessError:
                pass  # gone meanwhile
    return [window for _, window in sorted(found, reverse=True)]


def find_window(title, timeout=15):
    """The id of a top-level window of the display with this name (the largest if several)."""
    found = wait_until(lambda: windows_titled(title), timeout, interval=0.2)
    if not found:
        tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True,
                              errors="replace").stdout
        raise TimeoutError(f"no window titled {title!r}:\n{tree}")
    return found[0]


def _xprop(window, prop):
    return subprocess.run(["xprop", "-id", str(window), prop], capture_output=True, text=True,
                          errors="replace", check=True, env=dict(os.environ, LC_ALL="C.UTF-8")).stdout


def _unquote_xprop(text):
    # xprop writes bytes it cannot print as octal escapes (\342\200\224).
    out = bytearray()
    for m in re.finditer(r'\\([0-7]{3})|\\(.)|(.)', text, re.S):
        if m.group(1):
            out.append(int(m.group(1), 8))
        else:
            out += (m.group(2) or m.group(3)).encode()
    return out.decode("utf-8", "replace")


def window_name(window):
    """The window's _NET_WM_NAME (UTF-8), else its WM_NAME."""
    for prop in ("_NET_WM_NAME", "WM_NAME"):
        m = re.search(r'= "(.*)"\s*$', _xprop(window, prop))
        if m:
            return _unquote_xprop(m.group(1))
    return None


def size_hints(window):
    """WM_NORMAL_HINTS as {"minimum": (w, h), "maximum": ..., ...} for the sizes that are set."""
    hints = {}
    for m in re.finditer(r"program specified (\w+) size: (\d+) by (\d+)", _xprop(window, "WM_NORMAL_HINTS")):
        hints[m.group(1)] = (int(m.group(2)), int(m.group(3)))
    return hints


def map_state(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    m = re.search(r"Map State: (\w+)", out)
    return m.group(1) if m else None


def window_origin(window):
    """The window's top-left corner on the screen, (x, y)."""
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, check=True).stdout
    return tuple(int(re.search(rf"Absolute upper-left {axis}:\s+(-?\d+)", out).group(1)) for axis in "XY")


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33


@contextlib.contextmanager
def _x_display():
    """libX11 and an open connection to the display, synced and closed on exit."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        yield x11, display
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


def unmap_window(window):
    """Unmaps another client's window directly (no window manager runs under Xvfb)."""
    with _x_display() as (x11, display):
        x11.XUnmapWindow(display, window)


def send_close_request(window):
    """What a window manager sends when the user closes a window: WM_PROTOCOLS carrying
    WM_DELETE_WINDOW, to the window itself."""
    with _x_display() as (x11, display):
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError(f"XSendEvent to {window:#x} failed")


def selection_owner(selection):
    """The window owning an X selection (0 for none), e.g. a tray host's _NET_SYSTEM_TRAY_S0."""
    with _x_display() as (x11, display):
        return x11.XGetSelectionOwner(display, x11.XInternAtom(display, selection.encode(), 0))


def window_property(window, prop):
    """The value part of one xprop line, None when unset or the window is gone."""
    try:
        out = subprocess.run(["xprop", "-id", str(window), "-notype", prop], capture_output=True,
                             text=True, errors="replace", env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    except OSError:
        return None
    m = re.match(rf"{re.escape(prop)}\s*=\s*(.*)", out.strip(), re.S)
    return m.group(1) if m else None


# --- processes ---------------------------------------------------------------------------

def app_processes(binary, data_home):
    """Pids of running `binary` processes started with this XDG_DATA_HOME, so copies of the
    app that belong to anyone else are never counted (or stopped)."""
    target = os.path.realpath(binary)
    marker = f"XDG_DATA_HOME={data_home}".encode()
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != target:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
    return pids


def run_bounded(cmd, env, timeout):
    """Runs a command to its end; on timeout its whole process group is killed and
    TimeoutError raised. Answers the CompletedProcess (text output)."""
    child = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             start_new_session=True)
    try:
        out, err = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(child.pid, signal.SIGKILL)
        out, err = child.communicate()
        raise TimeoutError(f"{cmd[-1]} still running after {timeout} s; stderr: {err[-500:]!r}")
    return subprocess.CompletedProcess(cmd, child.returncode, out, err)


def wait_until(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()
