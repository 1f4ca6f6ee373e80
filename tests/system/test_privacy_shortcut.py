"""The privacy shortcut of the real binary: a desktop-wide key grab that toggles privacy mode.

Keys are pressed through the X server (XTest via xdotool), as a keyboard would. What the pages
show is read through the accessibility tree, with the pages in English.
"""

import ctypes
import json
import pathlib
import re
import time

import pytest

from tovi_harness import english, run, wait_until, write_json

gi = pytest.importorskip("gi")
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The accessibility bindings mark their interface getters deprecated; they still work.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")


def accessibles(pid):
    """(role, name, text, node) of every accessible object of the process."""
    desktop = Atspi.get_desktop(0)
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            role, name = node.get_role_name(), node.get_name() or ""
            text_iface = node.get_text_iface()
            text = text_iface.get_text(0, text_iface.get_character_count()) if text_iface else ""
        except gi.repository.GLib.Error:
            return
        found.append((role, name, text, node))
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1)

    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, 0)
        except gi.repository.GLib.Error:
            continue
    return found


def shows(app, text):
    return any(text in (name, content) for _, name, content, _ in accessibles(app.process.pid))


def preferences(app):
    path = app.folder / "preferences.json"
    return json.loads(path.read_text(encoding="utf-8")) if path.exists() else None


class KeyGrabber:
    """Another X client holding a key combination (with the Caps Lock and Num Lock variants)."""

    CONTROL, MOD1, LOCK, MOD2 = 1 << 2, 1 << 3, 1 << 1, 1 << 4

    def __init__(self, keysym, modifiers):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        assert self.display, "cannot open the display"
        root = x.XDefaultRootWindow(self.display)
        keycode = x.XKeysymToKeycode(self.display, x.XStringToKeysym(keysym.encode()))
        for variant in (0, self.LOCK, self.MOD2, self.LOCK | self.MOD2):
            x.XGrabKey(self.display, keycode, modifiers | variant, root, 0, 1, 1)
        x.XSync(self.display, 0)

    def release(self):
        if self.display:
            self.x.XCloseDisplay(self.display)
            self.display = None


@pytest.fixture
def english_pages(data_home):
    write_json(data_home / "com.corvel.tovi" / "preferences.json", {"language": "en"})


@pytest.fixture
def accessible_tovi(tovi, english_pages):
    """Starts the program with its accessibility tree exported, pet window shown and page running."""

    def start():
        app = tovi({"NO_AT_BRIDGE": "0"})
        wait_until(lambda: window_named(app, "Tovi"), timeout=30, what="the pet window")
        wait_until(lambda: shows(app, english("pet", "aria")), timeout=40, what="the pet page")
        return app

    return start


def test_the_shortcut_toggles_privacy_mode_in_the_file_and_the_pet_window(accessible_tovi):
    app = accessible_tovi()
    mark = english("pet", "privacy")
    assert not shows(app, mark)

    run("xdotool", "key", "ctrl+alt+p")
    wait_until(lambda: (preferences(app) or {}).get("privacyMode") is True, what="privacy mode in the file")
    wait_until(lambda: shows(app, mark), what="the privacy mark on the pet")
    saved = (app.folder / "preferences.json").read_text(encoding="utf-8")
    assert saved.startswith('{\n  "privacyMode": true,\n') and saved.endswith("\n}")
    assert not (app.folder / "preferences.tmp").exists()

    # The page is running by now, so the mark can only go away through "preferences:changed".
    run("xdotool", "key", "ctrl+alt+p")
    wait_until(lambda: preferences(app)["privacyMode"] is False, what="privacy mode off in the file")
    wait_until(lambda: not shows(app, mark), what="the privacy mark to go")

    # Other combinations are not the shortcut.
    run("xdotool", "key", "ctrl+p", "alt+p", "ctrl+shift+alt+p")
    time.sleep(0.5)
    assert preferences(app)["privacyMode"] is False


def find(app, role, name):
    for found_role, found_name, _, node in accessibles(app.process.pid):
        if found_role == role and found_name == name:
            return node
    return None


def window_named(app, title):
    """The visible window of the process with exactly this title (all conditions, not any)."""
    found = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.process.pid), "--name",
                f"^{re.escape(title)}$", check=False).stdout.split()
    return int(found[0]) if found else None


def open_settings(app):
    """The settings window, opened by the program itself or through the pet's menu."""
    title = english("menu", "settingsTitle")
    try:
        return wait_until(lambda: window_named(app, title), timeout=8, what="the settings window")
    except AssertionError:
        pass
    geometry = app.geometry(window_named(app, "Tovi"))
    run("xdotool", "mousemove", str(geometry["X"] + 200), str(geometry["Y"] + 170), "click", "3")
    item = wait_until(lambda: find(app, "menu item", english("menu", "settings")), what="the menu entry")
    item.get_action_iface().do_action(0)
    return wait_until(lambda: window_named(app, title), what="the settings window")


def test_a_taken_default_is_reported_and_a_free_combination_registers_without_restart(accessible_tovi):
    grabber = KeyGrabber("p", KeyGrabber.CONTROL | KeyGrabber.MOD1)
    try:
        app = accessible_tovi()
        window = open_settings(app)
        unavailable = english("settings", "shortcutUnavailable")
        wait_until(lambda: shows(app, unavailable), what="the settings page to report the shortcut unavailable")

        # The other client gets the combination, the program does not.
        run("xdotool", "key", "ctrl+alt+p")
        time.sleep(0.5)
        assert (preferences(app) or {}).get("privacyMode") is not True

        field = wait_until(lambda: find(app, "entry", english("settings", "shortcut")), what="the shortcut field")
        run("xdotool", "windowfocus", "--sync", str(window))
        field.get_component_iface().grab_focus()
        run("xdotool", "key", "ctrl+a", "BackSpace")
        run("xdotool", "type", "--delay", "20", "Ctrl+Alt+O")
        run("xdotool", "key", "Return")

        wait_until(lambda: (preferences(app) or {}).get("privacyShortcut") == "Ctrl+Alt+O",
                   what="the new shortcut in the file")
        wait_until(lambda: not shows(app, unavailable), what="the settings page to drop the notice")
        run("xdotool", "key", "ctrl+alt+o")
        wait_until(lambda: preferences(app)["privacyMode"] is True, what="the new shortcut to toggle privacy mode")
    finally:
        grabber.release()
