#!/usr/bin/python3
"""What Tovi costs while it sits beside the user's work, and what the same pet
page costs in Chromium at the same size, in one run on the current display.

For each state: CPU of the whole process tree (percent of one core), how many
updates reached the window per second (the draw rate, counted with XDamage),
and the CPU cost of one drawn frame. Also the tree's PSS at rest (each process split into
libraries, other mapped files and data, with its largest libraries) and after the
settings window has been opened and closed 50 times.

Run through scripts/with-display.sh (a private Xvfb with a compositor and a
session bus): `bench/at_rest.py build/tovi`. The figures are reported, never
asserted. Phases: awake at rest, asleep (a one-minute sleep delay), typing at
5 keys per second, hidden from the tray, and stood down for a full-screen window
(under openbox, started for that phase alone; skipped without it).
"""

import argparse
import functools
import http.server
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tests" / "system"))
sys.path.insert(0, str(HERE))

from tray_bus import PrivateBus, Watcher, find_item, TOGGLE, SETTINGS  # noqa: E402
from xwatch import UpdateCounter, request_close  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
WIDTH, HEIGHT = 400, 340
PREFERENCES = {
    "privacyMode": False, "showKeyboard": True, "showMouse": True, "highlightConsent": True,
    "noticeSeen": True, "privacyShortcut": "CommandOrControl+Alt+P", "coat": 0, "coatId": "tuxedo",
    "scale": 1.0, "sleepMinutes": 1, "language": "en", "leftHandedMouse": False,
}


def stop(process: subprocess.Popen, counter) -> None:
    """Stops counting updates, then the measured program."""
    if counter:
        counter.close()
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()


def tree(root: int) -> list[int]:
    children: dict[int, list[int]] = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry.name))
    out, frontier = [], [root]
    while frontier:
        pid = frontier.pop()
        out.append(pid)
        frontier.extend(children.get(pid, []))
    return out


def cpu_seconds(pids: list[int]) -> dict[int, float]:
    out = {}
    for pid in pids:
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text()
        except OSError:
            continue
        rest = fields[fields.rindex(")") + 2:].split()
        out[pid] = (int(rest[11]) + int(rest[12])) / CLOCK_TICKS
    return out


def pss_mib(root: int) -> dict[str, float]:
    return {name: split["total"] for name, split in pss_split(root).items()}


def mapping_kind(path: str) -> str:
    """Libraries (shared objects, executables), other mapped files (fonts, caches, locale data),
    or data: the heap, stacks, anonymous and shared memory."""
    if not path.startswith("/") or path.startswith(("/memfd:", "/dev/", "/SYSV")) or path.endswith("(deleted)"):
        return "data"
    name = path.rsplit("/", 1)[-1]
    if ".so" in name or os.access(path, os.X_OK):
        return "libraries"
    return "files"


def pss_split(root: int) -> dict[str, dict]:
    """PSS in MiB of each process of the tree by command name: in all, split into libraries,
    other files and data, and its largest libraries."""
    out: dict[str, dict] = {}
    for pid in tree(root):
        try:
            comm = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
            smaps = pathlib.Path(f"/proc/{pid}/smaps").read_text()
        except OSError:
            continue
        split = out.setdefault(comm, {"total": 0.0, "libraries": 0.0, "files": 0.0, "data": 0.0, "by_library": {}})
        path = ""
        for line in smaps.splitlines():
            fields = line.split(maxsplit=5)
            if fields and "-" in fields[0] and not fields[0].endswith(":"):
                path = fields[5].strip() if len(fields) > 5 else ""
            elif fields and fields[0] == "Pss:":
                mib = int(fields[1]) / 1024
                kind = mapping_kind(path)
                split["total"] += mib
                split[kind] += mib
                if kind == "libraries":
                    library = path.rsplit("/", 1)[-1].split(".so")[0]
                    split["by_library"][library] = split["by_library"].get(library, 0.0) + mib
    return out


def describe_pss(split: dict[str, dict]) -> str:
    lines = [f"  PSS at rest: {sum(s['total'] for s in split.values()):.0f} MiB"]
    for name, s in split.items():
        largest = sorted(s["by_library"].items(), key=lambda kv: -kv[1])[:4]
        lines.append(f"    {name:<16} {s['total']:5.0f}: libraries {s['libraries']:.0f}, other files {s['files']:.0f},"
                     f" data {s['data']:.0f}; largest libraries "
                     + ", ".join(f"{library} {mib:.1f}" for library, mib in largest))
    return "\n".join(lines)


class Measure:
    """CPU of a process tree and updates of a window over one stretch of time."""

    def __init__(self, root: int, counter: UpdateCounter):
        self.root = root
        self.counter = counter

    def over(self, seconds: float, during=None) -> dict:
        pids = tree(self.root)
        before = cpu_seconds(pids)
        start = time.monotonic()
        if during:
            during(seconds)
        else:
            time.sleep(seconds)
        end = time.monotonic()
        after = cpu_seconds(tree(self.root))
        used = sum(after.get(p, 0) - before.get(p, 0) for p in after if p in before)
        split: dict[str, float] = {}
        for p in after:
            if p in before:
                try:
                    comm = pathlib.Path(f"/proc/{p}/comm").read_text().strip()
                except OSError:
                    continue
                split[comm] = split.get(comm, 0.0) + 100 * (after[p] - before[p]) / (time.monotonic() - start)
        updates = self.counter.count_between(start, end)
        cpu = 100 * used / (end - start)
        rate = updates / (end - start)
        return {"cpu": cpu, "fps": rate, "ms_per_frame": (1000 * used / updates) if updates else None, "split": split}


def describe(name: str, m: dict, webkit: bool = True) -> str:
    per = f"{m['ms_per_frame']:.1f} ms CPU per drawn frame" if m["ms_per_frame"] else "no frame drawn"
    split = ", ".join(f"{k} {v:.1f}" for k, v in sorted(m["split"].items(), key=lambda kv: -kv[1]) if v >= 0.5)
    alive = not webkit or name in ("hidden", "stood down") or any(k.startswith("WebKitWebProc") for k in m["split"])
    gone = "" if alive else "  THE WEB PROCESS IS GONE"
    return f"  {name:<22} {m['cpu']:6.1f} % of one core  {m['fps']:5.1f} frames/s  {per}  ({split}){gone}"


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {what}")


def visible_window(pid: int, title: str | None = None, cls: str | None = None) -> int | None:
    """The first visible window of the process with exactly this title (or of this class)."""
    args = ["xdotool", "search", "--onlyvisible", "--pid", str(pid)]
    args += ["--class", cls] if cls else ["--name", "."]
    for window in subprocess.run(args, capture_output=True, text=True).stdout.split():
        if cls:
            return int(window)
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout
        if name.rstrip("\n") == title:
            return int(window)
    return None


def stand_down_for_a_film(process: subprocess.Popen, measure, seconds: float) -> dict | None:
    """The tree while the cat stands down for a full-screen window: a window manager that keeps
    the desktop's window properties is started for this phase, and a window of the system tests
    goes full screen on the cat's monitor."""
    if shutil.which("openbox") is None:
        print("  stood down: skipped (needs openbox)", flush=True)
        return None
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    film = None
    try:
        wait_for(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                      capture_output=True, text=True).stdout,
                 15, "openbox to manage the display")
        film = subprocess.Popen(["/usr/bin/python3", str(ROOT / "tests" / "system" / "full_screen_window.py"), "film"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert film.stdout.readline().strip() == "ready"
        wait_for(lambda: visible_window(film.pid, "film"), 15, "the full-screen window")
        film.stdin.write("fullscreen 0\n")
        film.stdin.flush()
        wait_for(lambda: visible_window(process.pid, "Tovi") is None, 15, "the cat to stand down")
        time.sleep(2)
        result = measure.over(min(seconds, 15))
        print(describe("stood down", result), flush=True)
        film.stdin.write("quit\n")
        film.stdin.flush()
        film.wait(timeout=10)
        wait_for(lambda: visible_window(process.pid, "Tovi"), 15, "the cat back after the full-screen window")
        return result
    finally:
        if film is not None and film.poll() is None:
            film.kill()
            film.wait()
        manager.terminate()
        manager.wait(timeout=10)


def type_steadily(seconds: float, per_second: float = 5.0) -> None:
    keys = "asdfjklghqwertyuiop"
    start = time.monotonic()
    i = 0
    while True:
        due = start + i / per_second
        if due >= start + seconds:
            return
        time.sleep(max(0.0, due - time.monotonic()))
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys[i % len(keys)]], check=False)
        i += 1


def bench_tovi(binary: pathlib.Path, seconds: float, only: str | None = None) -> dict:
    results = {}
    bus = PrivateBus()
    watcher = Watcher(bus)
    connection = bus.connect()
    data = pathlib.Path(tempfile.mkdtemp(prefix="tovi-bench-"))
    runtime = data / "run"
    runtime.mkdir(mode=0o700)
    folder = data / "com.corvel.tovi"
    folder.mkdir()
    (folder / "preferences.json").write_text(json.dumps(PREFERENCES))
    env = dict(os.environ, XDG_DATA_HOME=str(data), XDG_RUNTIME_DIR=str(runtime),
               DBUS_SESSION_BUS_ADDRESS=bus.address)
    process = subprocess.Popen([str(binary)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counter = None
    try:
        started = time.monotonic()
        window = wait_for(lambda: visible_window(process.pid, "Tovi"), 30, "the pet window")
        counter = UpdateCounter(window)
        measure = Measure(process.pid, counter)
        item = find_item(watcher, connection)

        # The sleep delay is one minute from the last input; the awake stretch ends well before it.
        time.sleep(max(0.0, started + 8 - time.monotonic()))
        if only in (None, "awake"):
            results["awake"] = measure.over(min(seconds, 45))
            print(describe("awake", results["awake"]), flush=True)
            split = pss_split(process.pid)
            results["pss"] = {name: s["total"] for name, s in split.items()}
            print(describe_pss(split), flush=True)
        if only in (None, "asleep"):
            time.sleep(max(0.0, started + 66 - time.monotonic()))
            results["asleep"] = measure.over(seconds)
            print(describe("asleep", results["asleep"]), flush=True)
        if only in (None, "typing"):
            results["typing"] = measure.over(30, during=type_steadily)
            print(describe("typing", results["typing"]), flush=True)
        if only == "stood-down":
            results["stood_down"] = stand_down_for_a_film(process, measure, seconds)
        if only:
            return results

        item.click(TOGGLE)
        wait_for(lambda: visible_window(process.pid, "Tovi") is None, 10, "the pet window to hide")
        time.sleep(2)
        results["hidden"] = measure.over(min(seconds, 15))
        print(describe("hidden", results["hidden"]), flush=True)
        item.click(TOGGLE)
        wait_for(lambda: visible_window(process.pid, "Tovi"), 10, "the pet window to come back")

        # Settings opened and closed 50 times: does the tree give the memory back?
        time.sleep(3)
        before = sum(pss_mib(process.pid).values())
        for _ in range(50):
            item.click(SETTINGS)
            settings = wait_for(lambda: visible_window(process.pid, "Tovi · Settings"), 15, "the settings window")
            time.sleep(0.3)
            request_close(settings)
            wait_for(lambda: visible_window(process.pid, "Tovi · Settings") is None, 15, "the settings window to close")
        time.sleep(5)
        results["settings_before"] = before
        results["settings_after"] = sum(pss_mib(process.pid).values())
        # Last: the window manager it needs stays for this phase alone.
        results["stood_down"] = stand_down_for_a_film(process, measure, seconds)
    finally:
        stop(process, counter)
        watcher.stop()
        connection.close_sync(None)
        bus.stop()
        shutil.rmtree(data, ignore_errors=True)
    return results


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def bench_chromium(dist: pathlib.Path, seconds: float) -> dict:
    handler = functools.partial(_QuietHandler, directory=str(dist))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = pathlib.Path(tempfile.mkdtemp(prefix="tovi-bench-chromium-"))
    url = f"http://127.0.0.1:{server.server_address[1]}/index.html?view=pet"
    chromium = shutil.which("chromium") or "/usr/bin/chromium"
    process = subprocess.Popen([
        chromium, "--no-sandbox", "--no-first-run", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--disable-quic", "--ignore-gpu-blocklist", "--enable-unsafe-swiftshader",
        f"--user-data-dir={profile}", f"--window-size={WIDTH},{HEIGHT}", f"--app={url}",
    ], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counter = None
    try:
        window = wait_for(lambda: visible_window(process.pid, cls="chromium"), 30, "Chromium's window")
        counter = UpdateCounter(window)
        time.sleep(8)
        results = {"awake": Measure(process.pid, counter).over(min(seconds, 45)), "pss": pss_split(process.pid)}
    finally:
        stop(process, counter)
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    return results


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", type=pathlib.Path)
    parser.add_argument("--dist", type=pathlib.Path, default=None)
    parser.add_argument("--seconds", type=float, default=30, help="length of each measured stretch")
    parser.add_argument("--only", choices=("awake", "asleep", "typing", "stood-down"), help="one state of Tovi alone (for trying changes)")
    args = parser.parse_args()
    if args.only:
        bench_tovi(args.binary.resolve(), args.seconds, only=args.only)
        return

    dist = args.dist or args.binary.resolve().parent / "dist"
    print("Tovi, process tree:", flush=True)
    tovi = bench_tovi(args.binary.resolve(), args.seconds)
    chromium = bench_chromium(dist.resolve(), args.seconds)

    print(f"  settings opened and closed 50 times: {tovi['settings_before']:.0f} -> {tovi['settings_after']:.0f} MiB")
    print(f"Chromium, the same page at {WIDTH}x{HEIGHT}:")
    print(describe("awake", chromium["awake"], webkit=False))
    print(describe_pss(chromium["pss"]))
    ratio = tovi["awake"]["cpu"] / chromium["awake"]["cpu"] if chromium["awake"]["cpu"] else float("nan")
    print(f"Tovi / Chromium CPU at rest: {ratio:.2f}")


if __name__ == "__main__":
    main()
