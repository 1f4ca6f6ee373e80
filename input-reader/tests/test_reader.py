"""The input reader run directly as root (as pkexec starts it) against devices umockdev emulates at
/dev/input, beside a fake logind on the system bus of tests/with-system-bus.sh."""

import os
import pathlib
import select
import shutil
import struct
import subprocess
import tempfile
import time

import pytest

READER = os.environ.get("TOVI_INPUT_READER", "")
DEVICES = pathlib.Path(__file__).resolve().parents[2] / "hookwise" / "tests" / "umockdev"
RECORD = struct.Struct("=IBBHii")
EV_SYN, EV_KEY, EV_REL = 0, 1, 2
READY, ADDED, AXIS, REMOVED, DOWN, SESSION = 0x80, 0x81, 0x82, 0x83, 0x84, 0x85
KEYBOARD, POINTER = 1, 2
KEY_A, KEY_B, KEY_C, KEY_D, KEY_H, BTN_LEFT = 30, 48, 46, 32, 35, 0x110

pytestmark = pytest.mark.skipif(os.geteuid() != 0 or not READER, reason="runs as root, beside a fake logind")


def key_events(times_and_codes):
    """An evemu recording of one tap per (seconds, code); the first event comes at once."""
    lines = ["E: 0.000000 0000 0000 0"]
    for t, code in times_and_codes:
        lines += [f"E: {t:.6f} 0001 {code:04x} 1", f"E: {t:.6f} 0000 0000 0",
                  f"E: {t + 0.05:.6f} 0001 {code:04x} 0", f"E: {t + 0.05:.6f} 0000 0000 0"]
    return "\n".join(lines) + "\n"


def set_session(name, value):
    subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.login1",
                    "/org/freedesktop/login1/session/c1", "org.freedesktop.DBus.Properties.Set",
                    "string:org.freedesktop.login1.Session", f"string:{name}",
                    f"variant:boolean:{'true' if value else 'false'}"], check=True, stdout=subprocess.DEVNULL)


class Reader:
    """The reader under umockdev-run with a pipe on each side; `setup` runs in the emulated tree
    just before the reader starts (to hide a node that is plugged in later)."""

    def __init__(self, devices, env=None, setup=""):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="tovi-reader-"))
        arguments = []
        for file, node, events in devices:
            for suffix in ("umockdev", "ioctl"):
                shutil.copyfile(DEVICES / f"{file}.{suffix}", self.folder / f"{node}.{suffix}")
            (self.folder / f"{node}.events").write_text(events if events is not None
                                                        else (DEVICES / f"{file}.events").read_text())
            arguments += ["-d", str(self.folder / f"{node}.umockdev"),
                          "-i", f"/dev/input/{node}={self.folder / f'{node}.ioctl'}",
                          "-e", f"/dev/input/{node}={self.folder / f'{node}.events'}"]
        script = f'echo "$UMOCKDEV_DIR" > {self.folder}/root; {setup} exec "$0"'
        environment = {"PATH": "/usr/bin:/bin", "PKEXEC_UID": "0"} if env is None else env
        self.process = subprocess.Popen(["umockdev-run", *arguments, "--", "sh", "-c", script, READER],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment)
        self.buffer = b""

    def tree(self):
        return pathlib.Path((self.folder / "root").read_text().strip())

    def records(self, timeout, until=None):
        """Records read within `timeout` s, or up to the first that `until` accepts."""
        got = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while len(self.buffer) >= RECORD.size:
                record = RECORD.unpack(self.buffer[:RECORD.size])
                self.buffer = self.buffer[RECORD.size:]
                got.append(record)
                if until and until(record):
                    return got
            ready, _, _ = select.select([self.process.stdout], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                break
            self.buffer += chunk
        return got

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


@pytest.fixture
def reader():
    started = []

    def start(*args, **kwargs):
        started.append(Reader(*args, **kwargs))
        return started[-1]

    yield start
    for one in started:
        one.stop()


def keys(records):
    """(device, code, value) of the key and button records."""
    return [(r[0], r[3], r[4]) for r in records if r[1] == EV_KEY]


@pytest.mark.parametrize("env", [
    pytest.param({"PATH": "/usr/bin:/bin"}, id="no-PKEXEC_UID"),
    pytest.param({"PATH": "/usr/bin:/bin", "PKEXEC_UID": ""}, id="empty"),
    pytest.param({"PATH": "/usr/bin:/bin", "PKEXEC_UID": "0x0"}, id="not-a-number"),
    pytest.param({"PATH": "/usr/bin:/bin", "PKEXEC_UID": "-1"}, id="negative"),
])
def test_it_refuses_to_run_unless_started_through_pkexec(reader, env):
    started = reader([("keyboard", "event1", None)], env=env)
    out, err = started.process.communicate(timeout=20)
    assert started.process.returncode == 2
    assert out == b""
    assert b"pkexec" in err


def test_keys_and_buttons_come_as_records_and_a_power_button_is_not_opened(reader):
    started = reader([("keyboard", "event1", None), ("mouse", "event2", None), ("power-button", "event3", None)])
    head = started.records(10, until=lambda r: r[1] == READY)
    added = [(r[0], r[2]) for r in head if r[1] == ADDED]
    assert added == [(1, KEYBOARD), (2, POINTER)]
    assert head[-1][1] == READY and head[-1][4] == 1, head
    got = started.records(4)
    keyboard = keys(r for r in got if r[0] == 1)
    # Shift+H, then i held until the kernel repeats it (value 2), all as the kernel reports them.
    assert keyboard[:6] == [(1, 42, 1), (1, KEY_H, 1), (1, KEY_H, 0), (1, 42, 0), (1, 23, 1), (1, 23, 2)], keyboard
    mouse = keys(r for r in got if r[0] == 2)
    assert (2, BTN_LEFT, 1) in mouse and (2, BTN_LEFT, 0) in mouse
    motion = [(r[3], r[4]) for r in got if r[0] == 2 and r[1] == EV_REL]
    assert sum(v for c, v in motion if c == 0) == 20 and sum(v for c, v in motion if c == 1) == -6, motion
    # Every record is one of the kinds the format names, and nothing of the power button passes.
    assert all(r[1] in (EV_SYN, EV_KEY, EV_REL, DOWN) for r in got), got
    assert all(r[0] in (1, 2) for r in got)


def test_a_keyboard_plugged_in_later_is_read_and_its_removal_reported(reader):
    later = key_events([(0.5, KEY_A)])
    started = reader([("mouse", "event2", ""), ("keyboard", "event1", later)],
                     setup='mv "$UMOCKDEV_DIR/dev/input/event1" "$UMOCKDEV_DIR/event1.away";')
    head = started.records(10, until=lambda r: r[1] == READY)
    assert [(r[0], r[2]) for r in head if r[1] == ADDED] == [(1, POINTER)]
    assert head[-1][4] == 0, "no keyboard at start"
    tree = started.tree()
    os.rename(tree / "event1.away", tree / "dev" / "input" / "event1")
    got = started.records(5, until=lambda r: r[1] == EV_KEY and r[4] == 0)
    assert (2, KEYBOARD) in [(r[0], r[2]) for r in got if r[1] == ADDED]
    assert keys(got) == [(2, KEY_A, 1), (2, KEY_A, 0)]
    os.rename(tree / "dev" / "input" / "event1", tree / "event1.away")
    gone = started.records(5, until=lambda r: r[1] == REMOVED)
    assert gone and gone[-1][:2] == (2, REMOVED)


def test_nothing_passes_while_the_session_is_in_the_background_or_locked(reader):
    typed = key_events([(1.5, KEY_A), (3.5, KEY_B), (5.5, KEY_C), (7.5, KEY_D)])
    started = reader([("keyboard", "event1", typed)])
    started.records(10, until=lambda r: r[1] == READY)
    try:
        steps = [("Active", False, 0.5), ("Active", True, 2.5), ("LockedHint", True, 4.5), ("LockedHint", False, 6.5)]
        begun = time.monotonic()
        got = []
        for name, value, at in steps:
            got += started.records(max(0.0, begun + at - time.monotonic()))
            set_session(name, value)
        got += started.records(2.5)
    finally:
        set_session("Active", True)
        set_session("LockedHint", False)
    assert [code for _, code, value in keys(got) if value == 1] == [KEY_B, KEY_D]
    assert [r[4] for r in got if r[1] == SESSION] == [0, 1, 0, 1]


@pytest.mark.parametrize("end", ["output", "input"])
def test_it_ends_when_tovi_closes_either_pipe(reader, end):
    started = reader([("keyboard", "event1", "E: 0.000000 0000 0000 0\n")])
    started.records(10, until=lambda r: r[1] == READY)
    (started.process.stdout if end == "output" else started.process.stdin).close()
    assert started.process.wait(timeout=5) == 0


def test_of_root_it_keeps_the_right_to_open_files_for_reading_alone(reader):
    started = reader([("keyboard", "event1", "E: 0.000000 0000 0000 0\n")])
    started.records(10, until=lambda r: r[1] == READY)
    children = pathlib.Path(f"/proc/{started.process.pid}/task/{started.process.pid}/children").read_text().split()
    status = dict(line.split(":\t", 1) for line in pathlib.Path(f"/proc/{children[0]}/status").read_text().splitlines()
                  if ":\t" in line)
    dac_read_search = f"{1 << 2:016x}"
    for field in ("CapEff", "CapPrm", "CapBnd"):
        assert status[field].strip() == dac_read_search, field
    assert status["CapInh"].strip() == status["CapAmb"].strip() == "0" * 16
    assert status["NoNewPrivs"].strip() == "1"
    assert status["Groups"].strip() == ""
