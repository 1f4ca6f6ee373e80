"""Capture on a Wayland session reads the input devices themselves. umockdev emulates a keyboard and a
mouse at /dev/input for the program alone (through LD_PRELOAD), and replays a typed word on the
keyboard some seconds after the program opened it: the cat hears it through the real evdev path.
"""

import json

import pytest

from accessibility import state_label
from tray_bus import DEBUG, ENTRY_TEXTS, find_item, menu_labels_of
from wayland_session import ROOT, emulated_devices, english, key_events, wait_until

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
    """The word typed over and over, as an evemu recording."""
    strokes = [[WORD[i % len(WORD)][0]] for i in range(int(TYPING_FOR / BETWEEN_KEYS))]
    return key_events(strokes, FIRST_KEY_AFTER_OPEN, BETWEEN_KEYS, HELD)


@pytest.fixture
def devices():
    """A keyboard at event1 that types the word and a quiet mouse at event2."""
    with emulated_devices(typed_events()) as wrapper:
        yield wrapper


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
