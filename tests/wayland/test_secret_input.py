"""On a Wayland session the keys come from the input devices, but whether the cat may show them is
decided as on X11: a password field focused in another application, native to Wayland, hides them."""

import json
import os
import subprocess
import sys

import pytest

from accessibility import texts
from tray_bus import DEBUG, ENTRY_TEXTS, find_item, menu_labels_of
from wayland_session import ROOT, emulated_devices, english, key_events, run, wait_until

ENGLISH_MENU = [menu_labels_of(ROOT / "page" / "i18n" / "en.ts")[key] for key in ENTRY_TEXTS]
KEY_A, KEY_S, KEY_D, KEY_F = 0x1E, 0x1F, 0x20, 0x21
# Late enough for the test to have turned the state display on.
FIRST_KEY_AFTER_OPEN = 8.0

# Another application with one text field, focused, as its user would have it.
FIELD_APP = r'''
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Sign in")
field = Gtk.Entry()
field.set_visibility(sys.argv[1] != "password")
window.add(field)
window.connect("destroy", Gtk.main_quit)
window.show_all()
field.grab_focus()
Gtk.main()
'''


def typing():
    """Home-row keys for a good while."""
    return key_events([[KEY_A], [KEY_S], [KEY_D], [KEY_F]] * 10, FIRST_KEY_AFTER_OPEN, 0.3, 0.1)


def marks_while_typing(app, panel, seconds=25):
    """Turns the state display on, waits for the cat to type, and returns every text the pet showed
    in the meantime."""
    watcher, connection = panel
    item = find_item(watcher, connection)
    wait_until(lambda: item.labels() == ENGLISH_MENU, timeout=40, what="the pet page to label the menu")
    item.click(DEBUG)
    seen = set()

    def typing_shown():
        shown = texts(app)
        seen.update(shown)
        return any(text.endswith(" · typing") for text in shown)

    wait_until(typing_shown, timeout=seconds, interval=0.3, what="the cat to type")
    # A few more looks while the keys keep coming.
    for _ in range(3):
        seen.update(texts(app))
    return seen


@pytest.fixture
def field(user, home):
    """field(kind) opens the other application with a "password" or a "plain" field."""
    started = []

    def start(kind):
        env = dict(os.environ, NO_AT_BRIDGE="0", GDK_BACKEND="wayland", **home.environment)
        process = subprocess.Popen(user.prefix + [sys.executable, "-c", FIELD_APP, kind], env=env, cwd="/",
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(process)
        wait_until(lambda: '"Sign in"' in run("swaymsg", "-r", "-t", "get_tree").stdout, what="the field's window")
        # The headless session has no keyboard, and without one no window ever has the focus: a
        # virtual keyboard (held, pressing nothing) gives the seat one.
        started.append(subprocess.Popen(user.prefix + ["wtype", "-s", "600000", "-M", "shift", "-m", "shift"],
                                        env=env, cwd="/", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return process

    yield start
    for process in started:
        process.terminate()
        process.wait(timeout=10)


@pytest.mark.parametrize("kind, hidden", [("password", True), ("plain", False)])
def test_a_password_field_of_another_application_hides_the_keys(tovi, home, panel, field, kind, hidden):
    home.write("preferences.json", json.dumps({"language": "en", "highlightConsent": True, "noticeSeen": True}))
    field(kind)
    with emulated_devices(typing()) as devices:
        app = tovi({"NO_AT_BRIDGE": "0"}, wrapper=devices)
        app.window("Tovi")
        # The pet's window takes the focus when it maps; the user's field is where they type.
        wait_until(lambda: run("swaymsg", '[title="^Sign in$"] focus', check=False).returncode == 0,
                   what="the field focused")
        seen = marks_while_typing(app, panel)
    assert (english("pet", "secure") in seen) == hidden, sorted(seen)

