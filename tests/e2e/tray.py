"""The system tray around the app under test: a tray host inside the virtual display, the
app's tray icon window, pointer and keyboard input to it, and what AT-SPI says about it.

`TrayHost` runs Debian's `trayer` (an XEmbed system-tray host) until stop(); the app's
GtkStatusIcon docks into it as a small window found by `find_icon`. Clicks and keys go
through `xdotool` (XTEST), as a user's would. `Accessibility` reads names, descriptions
and roles of the app's accessible objects (the tray's, and the texts of its alert dialogs)
over the AT-SPI bus with `gdbus`; it needs the app started without NO_AT_BRIDGE.
"""

import contextlib
import os
import re
import signal
import subprocess

import desktop


class TrayHost:
    """A tray host owning the display's system-tray selection; stop() ends it."""

    SELECTION = "_NET_SYSTEM_TRAY_S0"

    def __init__(self, log_path, timeout=10):
        if desktop.selection_owner(self.SELECTION):
            raise RuntimeError("another tray host already runs in this display")
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
             "--SetDockType", "true", "--transparent", "false"],
            stdout=self._log, stderr=self._log, start_new_session=True)
        desktop.wait_until(lambda: self.process.poll() is not None or desktop.selection_owner(self.SELECTION),
                           timeout)
        if self.process.poll() is not None or not desktop.selection_owner(self.SELECTION):
            self.stop()
            raise RuntimeError(f"trayer did not take {self.SELECTION} (see {log_path})")

    def stop(self):
        if self.process.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self._log.close()


def find_icon(wm_class, timeout=10):
    """The mapped tray icon window with this WM_CLASS (the status icon's name), once docked."""
    pattern = re.compile(rf'^\s+(0x[0-9a-f]+) .*: \("{re.escape(wm_class)}" ', re.M)

    def docked():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                              errors="replace").stdout
        for m in pattern.finditer(tree):
            window = int(m.group(1), 16)
            if desktop.map_state(window) == "IsViewable":
                return window
        return None

    window = desktop.wait_until(docked, timeout, interval=0.2)
    if not window:
        raise TimeoutError(f"no docked tray icon of class {wm_class!r}")
    return window


def _xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10, capture_output=True)


def click(window, button):
    """Moves the pointer to the middle of the window and presses and releases a button."""
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    width = int(re.search(r"Width: (\d+)", out).group(1))
    height = int(re.search(r"Height: (\d+)", out).group(1))
    _xdotool("mousemove", "--window", window, width // 2, height // 2, "click", button)


def press_keys(*keys):
    """Key presses to whatever holds the keyboard (an open menu grabs it)."""
    _xdotool("key", "--delay", 20, *keys)


def open_menus(pid):
    """Mapped popup menu windows of this process."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                         text=True, timeout=10).stdout
    return [int(w) for w in out.split()
            if desktop.window_property(int(w), "_NET_WM_WINDOW_TYPE") == "_NET_WM_WINDOW_TYPE_POPUP_MENU"]


# --- AT-SPI ------------------------------------------------------------------------------

def _gdbus(*args):
    out = subprocess.run(["gdbus", "call", *args], capture_output=True, text=True, timeout=10)
    if out.returncode != 0:
        raise RuntimeError(f"gdbus {' '.join(args[-3:])}: {out.stderr.strip()}")
    return out.stdout.strip()


def _variant_string(text):
    # gdbus prints a one-string reply as ('text',) or, for a property, (<'text'>,).
    m = re.fullmatch(r"\(<?(['\"])(.*)\1>?,\)", text, re.S)
    if not m:
        raise ValueError(f"not a string reply: {text!r}")
    return re.sub(r"\\(.)", r"\1", m.group(2))


class Accessibility:
    """The session's accessibility bus; objects are (unique bus name, object path) pairs."""

    def __init__(self):
        self.address = _variant_string(_gdbus("--session", "--dest", "org.a11y.Bus", "--object-path",
                                              "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"))

    def _call(self, obj, method, *args):
        return _gdbus("--address", self.address, "--dest", obj[0], "--object-path", obj[1],
                      "--method", method, *args)

    def _property(self, obj, name):
        return _variant_string(self._call(obj, "org.freedesktop.DBus.Properties.Get",
                                          "org.a11y.atspi.Accessible", name))

    def name(self, obj):
        return self._property(obj, "Name")

    def description(self, obj):
        return self._property(obj, "Description")

    def role(self, obj):
        return _variant_string(self._call(obj, "org.a11y.atspi.Accessible.GetRoleName"))

    def children(self, obj):
        out = self._call(obj, "org.a11y.atspi.Accessible.GetChildren")
        # gdbus names the type of the first element only: ('a', objectpath '/x'), ('b', '/y').
        return re.findall(r"\('([^']*)', (?:objectpath )?'([^']*)'\)", out)

    @staticmethod
    def of_embedded_window(window):
        """The object an XEmbed client window (a tray icon) names in _XEMBED_AT_SPI_PATH."""
        value = desktop.window_property(window, "_XEMBED_AT_SPI_PATH")
        if not value:
            raise AssertionError(f"window {window:#x} has no _XEMBED_AT_SPI_PATH (accessibility off?)")
        text = bytes(int(b, 16) for b in value.split(",")).decode()
        bus, _, path = text.partition(":/")
        return bus, "/" + path

    def tooltip_of_embedded(self, window):
        """GTK gives a widget's tooltip as its accessible description: the icon's frame's."""
        plug = self.of_embedded_window(window)
        for obj in [plug, *self.children(plug)]:
            text = self.description(obj)
            if text:
                return text
        return None

    REGISTRY_ROOT = ("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")

    def alert_texts(self):
        """The labels of every alert dialog the session's applications show, in order."""
        texts = []

        def labels(obj, depth):
            for child in self.children(obj):
                if self.role(child) == "label":
                    texts.append(self.name(child))
                elif depth < 6:
                    labels(child, depth + 1)

        for app in self.children(self.REGISTRY_ROOT):
            for top in self.children(app):
                if self.role(top) == "alert":
                    labels(top, 0)
        return texts

    def menu_items(self, bus):
        """Labels of the items of the app's open menus, in order ([] with none open)."""
        labels = []
        for top in self.children((bus, "/org/a11y/atspi/accessible/root")):
            # Menus sit in popup windows; frames hold the page, which is large and irrelevant.
            if self.role(top) != "window":
                continue
            for menu in self.children(top):
                if self.role(menu) == "menu":
                    labels += [self.name(item) for item in self.children(menu)
                               if self.role(item) == "menu item"]
        return labels

