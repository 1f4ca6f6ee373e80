"""The tray icon of the real binary, seen the way a panel sees it: registered with a
StatusNotifierWatcher on a private session bus, its menu read and clicked through dbusmenu."""

import json
import pathlib

from tovi_harness import run, wait_until
from tray_bus import DEBUG, GUIDE, PRIVACY, QUIET_ENGLISH, QUIT, SETTINGS, TOGGLE, environment_for, menu_labels_of, root
from tray_bus import Watcher, session_bus, tray  # noqa: F401  (fixtures)

ENGLISH = menu_labels_of(root() / "page" / "i18n" / "en.ts")


def read_alpha(png, x, y):
    return float(run("convert", str(png), "-format", f"%[fx:p{{{x},{y}}}.a]", "info:").stdout)


def test_the_item_shows_the_icon_the_title_and_six_entries_with_the_pages_labels(tray):
    t = tray()
    item = t.item
    assert item.property("Id") == "tovi-tray"
    assert item.property("Status") == "Active"
    assert item.property("Title") == "Tovi"

    # The icon a panel loads: by name from the item's theme path.
    icon = pathlib.Path(item.property("IconThemePath")) / (item.property("IconName") + ".png")
    assert run("identify", "-format", "%w %h %[channels]", str(icon)).stdout == "32 32 srgba"
    for corner in ((0, 0), (31, 0), (0, 31), (31, 31)):
        assert read_alpha(icon, *corner) == 0, f"corner {corner} is transparent"
    assert read_alpha(icon, 16, 16) == 1

    t.wait_for_labels(ENGLISH)
    entries = item.entries()
    assert [e["checkmark"] for e in entries] == [None, False, None, None, False, None]
    assert all(e["visible"] and e["enabled"] and e["type"] == "standard" for e in entries)


def test_toggle_hides_and_shows_the_pet_where_it_was_without_touching_the_position_file(tray):
    t = tray()
    window = t.app.move_pet(210, 160)
    position = t.app.folder / "window-position.json"
    wait_until(lambda: position.exists() and position.read_text() == '{"x":210,"y":160}', what="the move saved")
    saved = position.stat().st_mtime_ns

    t.item.click(TOGGLE)
    wait_until(lambda: "Tovi" not in t.visible_windows(), what="the pet hidden")
    t.item.click(TOGGLE)
    wait_until(lambda: "Tovi" in t.visible_windows(), what="the pet shown again")
    geometry = t.app.geometry(window)
    assert (geometry["X"], geometry["Y"]) == (210, 160)
    assert t.app.process.poll() is None, "hiding is not closing"
    assert position.read_text() == '{"x":210,"y":160}'
    assert position.stat().st_mtime_ns == saved


def test_privacy_switches_the_file_the_check_mark_and_the_title_and_back(tray):
    t = tray()
    prefs = t.app.folder / "preferences.json"
    for on in (True, False):
        t.item.click(PRIVACY)
        wait_until(lambda: json.loads(prefs.read_text()).get("privacyMode") is on, what=f"privacyMode {on} saved")
        wait_until(lambda: t.item.entries()[PRIVACY]["checkmark"] is on, what=f"the privacy mark {on}")
        wait_until(lambda: t.item.property("Title") == ("Tovi · 隐私模式" if on else "Tovi"),
                   what="the title to follow privacy mode")


def test_privacy_on_at_start_shows_in_the_mark_and_the_title(tray):
    t = tray(dict(QUIET_ENGLISH, privacyMode=True))
    assert t.item.entries()[PRIVACY]["checkmark"] is True
    assert t.item.property("Title") == "Tovi · 隐私模式"


def test_debug_marks_show_what_was_sent_not_what_the_toolkit_flipped(tray):
    t = tray()
    for on in (True, False):
        t.item.click(DEBUG)
        wait_until(lambda: t.item.entries()[DEBUG]["checkmark"] is on, what=f"the debug mark {on}")


def test_settings_and_guide_entries_open_one_window_each_with_the_stored_title(tray):
    t = tray()
    t.wait_for_labels(ENGLISH)  # the page has stored the English titles by now
    for _ in range(2):
        t.item.click(SETTINGS)
        t.item.click(GUIDE)
    wait_until(lambda: sorted(t.visible_windows()) == ["Tovi", ENGLISH["guideTitle"], ENGLISH["settingsTitle"]],
               what="one settings and one guide window beside the pet")
    assert t.visible_windows().count(ENGLISH["settingsTitle"]) == 1


def test_the_pets_first_start_opens_settings_and_declining_there_closes_the_window(tray):
    # Never asked: the pet page opens the settings window itself ("show_settings" through the
    # bridge), and the settings page's "Not now" closes it again ("dismiss_settings").
    t = tray({"language": "en", "highlightConsent": False, "noticeSeen": False})
    t.wait_until_drawn(ENGLISH["settingsTitle"])
    t.item.click(SETTINGS)  # asked again: the same window comes to the front
    assert t.visible_windows().count(ENGLISH["settingsTitle"]) == 1
    # The consent notice's buttons come first: "Yes", then "Not now".
    run("xdotool", "key", "Tab", "Tab", "Return")
    wait_until(lambda: ENGLISH["settingsTitle"] not in t.visible_windows(), what="the settings window closed")
    preferences = json.loads((t.app.folder / "preferences.json").read_text())
    assert (preferences["noticeSeen"], preferences["highlightConsent"]) == (True, False)
    assert t.app.process.poll() is None, "closing it does not end the program"


def test_quit_ends_with_status_0_and_takes_the_icon_files_along(tray):
    t = tray()
    t.item.click(QUIT)
    assert t.app.process.wait(timeout=20) == 0
    # WebKit's sandbox keeps folders of its own there for the session; nothing else may stay.
    left = [entry.name for entry in t.runtime_dir.iterdir() if entry.name not in ("webkitgtk", ".flatpak")]
    assert left == [], "the icon folder is removed"


def test_a_right_click_on_the_cat_opens_the_same_menu_and_quit_there_ends_the_program(tray):
    t = tray()
    t.wait_for_labels(ENGLISH)  # the page is up and handles the right click
    window = t.app.pet_window()
    geometry = t.app.geometry(window)
    run("xdotool", "mousemove", str(geometry["X"] + 200), str(geometry["Y"] + 170))
    run("xdotool", "click", "3")
    # The pop-up is a window of its own, placed at the pointer; releasing the click left it open.
    wait_until(lambda: "tovi" in t.visible_windows(), what="the menu over the pet")
    # With the pointer grabbed by the menu, Up from nothing selects the last entry: quit.
    run("xdotool", "key", "Up", "Return")
    assert t.app.process.wait(timeout=20) == 0


def test_a_second_start_shows_the_first_ones_pet_and_ends_with_status_0(tray, session_bus, tovi, tmp_path):
    t = tray()
    t.app.pet_window()
    t.item.click(TOGGLE)
    wait_until(lambda: "Tovi" not in t.visible_windows(), what="the pet hidden")

    bus, _ = session_bus
    second = tovi(environment_for(bus, tmp_path / "runtime"))
    assert second.process.wait(timeout=20) == 0
    assert second.windows(only_visible=False) == [], "the second start opened no window of its own"
    wait_until(lambda: "Tovi" in t.visible_windows(), what="the first one's pet shown again")
    assert t.app.process.poll() is None


def test_the_icon_registers_again_when_the_panel_restarts(tray, session_bus):
    t = tray()
    bus, watcher = session_bus
    watcher.stop()  # the panel goes: its connection closes and the watcher name is free again
    restarted = Watcher(bus)
    try:
        wait_until(lambda: restarted.registered(), timeout=30, what="the item registered with the new watcher")
        assert t.app.process.poll() is None
    finally:
        restarted.stop()
