"""The privacy shortcut through the desktop portal's global shortcuts, with a portal of the test's
own on the session's bus: a slow portal holds nothing up, and a binding the desktop takes back,
or loses by restarting, is made again without the user doing anything."""

import json
import time

import pytest

from fake_portal import FakePortal
from tray_bus import PRIVACY, QUIET_ENGLISH, find_item
from wayland_session import wait_until

PRIVACY_ID = "Control+Alt+KeyP"
# A portal waiting this long for its user before each answer.
SLOW = 10.0
# What a binding lost to the desktop may take to come back.
REBIND = 5.0
# The program takes a session as its own just after the portal's answer; a person presses later.
SETTLE = 0.5


@pytest.fixture
def portal():
    """portal(delay) puts a portal on the session's bus, answering each request after `delay` seconds."""
    made = []

    def start(delay=0.0):
        made.append(FakePortal(delay))
        return made[-1]

    yield start
    for each in made:
        each.vanish()


def start(tovi, home):
    home.write("preferences.json", json.dumps(QUIET_ENGLISH))
    app = tovi()
    app.window("Tovi")
    return app


def privacy(app):
    return json.loads((app.folder / "preferences.json").read_text(encoding="utf-8")).get("privacyMode")


def wait_for_privacy(app, item, on):
    """In the file and in the tray's menu, where the user sees it."""
    wait_until(lambda: privacy(app) is on, what=f"privacyMode {on} saved")
    wait_until(lambda: item.entries()[PRIVACY]["checkmark"] is on, what=f"the tray's privacy mark {on}")


def new_bind(portal, timeout, after=None, what="the privacy shortcut bound"):
    """The first bind asked for after that moment (time.monotonic()), once the portal has answered it."""
    bind = wait_until(lambda: next((b for b in portal.answered_binds() if after is None or b.asked > after), None),
                      timeout=timeout, what=what)
    time.sleep(SETTLE)
    return bind


def test_a_slow_portal_holds_up_neither_pet_nor_tray_and_its_binding_then_toggles_privacy(portal, tovi, home, panel):
    desktop = portal(SLOW)
    app = start(tovi, home)
    item = find_item(*panel)
    assert desktop.answers == 0, "the pet or the tray waited for the portal"

    bind = new_bind(desktop, timeout=2 * SLOW + 15)
    assert (bind.ids, bind.triggers) == ([PRIVACY_ID], ["CTRL+ALT+p"])
    assert bind.session in desktop.sessions
    for on in (True, False):
        desktop.press(bind.session, PRIVACY_ID)
        wait_for_privacy(app, item, on)


def close_the_session(desktop, session, portal):
    desktop.take_back(session)
    return desktop


def restart_the_portal(desktop, session, portal):
    desktop.vanish()
    return portal()


@pytest.mark.parametrize("take_back", [
    pytest.param(close_the_session, id="session-closed"),
    pytest.param(restart_the_portal, id="portal-restarted"),
])
def test_a_binding_the_desktop_takes_back_is_made_again_and_only_the_new_session_counts(portal, tovi, home, panel,
                                                                                        take_back):
    desktop = portal()
    app = start(tovi, home)
    item = find_item(*panel)
    first = new_bind(desktop, timeout=30)
    desktop.press(first.session, PRIVACY_ID)
    wait_for_privacy(app, item, True)

    taken = time.monotonic()
    serving = take_back(desktop, first.session, portal)
    again = new_bind(serving, timeout=REBIND, after=taken, what="the privacy shortcut bound again")
    assert again.ids == [PRIVACY_ID]
    assert again.session != first.session and again.session in serving.sessions
    serving.press(again.session, PRIVACY_ID)
    wait_for_privacy(app, item, False)

    # Signals arrive in the order sent: had the old session's press counted, the new one's would
    # turn privacy straight back off.
    serving.press(first.session, PRIVACY_ID)
    serving.press(again.session, PRIVACY_ID)
    wait_for_privacy(app, item, True)
    time.sleep(1)
    assert privacy(app) is True
