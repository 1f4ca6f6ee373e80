"""Quitting while the user types and moves the mouse: every thread that can call into the
platform is stopped before it goes, so the program ends with status 0 every time, whichever
way it is asked to."""

import contextlib
import os
import signal
import subprocess
import sys
import time

from tovi_harness import write_json
from tray_bus import QUIET_ENGLISH, QUIT, root
from tray_bus import session_bus, tray  # noqa: F401  (fixtures)

sys.path.insert(0, str(root() / "bench"))
from xwatch import request_close  # noqa: E402

FLOOD = (
    "while :; do xdotool type --delay 1 abcdefghij; "
    "xdotool mousemove_relative -- 40 0 mousemove_relative -- -40 0; done"
)


@contextlib.contextmanager
def flood():
    """Keys and pointer motion from XTest for as long as the block runs."""
    process = subprocess.Popen(["bash", "-c", FLOOD], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        yield
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def test_closing_the_last_window_or_a_signal_ends_with_status_0_under_input(tovi, data_home):
    write_json(data_home / "com.corvel.tovi" / "preferences.json", QUIET_ENGLISH)
    statuses = []
    with flood():
        for round_ in range(50):
            app = tovi()
            window = app.pet_window()
            # Long enough for the page to start capture, so the hook and input threads are busy.
            time.sleep(0.8)
            if round_ % 2:
                app.process.send_signal(signal.SIGTERM)
            else:
                request_close(window)
            statuses.append(app.process.wait(timeout=20))
    assert statuses == [0] * 50


def test_quitting_from_the_tray_under_input_ends_with_status_0(tray, session_bus):
    _, watcher = session_bus
    statuses = []
    with flood():
        for round_ in range(50):
            watcher.forget()
            t = tray(QUIET_ENGLISH)
            # Every other time while the page is still starting capture, the rest once it runs.
            time.sleep(0.8 if round_ % 2 else 0)
            t.item.click(QUIT)
            statuses.append(t.app.process.wait(timeout=20))
    assert statuses == [0] * 50
