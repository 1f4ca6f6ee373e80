"""The pet on a Wayland session, beside XWayland and without it: which shell its windows come
through, the permission guide when no input device can be read, and what becomes of the saved place."""

import json
import threading
import time

import pytest

from accessibility import shows
from wayland_session import colours, english, run, wait_until

# (case, what the program's environment lacks, the shell its windows should come through)
SESSIONS = [
    pytest.param((), "xwayland", id="beside-xwayland"),
    pytest.param(("DISPLAY",), "xdg_shell", id="wayland-only"),
]
SAVED = '{"x":123,"y":87}'


@pytest.mark.parametrize("without, shell", SESSIONS)
def test_with_no_readable_input_device_the_guide_opens_with_the_wayland_text(tovi, home, user, shot, without, shell):
    if user.reads_an_input_device():
        pytest.skip("an input device is readable here: capture would listen rather than ask")
    home.write("preferences.json", json.dumps({"language": "en"}))
    app = tovi({"NO_AT_BRIDGE": "0"}, without=without)

    assert app.window("Tovi").shell == shell
    guide = app.window(english("menu", "guideTitle"))
    assert guide.shell == shell
    # The command stands in an element of its own inside the sentence.
    wayland = english("guide", "linuxWayland")
    assert "usermod -aG input" in wayland
    opening = wayland.split("sudo")[0].strip()
    wait_until(lambda: shows(app, "usermod -aG input"), timeout=40, what="the input-group command on the guide")
    assert shows(app, opening)
    assert not shows(app, english("guide", "linuxX11")), "the X11 text on a Wayland session"
    # What a person sees: the guide's heading band drawn (the pet floats lower, in the middle).
    band = dict(guide.rect, height=200)
    wait_until(lambda: colours(shot("guide"), band) > 16, timeout=20, interval=0.5, what="the guide drawn")


class FileWatch:
    """Every content a file shows while watched, read as often as the machine allows."""

    def __init__(self, path):
        self.path = path
        self.seen = []
        self._running = True
        self._thread = threading.Thread(target=self._run, name="file-watch", daemon=True)
        self._thread.start()

    def _run(self):
        while self._running:
            try:
                text = self.path.read_text(encoding="utf-8")
            except OSError:
                text = None
            if not self.seen or self.seen[-1] != text:
                self.seen.append(text)
            time.sleep(0.002)

    def last(self):
        return self.seen[-1] if self.seen else None

    def stop(self):
        self._running = False
        self._thread.join(5)
        return self.seen


def test_beside_xwayland_the_window_managers_placement_at_start_leaves_the_saved_place(tovi, home):
    home.write("window-position.json", SAVED)
    watch = FileWatch(home.folder / "window-position.json")
    try:
        app = tovi()
        pet = app.window("Tovi")
        assert pet.shell == "xwayland"

        def placed():
            rect = next(w for w in app.windows() if w.name == "Tovi").rect
            return json.dumps({"x": rect["x"], "y": rect["y"]}, separators=(",", ":"))

        # sway centres every new window (GNOME and KDE keep the place asked for). That is its
        # placement, not the user's choice: the place chosen elsewhere stays saved.
        wait_until(lambda: placed() != SAVED, what="sway's own placement of the pet")
        time.sleep(5)
        assert watch.last() in (None, SAVED), "the window manager's placement was saved"

        # A move the user makes later (here sway's own move command, as its keyboard move does) is kept.
        run("swaymsg", "[title=\"^Tovi$\"] move absolute position 200 150")
        wait_until(lambda: placed() != SAVED and watch.last() == placed(), what="the user's move saved")
    finally:
        seen = watch.stop()
    assert seen[0] == SAVED
    assert '{"x":0,"y":0}' not in seen, seen
    assert not (home.folder / "window-position.tmp").exists()


# GtkStatusIcon, the tray library's fallback where no StatusNotifierWatcher runs, has no widget
# on Wayland and says so, once at start and once at the end.
TRAY_FALLBACK = "gtk_widget_get_scale_factor: assertion 'GTK_IS_WIDGET (widget)' failed"


def test_without_x_the_saved_place_is_left_byte_for_byte(tovi, home):
    home.write("window-position.json", SAVED)
    saved = home.folder / "window-position.json"
    before = saved.stat()

    app = tovi(without=("DISPLAY",))
    assert app.window("Tovi").shell == "xdg_shell"
    # The pet window is shown only once its placement was dealt with; moves would come after.
    for moment, wait in (("shown", 3), ("3 s later", 0)):
        after = saved.stat()
        assert saved.read_bytes() == SAVED.encode(), moment
        assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns), f"rewritten ({moment})"
        assert not (home.folder / "window-position.tmp").exists(), moment
        time.sleep(wait)

    others = [line for line in app.stderr.splitlines() if line.strip() and TRAY_FALLBACK not in line]
    assert others == [], "standard error says more than the tray library's fallback"
