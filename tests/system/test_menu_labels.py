"""The menu texts follow the user's language end to end: the pet page sends them, and
choosing another language in the real settings window relabels the tray menu and
retitles the open windows."""

import json

from tovi_harness import run, wait_until
from tray_bus import GUIDE, SETTINGS, menu_labels_of, root
from tray_bus import session_bus, tray  # noqa: F401  (fixtures)

TABLE = root() / "page" / "i18n"
JAPANESE = menu_labels_of(TABLE / "ja.ts")
ENGLISH = menu_labels_of(TABLE / "en.ts")


def test_choosing_english_in_the_settings_window_relabels_the_tray_and_retitles_the_windows(tray):
    t = tray({"language": "ja", "highlightConsent": True, "noticeSeen": True})
    t.wait_for_labels(JAPANESE)

    # Both windows open with the titles the page stored; the settings window opens last and
    # so has the keyboard.
    t.item.click(GUIDE)
    wait_until(lambda: JAPANESE["guideTitle"] in t.visible_windows(), what="the guide window")
    t.item.click(SETTINGS)
    t.wait_until_drawn(JAPANESE["settingsTitle"])

    # The language list is the first control; English sits just above Japanese in it.
    run("xdotool", "key", "Tab", "Up")
    t.wait_for_labels(ENGLISH)
    wait_until(lambda: sorted(t.visible_windows()) == sorted(["Tovi", ENGLISH["settingsTitle"], ENGLISH["guideTitle"]]),
               what="both windows retitled in English")
    assert json.loads((t.app.folder / "preferences.json").read_text())["language"] == "en"
