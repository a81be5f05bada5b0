"""The shell's GTK file chooser answered as a person answers it: Ctrl+L opens the location field,
the path is pasted and Enter accepts. (Typed through xdotool, letters outside the keyboard map,
such as "Ả", are sometimes lost; a lost letter names a folder that does not exist, which the
folder chooser then creates.) WebDriver cannot reach a native dialog, so the keys go
through the X server with xdotool. Create a `NativeFileDialog` before the click that opens the
dialog: it notes the windows already shown, and the dialog is the one that appears after."""

import contextlib
import subprocess
import time


def visible_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], capture_output=True, text=True)
    return set(out.stdout.split())


def window_name(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()


class NativeFileDialog:
    def __init__(self, main_title="Zephlane"):
        self.main_title = main_title
        self.before = visible_windows()

    def _wait_dialog(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = [w for w in visible_windows() - self.before if window_name(w) != self.main_title]
            if shown:
                return max(shown, key=int)
            time.sleep(0.1)
        raise AssertionError("no file chooser appeared")

    def _wait_closed(self, window, timeout):
        deadline = time.monotonic() + timeout
        while window in visible_windows():
            if time.monotonic() > deadline:
                raise AssertionError("the file chooser did not close")
            time.sleep(0.1)

    def choose(self, path, timeout=15, attempts=3):
        """Puts `path` into the chooser's location field and accepts it. The paste is answered by
        xclip, another process: on a loaded machine it can reach the field after the Return, which
        then accepts nothing. A chooser still open a few seconds after the Return gets the keys
        again, with longer pauses."""
        window = self._wait_dialog(timeout)
        time.sleep(0.3)  # the chooser maps before its location field takes keys
        for attempt in range(1, attempts + 1):
            if window not in visible_windows():
                return
            focused = subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
            if focused.returncode != 0:
                if window not in visible_windows():
                    return  # the last Return closed it after all
                focused.check_returncode()
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=path.encode(), check=True)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"], check=True)
            time.sleep(0.2 * attempt)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+v"], check=True)
            time.sleep(0.4 * attempt ** 2)
            # The field completes inline, selecting what it added (a lone sub-folder's name): drop it.
            subprocess.run(["xdotool", "key", "Delete"], check=True)
            time.sleep(0.1)
            subprocess.run(["xdotool", "key", "Return"], check=True)
            with contextlib.suppress(AssertionError):
                return self._wait_closed(window, timeout if attempt == attempts else 5)
        raise AssertionError("the file chooser did not close")

    def cancel(self, timeout=15):
        window = self._wait_dialog(timeout)
        time.sleep(0.3)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        self._wait_closed(window, timeout)
