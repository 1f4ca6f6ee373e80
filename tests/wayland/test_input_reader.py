"""The input reader the whole way: the guide's button, pkexec, the reader, a key on the page.

The program runs as root here, where polkit lets root start anything without asking (the desktop would
ask a user for the administrator password), in a mount namespace of its own (input-reader/tests/
with-system-bus.sh): a private system bus at the standard address with the real polkitd and a fake
logind, and the package's files laid over /usr (the reader at /usr/libexec/tovi, the policy among
polkit's actions). The installed reader there is the built one under umockdev-run, which emulates a
keyboard for it: pkexec clears the environment, so umockdev cannot be handed down through it.
"""

import glob
import json
import os
import shutil
import signal
import stat

import pytest

from accessibility import press, state_label
from tray_bus import DEBUG, ENTRY_TEXTS, find_item, menu_labels_of
from wayland_session import ROOT, SessionUser, Tovi, emulated_devices, english, key_events, wait_until

ENGLISH_MENU = [menu_labels_of(ROOT / "page" / "i18n" / "en.ts")[key] for key in ENTRY_TEXTS]
READER = ROOT / "build" / "input-reader" / "tovi-input-reader"
WITH_SYSTEM_BUS = ROOT / "input-reader" / "tests" / "with-system-bus.sh"
POLICY = ROOT / "input-reader" / "com.corvel.tovi.read-input.policy"
KEY_J, KEY_K = 0x24, 0x25
# The reader opens the keyboard only once the button was pressed; the keys come well after.
FIRST_KEY_AFTER_OPEN = 6.0


def lay_out_package(tmp_path, umockdev):
    """The policy and the reader where the package puts them, in an overlay for /usr; the reader runs
    under umockdev's emulated devices. Every folder on the way is open to the reader's user."""
    overlay = tmp_path / "overlay"
    (overlay / "libexec" / "tovi").mkdir(parents=True)
    (overlay / "actions").mkdir()
    shutil.copyfile(POLICY, overlay / "actions" / POLICY.name)
    shutil.copyfile(READER, tmp_path / "tovi-input-reader")
    (tmp_path / "tovi-input-reader").chmod(0o755)
    wrapper = overlay / "libexec" / "tovi" / "tovi-input-reader"
    arguments = " ".join(f"'{a}'" for a in umockdev)
    wrapper.write_text(f"#!/bin/sh\nexec {arguments} '{tmp_path / 'tovi-input-reader'}'\n", encoding="utf-8")
    wrapper.chmod(0o755)
    for folder in (tmp_path, overlay, overlay / "libexec", overlay / "libexec" / "tovi", overlay / "actions"):
        folder.chmod(folder.stat().st_mode | stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    return overlay


@pytest.fixture
def installed(tmp_path):
    """What the package installs, laid over /usr inside the program's namespace."""
    strokes = [[KEY_J], [KEY_K]] * 20
    with emulated_devices(key_events(strokes, FIRST_KEY_AFTER_OPEN, 0.3, 0.1)) as umockdev:
        yield lay_out_package(tmp_path, umockdev)


def reader_processes(app):
    found = []
    for pid in app.pids():
        try:
            if os.readlink(f"/proc/{pid}/exe").endswith("/tovi-input-reader"):
                found.append(pid)
        except OSError:
            continue
    return found


def status_of(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        return dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)


def running(pid):
    """Whether the process is still there and not merely waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as stat_file:
            return stat_file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def quit_and_wait_for_the_reader(app):
    """Ends the program as a logout does and waits for the reader it started to end with it: taken
    beforehand, as once the program is gone nothing is found below it, and before stop(), which kills
    whatever lingers."""
    readers = reader_processes(app)
    assert readers, "no reader ran"
    tree = app.pids()
    os.kill(app.program_pid(), signal.SIGTERM)
    app.process.wait(timeout=15)
    wait_until(lambda: not any(running(pid) for pid in readers), timeout=10, what="the reader to end with Tovi")
    wait_until(lambda: not any(running(pid) for pid in tree), timeout=10, what="Tovi's processes to end")


def assert_no_key_named(home, app):
    """Nothing the keyboard typed is named anywhere the program writes."""
    written = [path.read_text(encoding="utf-8", errors="replace") for path in home.files()] + [app.stderr]
    for name in ("KeyJ", "KeyK"):
        assert not any(name in text for text in written), name


def test_the_guides_button_starts_the_reader_through_pkexec_and_its_keys_reach_the_cat(
        binary, home, panel, installed, tmp_path, shot):
    if os.geteuid() != 0:
        pytest.skip("polkit lets root start the reader without a password; a user would be asked")
    if glob.glob("/dev/input/event*"):
        pytest.skip("input devices are readable here: capture would listen without the guide")
    if not READER.exists():
        pytest.skip("the reader is not built")
    home.write("preferences.json", json.dumps({"language": "en", "highlightConsent": True, "noticeSeen": True}))
    app = Tovi(binary, home, SessionUser(None), tmp_path / "stderr.txt")
    try:
        app.start({"NO_AT_BRIDGE": "0", "WITH_POLKITD": "1", "READER_OVERLAY": str(installed)},
                  wrapper=[str(WITH_SYSTEM_BUS)])
        app.window(english("menu", "guideTitle"), timeout=40)
        watcher, connection = panel
        item = find_item(watcher, connection)
        wait_until(lambda: item.labels() == ENGLISH_MENU, timeout=40, what="the pet page to label the menu")
        item.click(DEBUG)
        wait_until(lambda: state_label(app) is not None, timeout=15, what="the state display")

        wait_until(lambda: press(app, english("guide", "readerButton")), timeout=30,
                   what="the guide's reader button pressed")
        wait_until(lambda: reader_processes(app), timeout=20, what="the reader started through pkexec")
        # Of root the reader kept only the right to open files for reading, and can gain nothing.
        status = status_of(reader_processes(app)[0])
        assert status["CapEff"].strip() == status["CapPrm"].strip() == f"{1 << 2:016x}"
        assert status["NoNewPrivs"].strip() == "1"

        wait_until(lambda: english("menu", "guideTitle") not in [w.name for w in app.windows()], timeout=20,
                   what="the guide to close once the cat listens")
        wait_until(lambda: state_label(app) == "typing", timeout=30, interval=0.3, what="the cat to type")
        shot("typing")
        saved = json.loads((home.folder / "preferences.json").read_text(encoding="utf-8"))
        assert saved["inputReader"] is True, "the choice was not remembered"
        quit_and_wait_for_the_reader(app)
    finally:
        app.stop()
    assert_no_key_named(home, app)


def test_a_saved_choice_starts_the_reader_at_launch_without_the_button_and_it_ends_with_tovi(
        binary, home, panel, installed, tmp_path, shot):
    if os.geteuid() != 0:
        pytest.skip("polkit lets root start the reader without a password; a user would be asked")
    if glob.glob("/dev/input/event*"):
        pytest.skip("input devices are readable here: capture would listen without the reader")
    if not READER.exists():
        pytest.skip("the reader is not built")
    preferences = {"language": "en", "highlightConsent": True, "noticeSeen": True, "inputReader": True}
    home.write("preferences.json", json.dumps(preferences))
    app = Tovi(binary, home, SessionUser(None), tmp_path / "stderr.txt")
    try:
        app.start({"NO_AT_BRIDGE": "0", "WITH_POLKITD": "1", "READER_OVERLAY": str(installed)},
                  wrapper=[str(WITH_SYSTEM_BUS)])
        # Nothing is pressed: the saved choice alone starts the reader, through pkexec.
        wait_until(lambda: reader_processes(app), timeout=40, what="the reader started at launch through pkexec")
        watcher, connection = panel
        item = find_item(watcher, connection)
        wait_until(lambda: item.labels() == ENGLISH_MENU, timeout=40, what="the pet page to label the menu")
        item.click(DEBUG)
        wait_until(lambda: state_label(app) == "typing", timeout=30, interval=0.3, what="the cat to type")
        # A guide the pet opened while the desktop was asked has gone once the cat listens.
        wait_until(lambda: english("menu", "guideTitle") not in [w.name for w in app.windows()], timeout=20,
                   what="no guide once the cat listens")
        shot("typing")
        saved = json.loads((home.folder / "preferences.json").read_text(encoding="utf-8"))
        assert saved["inputReader"] is True, "the launch dropped the saved choice"
        quit_and_wait_for_the_reader(app)
    finally:
        app.stop()
    assert_no_key_named(home, app)


KEY_LEFTCTRL, KEY_LEFTALT, KEY_P = 0x1D, 0x38, 0x19
# The mouse moves first, for four seconds; the privacy shortcut comes once the test has seen the paw.
MOUSE_MOVES_AFTER_OPEN = FIRST_KEY_AFTER_OPEN
SHORTCUT_AFTER_OPEN = FIRST_KEY_AFTER_OPEN + 14


@pytest.fixture
def installed_with_mouse_and_shortcut(tmp_path):
    """The package's files as `installed` lays them, with a mouse that moves for a while and then a
    keyboard that types the privacy shortcut (Ctrl+Alt+P) once, both well after the reader opened them."""
    strokes = [[KEY_LEFTCTRL, KEY_LEFTALT, KEY_P]]
    motion = ["E: 0.000000 0000 0000 0"]
    for step in range(80):
        t = MOUSE_MOVES_AFTER_OPEN + step * 0.05
        motion += [f"E: {t:.6f} 0002 0000 {6 if step % 2 else -5}", f"E: {t:.6f} 0000 0000 0"]
    mouse_events = tmp_path / "mouse.events"
    mouse_events.write_text("\n".join(motion) + "\n", encoding="ascii")
    mouse_events.chmod(0o644)
    with emulated_devices(key_events(strokes, SHORTCUT_AFTER_OPEN, 0.3, 0.1)) as umockdev:
        # The emulated mouse, quiet otherwise, plays these events.
        umockdev = umockdev[:-1] + ["-e", f"/dev/input/event2={mouse_events}", "--"]
        yield lay_out_package(tmp_path, umockdev)


def test_the_one_reader_started_at_launch_moves_the_paw_and_carries_the_privacy_shortcut(
        binary, home, panel, installed_with_mouse_and_shortcut, tmp_path, shot):
    """Where the devices are closed to the program, the reader's stream is the only one: the pointer
    it reads moves the cat's mouse paw, and, without the shortcuts portal, the privacy shortcut is
    noticed in it; one reader, one password."""
    if os.geteuid() != 0:
        pytest.skip("polkit lets root start the reader without a password; a user would be asked")
    if glob.glob("/dev/input/event*"):
        pytest.skip("input devices are readable here: the program would read them without the reader")
    if not READER.exists():
        pytest.skip("the reader is not built")
    home.write("preferences.json", json.dumps({"language": "en", "highlightConsent": True, "noticeSeen": True,
                                               "inputReader": True}))
    app = Tovi(binary, home, SessionUser(None), tmp_path / "stderr.txt")
    readers = set()

    def privacy_on():
        readers.update(reader_processes(app))
        saved = json.loads((home.folder / "preferences.json").read_text(encoding="utf-8"))
        return saved.get("privacyMode") is True

    def mousing():
        readers.update(reader_processes(app))
        return state_label(app) == "mouse"

    try:
        app.start({"NO_AT_BRIDGE": "0", "WITH_POLKITD": "1", "READER_OVERLAY": str(installed_with_mouse_and_shortcut)},
                  wrapper=[str(WITH_SYSTEM_BUS)])
        watcher, connection = panel
        item = find_item(watcher, connection)
        wait_until(lambda: item.labels() == ENGLISH_MENU, timeout=40, what="the pet page to label the menu")
        wait_until(lambda: reader_processes(app), timeout=40, what="the reader started at launch through pkexec")
        item.click(DEBUG)
        wait_until(lambda: state_label(app) is not None, timeout=15, what="the state display")
        wait_until(mousing, timeout=MOUSE_MOVES_AFTER_OPEN + 20, interval=0.2,
                   what="the reader's mouse to move the cat's paw")
        shot("mousing")
        wait_until(privacy_on, timeout=SHORTCUT_AFTER_OPEN + 20, interval=0.2,
                   what="the privacy shortcut typed on the reader's keyboard to turn privacy mode on")
        assert len(readers) == 1, f"more than one reader was started: {sorted(readers)}"
        quit_and_wait_for_the_reader(app)
    finally:
        app.stop()
