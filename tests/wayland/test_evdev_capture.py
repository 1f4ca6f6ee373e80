"""Capture on a Wayland session reads the input devices themselves. umockdev emulates a keyboard and a
mouse at /dev/input for the program alone (through LD_PRELOAD), and replays a typed word on the
keyboard some seconds after the program opened it: the cat hears it through the real evdev path.
"""

import json
import os
import pathlib
import shutil
import tempfile

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

from accessibility import texts  # noqa: E402
from tray_bus import DEBUG, ENTRY_TEXTS, Watcher, find_item, menu_labels_of  # noqa: E402
from wayland_session import DEVICES, ROOT, english, wait_until  # noqa: E402

ENGLISH_MENU = menu_labels_of(ROOT / "page" / "i18n" / "en.ts")

# Linux key codes of H, E, L and O, and the names the pages know them by.
WORD = [(0x23, "KeyH"), (0x12, "KeyE"), (0x26, "KeyL"), (0x26, "KeyL"), (0x18, "KeyO")]
# Long enough after the open for the test to have turned the state display on; the typing runs
# for a few seconds, and the cat keeps typing a while after the last key.
FIRST_KEY_AFTER_OPEN = 6.0
TYPING_FOR = 5.0
BETWEEN_KEYS = 0.25
HELD = 0.08


def typed_events():
    """The word typed over and over, as an evemu recording: press, report, release, report."""
    lines = ["# " + "".join(name[-1].lower() for _, name in WORD) + ", typed again and again",
             # umockdev waits between events for the difference of their times, and the first
             # event comes at once: an empty report at 0 makes the first key wait.
             "E: 0.000000 0000 0000 0"]
    t, i = FIRST_KEY_AFTER_OPEN, 0
    while t < FIRST_KEY_AFTER_OPEN + TYPING_FOR:
        code = WORD[i % len(WORD)][0]
        lines += [f"E: {t:.6f} 0001 {code:04x} 1", f"E: {t:.6f} 0000 0000 0"]
        lines += [f"E: {t + HELD:.6f} 0001 {code:04x} 0", f"E: {t + HELD:.6f} 0000 0000 0"]
        t += BETWEEN_KEYS
        i += 1
    return "\n".join(lines) + "\n"


@pytest.fixture
def devices():
    """umockdev-run's arguments for a keyboard at event1 that types the word and a quiet mouse at event2."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="tovi-wayland-devices-"))
    folder.chmod(0o755)
    for name in ("keyboard.umockdev", "keyboard.ioctl", "mouse.umockdev", "mouse.ioctl"):
        shutil.copyfile(DEVICES / name, folder / name)
    (folder / "keyboard.events").write_text(typed_events(), encoding="ascii")
    for file in folder.iterdir():
        file.chmod(0o644)
    yield ["umockdev-run",
           "-d", str(folder / "keyboard.umockdev"), "-i", f"/dev/input/event1={folder / 'keyboard.ioctl'}",
           "-e", f"/dev/input/event1={folder / 'keyboard.events'}",
           "-d", str(folder / "mouse.umockdev"), "-i", f"/dev/input/event2={folder / 'mouse.ioctl'}",
           "--"]
    shutil.rmtree(folder, ignore_errors=True)


class SessionBus:
    """The session's own bus, which the program uses too."""

    def connect(self):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        return Gio.DBusConnection.new_for_address_sync(os.environ["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)


@pytest.fixture
def panel():
    """A tray host on the session bus: a watcher the program registers with, and a connection to click with."""
    bus = SessionBus()
    watcher = Watcher(bus)
    connection = bus.connect()
    yield watcher, connection
    connection.close_sync(None)
    watcher.stop()


def state_label(app):
    """The state display's raw state name ("idle", "typing", ...), or None while it is off."""
    for text in texts(app):
        if " · " in text:
            return text.rsplit(" · ", 1)[1]
    return None


def test_keys_of_an_emulated_keyboard_reach_the_cat_and_no_guide_opens(tovi, home, panel, devices, shot):
    watcher, connection = panel
    home.write("preferences.json", json.dumps({"language": "en", "highlightConsent": True, "noticeSeen": True}))
    app = tovi({"NO_AT_BRIDGE": "0"}, wrapper=devices)
    assert app.window("Tovi").shell == "xwayland"
    item = find_item(watcher, connection)
    # The pet page labels the menu once it listens to the host, just before it starts capture.
    english_menu = [ENGLISH_MENU[key] for key in ENTRY_TEXTS]
    wait_until(lambda: item.labels() == english_menu, timeout=40, what="the pet page to label the menu")

    guide = english("menu", "guideTitle")
    states = []

    def observe():
        assert guide not in [w.name for w in app.windows()], "the permission guide opened"
        state = state_label(app)
        if state and (not states or states[-1] != state):
            states.append(state)
        return state

    def wait_for(wanted, timeout):
        try:
            wait_until(lambda: observe() in wanted, timeout=timeout, interval=0.3, what=f"the state {wanted}")
        except AssertionError as error:
            raise AssertionError(f"{error}; states seen: {states}") from None

    item.click(DEBUG)
    wait_for(("idle", "typing"), timeout=10)
    wait_for(("typing",), timeout=30)
    shot("typing")
    wait_for(("idle",), timeout=20)
    assert states[-2:] == ["typing", "idle"], states

    # Nothing the keyboard typed is named anywhere the program writes.
    app.stop()
    written = [path.read_text(encoding="utf-8", errors="replace") for path in home.files()] + [app.stderr]
    for name in {name for _, name in WORD} | {"hello"}:
        assert not any(name in text for text in written), name
