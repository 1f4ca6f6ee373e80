"""The real tovi binary in a headless sway session with XWayland (started by scripts/with-wayland.sh).

Each test gives the program a home of its own, so the files it writes can be read back and nothing
touches anyone's own. Screenshots of what a person would see go to test-results/wayland/.
"""

import itertools
import os
import pathlib
import re
import shutil
import sys

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

from wayland_session import ROOT, Home, SessionUser, Tovi, readable_copy, screenshot  # noqa: E402

# The panel's side of the tray (a StatusNotifierWatcher and a menu client) is shared with the X11 tests.
sys.path.insert(0, str(ROOT / "tests" / "system"))
from tray_bus import Watcher  # noqa: E402

SHOTS = ROOT / "test-results" / "wayland"


def pytest_sessionstart(session):
    if not os.environ.get("SWAYSOCK"):
        pytest.exit("these tests run inside a session of their own: scripts/with-wayland.sh", returncode=4)


@pytest.fixture(scope="session")
def user():
    return SessionUser(os.environ.get("WAYLAND_SESSION_USER"))


@pytest.fixture(scope="session")
def binary(user):
    built = pathlib.Path(os.environ.get("TOVI_BINARY", ROOT / "build" / "tovi"))
    copy = readable_copy(built, user)
    yield copy
    shutil.rmtree(copy.parent, ignore_errors=True)


@pytest.fixture
def home(user):
    made = Home(user)
    yield made
    made.remove()


@pytest.fixture
def tovi(binary, home, user, tmp_path):
    """A factory: tovi(extra_env, without, wrapper) starts an instance in the test's home; all stop at the end."""
    started = []
    numbers = itertools.count()

    def start(extra_env=None, without=(), wrapper=()):
        instance = Tovi(binary, home, user, tmp_path / f"stderr-{next(numbers)}.txt")
        started.append(instance)
        return instance.start(extra_env, without, wrapper)

    yield start
    for instance in started:
        instance.stop()


@pytest.fixture
def shot(request):
    """shot(label) saves a screenshot named for the test and the moment, and returns its path."""
    stem = re.sub(r"[^A-Za-z0-9_.-]+", "-", request.node.name).strip("-")

    def take(label):
        return screenshot(SHOTS / f"{stem}-{label}.png")

    return take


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
