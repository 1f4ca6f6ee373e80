"""Helpers for driving the real tovi binary in the headless sway session of scripts/with-wayland.sh.

Run as root, the session belongs to another user (WAYLAND_SESSION_USER): the program runs as that
user, from a copy of the binary that user can read and with a home of its own, while the tests stay
root and read everything back. Windows are found in sway's tree, which says through which shell
each came: `xwayland` or `xdg_shell`.
"""

import contextlib
import json
import os
import pathlib
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
APP_ID = "com.corvel.tovi"
DEVICES = ROOT / "hookwise" / "tests" / "umockdev"

# The system tests' own helpers serve here as well.
sys.path.insert(0, str(ROOT / "tests" / "system"))
from tovi_harness import english, run, wait_until  # noqa: E402


class SessionUser:
    """Whom the program runs as: the session's owner when the tests run as root, else the caller."""

    def __init__(self, name):
        self.name = name or None
        if self.name:
            entry = pwd.getpwnam(self.name)
            self.uid, self.gid = entry.pw_uid, entry.pw_gid

    @property
    def prefix(self):
        if not self.name:
            return []
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups"]

    def own(self, path: pathlib.Path):
        if not self.name:
            return
        os.chown(path, self.uid, self.gid)
        for folder, subfolders, files in os.walk(path):
            for name in subfolders + files:
                os.chown(os.path.join(folder, name), self.uid, self.gid, follow_symlinks=False)

    def reads_an_input_device(self):
        probe = 'for d in /dev/input/event*; do [ -r "$d" ] && exit 0; done; exit 1'
        return subprocess.run(self.prefix + ["sh", "-c", probe], cwd="/").returncode == 0


def readable_copy(binary: pathlib.Path, user: SessionUser):
    """The binary copied where the session's user can run it: the build tree may be closed to it."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="tovi-wayland-bin-"))
    folder.chmod(0o755)
    copy = folder / binary.name
    shutil.copyfile(binary, copy)
    copy.chmod(0o755)
    return copy


class Home:
    """A home of the program's own, owned by its user: data, settings and caches all inside."""

    def __init__(self, user: SessionUser):
        self.user = user
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="tovi-wayland-home-"))
        self.folder = self.path / "data" / APP_ID
        self.folder.mkdir(parents=True)
        self.user.own(self.path)

    @property
    def environment(self):
        return {
            "HOME": str(self.path),
            "XDG_DATA_HOME": str(self.path / "data"),
            "XDG_CONFIG_HOME": str(self.path / "config"),
            "XDG_CACHE_HOME": str(self.path / "cache"),
            "XDG_STATE_HOME": str(self.path / "state"),
        }

    def write(self, name, text: str):
        (self.folder / name).write_text(text, encoding="utf-8")
        self.user.own(self.path)

    def files(self):
        return [p for p in self.path.rglob("*") if p.is_file()]

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Window:
    def __init__(self, node):
        self.name = node.get("name")
        self.shell = node.get("shell")
        self.pid = node.get("pid")
        self.rect = node.get("rect", {})

    def __repr__(self):
        return f"Window({self.name!r}, {self.shell}, pid {self.pid}, {self.rect})"


def sway_windows():
    """Every client window in sway's tree, tiled or floating."""
    tree = json.loads(run("swaymsg", "-r", "-t", "get_tree").stdout)
    found = []

    def walk(node):
        if node.get("pid") is not None and node.get("type") in ("con", "floating_con"):
            found.append(Window(node))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(tree)
    return found


def descendants(pid):
    """pid and every process below it (a wrapper such as umockdev-run forks the program)."""
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children", encoding="ascii") as children:
                    queue += [int(child) for child in children.read().split()]
        except OSError:
            continue
    return found


def screenshot(path: pathlib.Path):
    """The whole output through the compositor: XWayland's root window shows nothing when rootless."""
    path.parent.mkdir(parents=True, exist_ok=True)
    run("grim", str(path))
    return path


def colours(image: pathlib.Path, rect):
    """How many colours a region of a screenshot holds: a page not drawn yet is one flat colour."""
    crop = f"{rect['width']}x{rect['height']}+{rect['x']}+{rect['y']}"
    return int(run("convert", str(image), "-crop", crop, "+repage", "-format", "%k", "info:").stdout)


class Tovi:
    """One running instance with its home, its standard error and its windows."""

    def __init__(self, binary, home: Home, user: SessionUser, stderr_path: pathlib.Path):
        self.binary = binary
        self.home = home
        self.user = user
        self.stderr_path = stderr_path
        self.process = None
        self._stderr = None

    @property
    def folder(self):
        return self.home.folder

    def start(self, extra_env=None, without=(), wrapper=()):
        env = dict(os.environ)
        env.update(self.home.environment)
        env.update(extra_env or {})
        for name in without:
            env.pop(name, None)
        # Opened here, so the program writes to it without being able to open it itself.
        self._stderr = open(self.stderr_path, "wb")
        # Started in its home: the checkout may be closed to its user.
        self.process = subprocess.Popen(self.user.prefix + list(wrapper) + [str(self.binary)], env=env,
                                        cwd=self.home.path, stdout=subprocess.DEVNULL, stderr=self._stderr)
        return self

    @property
    def stderr(self) -> str:
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def pids(self):
        return descendants(self.process.pid)

    def windows(self):
        pids = set(self.pids())
        return [w for w in sway_windows() if w.pid in pids]

    def window(self, title, timeout=30.0):
        def named():
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended with {self.process.returncode}: {self.stderr!r}")
            return next((w for w in self.windows() if w.name == title), None)

        return wait_until(named, timeout=timeout, what=f"the window {title!r}")

    def program_pid(self):
        """The program's own process, below any wrapper (its web processes run other binaries)."""
        for pid in self.pids():
            try:
                if os.readlink(f"/proc/{pid}/exe") == str(self.binary):
                    return pid
            except OSError:
                continue
        return None

    def stop(self):
        if self.process and self.process.poll() is None:
            tree = self.pids()
            # The program, not a wrapper that might not pass the signal on.
            pid = self.program_pid()
            if pid is not None:
                os.kill(pid, signal.SIGTERM)
            else:
                self.process.terminate()
            # Its web processes outlive it briefly and still write to its home.
            try:
                self.process.wait(timeout=10)
                wait_until(lambda: not any(os.path.exists(f"/proc/{p}") for p in tree), timeout=10,
                           what="the program's processes to end")
            except (subprocess.TimeoutExpired, AssertionError):
                for pid in reversed(tree):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
                self.process.wait()
        if self._stderr:
            self._stderr.close()
            self._stderr = None


def key_events(strokes, start, between, held):
    """An evemu recording of key strokes: each a list of Linux key codes pressed together, in order,
    and released in reverse, `between` seconds apart from `start` on."""
    # umockdev waits between events for the difference of their times, and the first event
    # comes at once: an empty report at 0 makes the first key wait.
    lines = ["E: 0.000000 0000 0000 0"]
    t = start
    for codes in strokes:
        for code in codes:
            lines += [f"E: {t:.6f} 0001 {code:04x} 1", f"E: {t:.6f} 0000 0000 0"]
        for code in reversed(codes):
            lines += [f"E: {t + held:.6f} 0001 {code:04x} 0", f"E: {t + held:.6f} 0000 0000 0"]
        t += between
    return "\n".join(lines) + "\n"


@contextlib.contextmanager
def emulated_devices(keyboard_events: str):
    """umockdev-run's arguments for a keyboard at event1 that plays these events and a quiet mouse at
    event2, for the program alone (through LD_PRELOAD)."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="tovi-wayland-devices-"))
    folder.chmod(0o755)
    for name in ("keyboard.umockdev", "keyboard.ioctl", "mouse.umockdev", "mouse.ioctl"):
        shutil.copyfile(DEVICES / name, folder / name)
    (folder / "keyboard.events").write_text(keyboard_events, encoding="ascii")
    for file in folder.iterdir():
        file.chmod(0o644)
    try:
        yield ["umockdev-run",
               "-d", str(folder / "keyboard.umockdev"), "-i", f"/dev/input/event1={folder / 'keyboard.ioctl'}",
               "-e", f"/dev/input/event1={folder / 'keyboard.events'}",
               "-d", str(folder / "mouse.umockdev"), "-i", f"/dev/input/event2={folder / 'mouse.ioctl'}",
               "--"]
    finally:
        shutil.rmtree(folder, ignore_errors=True)
