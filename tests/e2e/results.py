"""Case bookkeeping for the end-to-end scripts: each case prints one line, and a failed case
never stops the ones after it."""

import contextlib
import time
import traceback

from webdriver import ScriptRejected, WebDriverError


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    @contextlib.contextmanager
    def case(self, group, name):
        label = f"{group}: {name}"
        start = time.monotonic()
        try:
            yield
        except Exception as e:  # a failed case never stops the others
            self.failed += 1
            detail = str(e) or type(e).__name__
            print(f"FAIL {label} ({time.monotonic() - start:.1f} s)\n     {detail}", flush=True)
            if not isinstance(e, (AssertionError, ScriptRejected, WebDriverError, TimeoutError)):
                traceback.print_exc()
        else:
            self.passed += 1
            print(f"ok   {label} ({time.monotonic() - start:.1f} s)", flush=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")
