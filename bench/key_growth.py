#!/usr/bin/python3
"""Whether Tovi's memory stays flat while the user types all day: the real binary on the
current display, keys injected through XTest, the anonymous memory of the host and of its web
process read after every thousand keys.

A minute of typing comes first and is not counted: the first keys cost the page its paw
animations, key labels and compiled code once, and the heaps size themselves to the load. Then
20,000 keys (or --keys); the growth per 1,000 keys is the slope of a straight line through the
readings. The web process's collector makes its readings swing by several MiB, so its lowest
reading in the last quarter against the first is printed too: a leak raises the floor.

Keys typed into another program are the ordinary case; the pet window holds the keyboard focus
when it has just been shown or clicked, and then the keys reach its web view as well. Both are
measured, one after the other, each in a fresh program (--into chooses one).

Run through scripts/with-display.sh: `bench/key_growth.py build/tovi`. The figures are reported,
never asserted.
"""

import argparse
import ctypes
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from at_rest import PREFERENCES, tree, visible_window, wait_for  # noqa: E402
from xwatch import x11  # noqa: E402

SETTLE_S = 60.0
SAMPLE_EVERY = 1000

_xtst = ctypes.CDLL("libXtst.so.6")
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]

_POINTER_ROOT = 1
_REVERT_TO_POINTER_ROOT = 2
# Home row letters and the semicolon: keys the miniature keyboard shows.
_KEYSYMS = (0x61, 0x73, 0x64, 0x66, 0x6A, 0x6B, 0x6C, 0x3B)


class Typist:
    """Presses and releases keys through XTest into whatever holds the focus."""

    def __init__(self):
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("cannot open the display")
        self.codes = [x11.XKeysymToKeycode(self.display, keysym) for keysym in _KEYSYMS]

    def focus(self, window: int | None) -> None:
        """The pet window, or (None) the root under a pointer far from the pet: another program."""
        if window is None:
            _xtst.XTestFakeMotionEvent(self.display, -1, 1, 1, 0)
            x11.XSetInputFocus(self.display, _POINTER_ROOT, _REVERT_TO_POINTER_ROOT, 0)
        else:
            x11.XSetInputFocus(self.display, window, _REVERT_TO_POINTER_ROOT, 0)
        x11.XSync(self.display, 0)

    def type(self, count: int, per_second: float, first: int = 0) -> None:
        start = time.monotonic()
        held = min(0.03, 0.5 / per_second)
        for i in range(count):
            time.sleep(max(0.0, start + i / per_second - time.monotonic()))
            code = self.codes[(first + i) % len(self.codes)]
            _xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
            x11.XFlush(self.display)
            time.sleep(held)
            _xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
            x11.XFlush(self.display)

    def close(self) -> None:
        x11.XCloseDisplay(self.display)


def anonymous_mib(pid: int) -> float:
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("RssAnon:"):
            return int(line.split()[1]) / 1024
    return 0.0


def web_anonymous_mib(root: int) -> float:
    total = 0.0
    for pid in tree(root):
        try:
            if pathlib.Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProc"):
                total += anonymous_mib(pid)
        except OSError:
            continue
    return total


def slope_per_thousand(keys: list[int], values: list[float]) -> float:
    n = len(keys)
    mean_k = sum(keys) / n
    mean_v = sum(values) / n
    spread = sum((k - mean_k) ** 2 for k in keys)
    if spread == 0:
        return 0.0
    return 1000 * sum((k - mean_k) * (v - mean_v) for k, v in zip(keys, values)) / spread


def measure(binary: pathlib.Path, into: str, keys: int, per_second: float) -> None:
    data = pathlib.Path(tempfile.mkdtemp(prefix="tovi-key-growth-"))
    folder = data / "com.corvel.tovi"
    folder.mkdir()
    (folder / "preferences.json").write_text(json.dumps(dict(PREFERENCES, sleepMinutes=5)))
    env = dict(os.environ, XDG_DATA_HOME=str(data))
    process = subprocess.Popen([str(binary)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    typist = Typist()
    try:
        window = wait_for(lambda: visible_window(process.pid, "Tovi"), 30, "the pet window")
        wait_for(lambda: web_anonymous_mib(process.pid) > 0, 30, "the web process")
        time.sleep(5)
        target = window if into == "pet" else None
        typist.focus(target)

        settle_keys = int(SETTLE_S * per_second)
        typist.type(settle_keys, per_second)
        time.sleep(1)
        typed = [0]
        host = [anonymous_mib(process.pid)]
        web = [web_anonymous_mib(process.pid)]
        while typed[-1] < keys:
            block = min(SAMPLE_EVERY, keys - typed[-1])
            # Anything that moved the focus meanwhile would change what is measured.
            typist.focus(target)
            typist.type(block, per_second, first=typed[-1])
            time.sleep(0.5)
            typed.append(typed[-1] + block)
            host.append(anonymous_mib(process.pid))
            web.append(web_anonymous_mib(process.pid))
        if process.poll() is not None:
            raise SystemExit("the program ended while typing")

        quarter = max(1, len(web) // 4)
        where = "the pet window focused" if into == "pet" else "typed into another program"
        print(f"  {where}: {keys} keys at {per_second:g}/s after a minute of {settle_keys}", flush=True)
        print(f"    host anonymous memory: {host[0]:.1f} -> {host[-1]:.1f} MiB ({host[-1] - host[0]:+.2f}),"
              f" {1024 * slope_per_thousand(typed, host):+.1f} KiB per 1,000 keys", flush=True)
        print(f"    web process anonymous memory: {web[0]:.1f} -> {web[-1]:.1f} MiB ({web[-1] - web[0]:+.1f}),"
              f" {1024 * slope_per_thousand(typed, web):+.1f} KiB per 1,000 keys;"
              f" lowest in the first and last quarter {min(web[:quarter]):.1f} / {min(web[-quarter:]):.1f} MiB,"
              f" range {min(web):.1f}-{max(web):.1f}", flush=True)
    finally:
        typist.close()
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
        shutil.rmtree(data, ignore_errors=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", type=pathlib.Path)
    parser.add_argument("--keys", type=int, default=20000, help="keys counted after the first minute")
    parser.add_argument("--rate", type=float, default=40, help="keys per second")
    parser.add_argument("--into", choices=("elsewhere", "pet"), help="one case alone")
    args = parser.parse_args()
    print("Memory while typing (anonymous resident memory, MiB):", flush=True)
    for into in (args.into,) if args.into else ("elsewhere", "pet"):
        measure(args.binary.resolve(), into, args.keys, args.rate)


if __name__ == "__main__":
    main()
