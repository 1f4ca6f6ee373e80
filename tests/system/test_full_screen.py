"""The cat stands down for a full-screen window on its monitor: on the two-monitor desk of the
monitor tests, with a window manager that keeps the desktop's window properties (openbox: it names
the active window on the root and honours a window's request to go full screen), and a window of
the test's own that goes full screen on either monitor when told."""

import json
import pathlib
import select
import shutil
import subprocess
import sys
import time

import pytest

from test_two_monitors import WIDTH, desk  # noqa: F401  (fixture)
from tovi_harness import run, wait_until
from tray_bus import QUIET_ENGLISH, TOGGLE, environment_for, session_bus, tray  # noqa: F401  (fixtures)

HELPER = pathlib.Path(__file__).with_name("full_screen_window.py")
CATS_MONITOR, OTHER_MONITOR = 0, 1


@pytest.fixture(scope="module")
def window_manager(desk):  # noqa: F811
    if shutil.which("openbox") is None:
        pytest.skip("needs openbox (scripts/packages.txt)")
    desk.arrange()
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: "window id" in run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False).stdout,
               what="openbox to manage the display")
    yield manager
    manager.terminate()
    manager.wait(timeout=10)


class Film:
    """The test's window: a film or a game as far as the desktop can tell."""

    def __init__(self, title="film"):
        self.title = title
        self.process = subprocess.Popen([sys.executable, str(HELPER), title], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        assert self._answer() == "ready"
        self.window = wait_until(lambda: run("xdotool", "search", "--onlyvisible", "--name", f"^{title}$",
                                             check=False).stdout.split(), what=f"the window {title!r}")[0]
        wait_until(self.active, what=f"{title!r} in front")

    def _answer(self):
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        assert ready, "the test window did not answer"
        return self.process.stdout.readline().strip()

    def tell(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        assert self._answer() == "ok"

    def focus(self):
        """The user clicks the window: the pager's request, which the window manager obeys."""
        run("xdotool", "windowactivate", self.window, check=False)
        wait_until(self.active, what=f"{self.title!r} in front")

    def active(self):
        out = run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False).stdout
        return out.strip().endswith(hex(int(self.window)))

    def full_screen_on(self, monitor):
        self.tell(f"fullscreen {monitor}")
        # Where the window manager put it, so a test for the other monitor is one.
        wait_until(lambda: self.geometry() == (monitor * WIDTH, 0), what=f"{self.title!r} full screen on {monitor}")

    def windowed(self):
        self.tell("unfullscreen")
        wait_until(lambda: "FULLSCREEN" not in run("xprop", "-id", self.window, "_NET_WM_STATE").stdout,
                   what=f"{self.title!r} out of full screen")
        # Seen by the cat before anything else happens; nothing else tells when it was.
        time.sleep(0.5)

    def geometry(self):
        out = run("xdotool", "getwindowgeometry", "--shell", self.window).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture
def films():
    opened = []

    def open_one(title="film"):
        opened.append(Film(title))
        return opened[-1]

    yield open_one
    for film in opened:
        film.close()


def shown(app):
    return bool(app.windows())


def stays(condition, seconds=2.0, what="condition"):
    """The condition holds the whole time, not only at the end."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        assert condition(), f"{what} stopped holding"
        time.sleep(0.1)


def place(app):
    geometry = app.geometry(app.pet_window())
    return geometry["X"], geometry["Y"]


def files_of(app):
    return {name: (app.folder / name).read_text() for name in ("preferences.json", "window-position.json")
            if (app.folder / name).exists()}


def test_the_cat_stands_down_for_its_own_monitor_only_and_comes_back_where_it_was(
        window_manager, tray, films):
    t = tray()
    app = t.app
    before = place(app)
    assert before[0] < WIDTH, "the cat starts on the left monitor"
    written = files_of(app)

    film = films()
    film.full_screen_on(OTHER_MONITOR)
    stays(lambda: shown(app), what="the cat shown beside a film on the other monitor")

    film.windowed()
    film.full_screen_on(CATS_MONITOR)
    wait_until(lambda: not shown(app), what="the cat standing down")
    film.windowed()
    wait_until(lambda: shown(app), what="the cat back after full screen")
    assert place(app) == before

    # Back when the film goes behind another window, and when it closes.
    film.full_screen_on(CATS_MONITOR)
    wait_until(lambda: not shown(app), what="the cat standing down again")
    other = films("notes")
    wait_until(lambda: shown(app), what="the cat back once another window is in front")
    other.close()
    film.focus()
    wait_until(lambda: not shown(app), what="the cat standing down for the film in front again")
    film.close()
    wait_until(lambda: shown(app), what="the cat back once the film closed")
    assert place(app) == before
    assert files_of(app) == written, "standing down writes nothing"


def test_shown_from_the_tray_it_stays_until_that_window_leaves_full_screen(window_manager, tray, films):
    t = tray()
    film = films()
    film.full_screen_on(CATS_MONITOR)
    wait_until(lambda: not shown(t.app), what="the cat standing down")

    t.item.click(TOGGLE)
    wait_until(lambda: shown(t.app), what="the cat shown from the tray")
    film.focus()
    stays(lambda: shown(t.app), what="the cat the user asked for")

    film.windowed()
    film.full_screen_on(CATS_MONITOR)
    wait_until(lambda: not shown(t.app), what="a new stand-down once that full screen had ended")

    # Hidden from the tray meanwhile: the end of full screen does not bring it back.
    t.item.click(TOGGLE)
    wait_until(lambda: shown(t.app), what="shown from the tray")
    t.item.click(TOGGLE)
    wait_until(lambda: not shown(t.app), what="hidden from the tray")
    film.close()
    stays(lambda: not shown(t.app), what="the cat the user hid")


@pytest.mark.parametrize("asked_by", ["the tray", "a second start"])
def test_shown_by_the_user_over_a_film_it_stands_down_for_the_next_full_screen_window(
        window_manager, session_bus, tovi, tray, films, asked_by):
    t = tray()
    game = films("game")
    game.full_screen_on(CATS_MONITOR)
    film = films()
    film.full_screen_on(CATS_MONITOR)
    wait_until(lambda: not shown(t.app), what="the cat standing down for the film")

    if asked_by == "the tray":
        t.item.click(TOGGLE)
    else:
        bus, _ = session_bus
        second = tovi(environment_for(bus, t.runtime_dir))
        assert second.process.wait(timeout=20) == 0
    wait_until(lambda: shown(t.app), what=f"the cat shown by {asked_by}")
    film.focus()
    stays(lambda: shown(t.app), what="the cat the user asked for over the film")

    # Straight from one full-screen window to another: the choice was for the film alone.
    game.focus()
    wait_until(lambda: not shown(t.app), what="the cat standing down for the game")


def test_shown_again_from_the_tray_a_place_the_window_manager_gives_it_is_not_written(window_manager, tray):
    t = tray()
    app = t.app
    # Past the settling of the start: a move from here on is the user's, and is written.
    time.sleep(3.5)
    written = files_of(app)
    t.item.click(TOGGLE)
    wait_until(lambda: not shown(app), what="the cat hidden from the tray")
    t.item.click(TOGGLE)
    wait_until(lambda: shown(app), what="the cat shown from the tray")
    # Placed anew as it is shown again, as a tiling window manager places every window it maps.
    x, y = place(app)
    run("xdotool", "windowmove", str(app.pet_window()), str(x + 40), str(y + 30))
    wait_until(lambda: place(app) == (x + 40, y + 30), what="the window manager's place")
    stays(lambda: files_of(app) == written, seconds=1.5, what="the place the user chose, on disk")


def test_with_the_setting_off_the_cat_never_stands_down(window_manager, tray, films):
    t = tray(dict(QUIET_ENGLISH, hideForFullScreen=False))
    film = films()
    film.full_screen_on(CATS_MONITOR)
    stays(lambda: shown(t.app), seconds=3, what="the cat over the film")
    assert json.loads(t.app.read("preferences.json"))["hideForFullScreen"] is False


def test_after_a_crash_while_standing_down_the_next_start_shows_the_cat(window_manager, session_bus, tray, films):
    _, watcher = session_bus
    t = tray()
    film = films()
    film.full_screen_on(CATS_MONITOR)
    wait_until(lambda: not shown(t.app), what="the cat standing down")
    written = files_of(t.app)
    t.app.process.kill()
    t.app.process.wait(timeout=10)
    film.close()

    watcher.forget()
    again = tray()
    wait_until(lambda: shown(again.app), timeout=30, what="the cat shown after the restart")
    assert files_of(again.app) == written
