"""Helpers for driving the real tovi binary on the test display.

Each test gets its own data folder through XDG_DATA_HOME, so the files the
program writes can be read back and nothing touches the user's own.
"""

import json
import os
import pathlib
import re
import subprocess
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
BINARY = pathlib.Path(os.environ.get("TOVI_BINARY", ROOT / "build" / "tovi"))
APP_ID = "com.corvel.tovi"


def run(*args, check=True, timeout=20):
    return subprocess.run(args, check=check, capture_output=True, text=True, timeout=timeout)


def wait_until(condition, timeout=20.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


def english(group, key):
    """A text of the English table, so a reworded text does not break these tests."""
    source = (ROOT / "page" / "i18n" / "en.ts").read_text(encoding="utf-8")
    block = re.search(r"^  " + group + r": \{(.*?)^  \},?$", source, re.S | re.M)
    assert block, f"no group {group} in the English table"
    text = re.search(r"^\s+" + key + r": '((?:[^'\\]|\\.)*)',?$", block.group(1), re.M)
    assert text, f"no text {group}.{key}"
    return text.group(1).replace("\\'", "'")


class Tovi:
    """One running instance with its data folder, its stderr and its pet window."""

    def __init__(self, data_home: pathlib.Path):
        self.data_home = data_home
        self.folder = data_home / APP_ID
        self.process = None
        self.stderr_path = data_home.parent / f"stderr-{id(self)}.txt"

    def start(self, extra_env=None):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = str(self.data_home)
        env.update(extra_env or {})
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([str(BINARY)], env=env, stdout=subprocess.DEVNULL, stderr=self._stderr)
        return self

    @property
    def stderr(self) -> str:
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def windows(self, name="Tovi", only_visible=True):
        args = ["xdotool", "search", "--all"]
        if only_visible:
            args.append("--onlyvisible")
        args += ["--pid", str(self.process.pid), "--name", f"^{name}$"]
        result = run(*args, check=False)
        return [int(w) for w in result.stdout.split()]

    def pet_window(self, timeout=30.0):
        window = wait_until(lambda: (self.windows() or [None])[0], timeout=timeout, what="the pet window")
        if getattr(self, "shown_at", None) is None:
            self.shown_at = time.monotonic()
        return window

    # Moves the window manager makes in the first seconds after the pet is shown are its own
    # placement, which the program does not save; a move meant as the user's comes after them.
    PLACEMENT_SETTLE = 3.5

    def move_pet(self, x, y):
        """Moves the pet window as the window manager's own move gesture would."""
        window = self.pet_window()
        time.sleep(max(0.0, self.shown_at + self.PLACEMENT_SETTLE - time.monotonic()))
        run("xdotool", "windowmove", str(window), str(x), str(y))
        return window

    def geometry(self, window):
        out = run("xdotool", "getwindowgeometry", "--shell", str(window)).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}

    def read(self, name):
        return (self.folder / name).read_text(encoding="utf-8")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "_stderr", None):
            self._stderr.close()


def screen_size():
    out = run("xdpyinfo").stdout
    for line in out.splitlines():
        if "dimensions:" in line:
            w, h = line.split()[1].split("x")
            return int(w), int(h)
    raise AssertionError("no screen size")


def pixel(image_path, x, y):
    """The (r, g, b) of one pixel of a screenshot."""
    out = run("convert", str(image_path), "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:").stdout
    return tuple(int(v) for v in out.strip().split(","))


def write_json(path: pathlib.Path, value):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value), encoding="utf-8")
