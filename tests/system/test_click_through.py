"""Clicks pass through the pet window wherever no cat is drawn.

A window of the test's own fills the screen beneath the cat and reports the presses it gets;
clicks and the wheel are sent through the X server (XTest via xdotool), as a mouse would. The
pet window's input shape is read back from the X server.
"""

import ctypes
import pathlib
import subprocess
import threading
import time

import pytest

from tovi_harness import run, wait_until, write_json

QUIET = {"noticeSeen": True, "highlightConsent": True}
# The cat's eyes on its default coat; shut, they are thin lines of the same colour.
EYE = "#e2b93b"


class XShape:
    """The input shape of a window, as the X server holds it."""

    INPUT = 2

    class Rect(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                    ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.ext = ctypes.CDLL("libXext.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.ext.XShapeGetRectangles.restype = ctypes.POINTER(XShape.Rect)
        self.ext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        self.display = self.x.XOpenDisplay(None)
        assert self.display, "no X display"

    def input_rects(self, window):
        count, ordering = ctypes.c_int(), ctypes.c_int()
        rects = self.ext.XShapeGetRectangles(self.display, window, self.INPUT, ctypes.byref(count),
                                             ctypes.byref(ordering))
        out = [(rects[i].x, rects[i].y, rects[i].width, rects[i].height) for i in range(count.value)]
        if rects:
            self.x.XFree(rects)
        return out

    def close(self):
        self.x.XCloseDisplay(self.display)


class Catcher:
    """The window beneath the cat, in a process of its own."""

    def __init__(self):
        script = pathlib.Path(__file__).with_name("click_catcher.py")
        self.process = subprocess.Popen(["/usr/bin/python3", str(script)], stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        wait_until(lambda: any(line[:1] == ["ready"] for line in self.lines), what="the catcher window")

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.split())

    def events(self, kind):
        return [(int(x), int(y)) for k, _, x, y in (line for line in self.lines if line[0] != "ready")
                if k == kind]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


@pytest.fixture
def catcher():
    # Mapped first, so the cat's window, mapped after it, lies above it.
    instance = Catcher()
    yield instance
    instance.stop()


@pytest.fixture
def shape():
    instance = XShape()
    yield instance
    instance.close()


def area(rects, width, height):
    return sum(1 for y in range(0, height, 2) for x in range(0, width, 2) if inside(rects, x + 0.5, y + 0.5)) * 4


def inside(rects, x, y):
    return any(rx <= x < rx + w and ry <= y < ry + h for rx, ry, w, h in rects)


def region_of(app, shape, window):
    """The pet window's input shape once the page has set it (the full window until then)."""
    geometry = app.geometry(window)
    full = [(0, 0, geometry["WIDTH"], geometry["HEIGHT"])]
    return wait_until(lambda: (lambda r: r if r and r != full else None)(shape.input_rects(window)),
                      timeout=40, interval=0.3, what="the page to set the pet window's input region")


def click(x, y, button=1):
    run("xdotool", "mousemove", str(x), str(y), "click", str(button))


def eye_pixels(shot, rect):
    x, y, w, h = rect
    out = run("convert", str(shot), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-fuzz", "12%", "-fill", "black",
              "+opaque", EYE, "-fill", "white", "-opaque", EYE, "-format", "%[fx:int(mean*w*h+0.5)]", "info:").stdout
    return int(out.strip())


def test_clicks_and_the_wheel_reach_the_window_beneath_the_empty_corners_and_edges(catcher, shape, tovi, data_home):
    write_json(data_home / "com.corvel.tovi" / "preferences.json", QUIET)
    app = tovi()
    window = app.pet_window()
    g = app.geometry(window)
    w, h = g["WIDTH"], g["HEIGHT"]
    rects = region_of(app, shape, window)
    assert 1 < len(rects) <= 32
    assert all(x >= 0 and y >= 0 and x + rw <= w and y + rh <= h for x, y, rw, rh in rects)
    assert area(rects, w, h) < 0.75 * w * h, "most of the window lets clicks through"

    corners = [(3, 3), (w - 4, 3), (3, h - 4), (w - 4, h - 4)]
    edges = [(w // 2, 3), (3, h // 2), (w - 4, h // 2)]
    for px, py in corners + edges:
        assert not inside(rects, px, py), f"({px}, {py}) of the window is empty"
        click(g["X"] + px, g["Y"] + py)
    expected = [(g["X"] + px, g["Y"] + py) for px, py in corners + edges]
    wait_until(lambda: catcher.events("press") == expected, timeout=10,
               what=f"the presses at {expected} beneath the cat, got {catcher.events('press')}")
    click(g["X"] + 3, g["Y"] + 3, button=5)
    wait_until(lambda: catcher.events("scroll"), timeout=10, what="the wheel beneath the cat's corner")

    # Where the cat sits the cat's window keeps the click.
    body = max(rects, key=lambda r: r[2] * r[3])
    click(g["X"] + body[0] + body[2] // 2, g["Y"] + body[1] + body[3] // 2)
    time.sleep(1.0)
    assert len(catcher.events("press")) == len(expected), "a click on the cat stays with the cat"


def test_a_press_on_the_head_pets_and_a_drag_on_the_body_moves_the_window_with_all_of_it(
        catcher, shape, tovi, data_home, tmp_path):
    write_json(data_home / "com.corvel.tovi" / "preferences.json", QUIET)
    app = tovi()
    window = app.pet_window()
    rects = region_of(app, shape, window)
    g = app.geometry(window)
    # The head, ears included, is the top of the region: its upper hundred pixels at size 1.
    top = min(r[1] for r in rects)
    near = [r for r in rects if r[1] < top + 100]
    left, right = min(r[0] for r in near), max(r[0] + r[2] for r in near)
    head = (left, top, right - left, 100)
    head_on_screen = (g["X"] + head[0], g["Y"] + head[1], head[2], head[3])
    shot = tmp_path / "shot.png"

    def eyes_now():
        run("import", "-window", "root", str(shot))
        return eye_pixels(shot, head_on_screen)

    time.sleep(1.5)
    # The most of a few looks: a blink shuts the eyes for a moment only.
    open_eyes = max(eyes_now() for _ in range(3))
    assert open_eyes > 100, "the cat's open eyes are seen"
    centre = (g["X"] + head[0] + head[2] // 2, g["Y"] + head[1] + head[3] * 2 // 3)
    run("xdotool", "mousemove", str(centre[0]), str(centre[1]), "mousedown", "1")
    try:
        time.sleep(0.8)
        petted = [eyes_now() for _ in range(2)]
    finally:
        run("xdotool", "mouseup", "1")
    assert max(petted) < open_eyes / 2, f"held on the head the cat shuts its eyes ({petted} of {open_eyes})"
    assert catcher.events("press") == [], "the press on the head is the cat's"
    time.sleep(2.0)
    assert max(eyes_now() for _ in range(3)) > open_eyes / 2, "let go, it opens them again"

    body = max(rects, key=lambda r: r[2] * r[3])
    grip = (g["X"] + body[0] + body[2] // 2, g["Y"] + body[1] + body[3] // 2)
    target = (grip[0] + 150, grip[1] + 60)
    during = []

    def dragged():
        run("xdotool", "mousemove", str(grip[0]), str(grip[1]), "mousedown", "1")
        try:
            # Past 4 pixels the page hands the press to the host; the move follows the pointer
            # from wherever it is when the host takes over, so it waits there a moment.
            run("xdotool", "mousemove", str(grip[0] + 5), str(grip[1] + 2))
            time.sleep(0.4)
            for step in range(1, 9):
                run("xdotool", "mousemove", str(grip[0] + 5 + 18 * step), str(grip[1] + 2 + 7 * step))
            for nudge in range(25):
                run("xdotool", "mousemove", str(target[0] + nudge % 2), str(target[1]))
                now = app.geometry(window)
                if now["X"] - g["X"] >= 130 and now["Y"] - g["Y"] >= 50:
                    during.append(shape.input_rects(window))
                    return True
                time.sleep(0.2)
            return False
        finally:
            run("xdotool", "mouseup", "1")

    wait_until(dragged, timeout=60, interval=0.5, what="a drag of the cat's body to move the window")
    full = [(0, 0, g["WIDTH"], g["HEIGHT"])]
    assert during[-1] == full, "while dragged the whole window keeps the pointer"
    wait_until(lambda: shape.input_rects(window) != full, timeout=5, what="the region back after the release")
    assert catcher.events("press") == [], "no press of the drag went beneath"


def test_the_region_shrinks_when_the_keyboard_and_the_mouse_are_hidden(shape, tovi, data_home):
    folder = data_home / "com.corvel.tovi"
    write_json(folder / "preferences.json", QUIET)
    app = tovi()
    window = app.pet_window()
    g = app.geometry(window)
    region_of(app, shape, window)
    # The page's first region may come before its preferences: the one that holds is read.
    time.sleep(2.0)
    full = area(shape.input_rects(window), g["WIDTH"], g["HEIGHT"])
    app.stop()

    write_json(folder / "preferences.json", {**QUIET, "showKeyboard": False, "showMouse": False})
    again = tovi()
    window = again.pet_window()
    region_of(again, shape, window)
    bare = wait_until(lambda: (lambda a: a if a < 0.8 * full else None)(area(shape.input_rects(window), g["WIDTH"],
                                                                             g["HEIGHT"])),
                      timeout=20, interval=0.3, what=f"the cat alone to take less of the window than {full} pixels")
    time.sleep(2.0)
    assert area(shape.input_rects(window), g["WIDTH"], g["HEIGHT"]) <= bare * 1.1, "and it stays so"


@pytest.mark.parametrize("label,env,preferences,size,ratio", [
    ("the cat drawn at one and a half times", {}, {"scale": 1.5}, (600, 510), (1.9, 2.4)),
    # GDK takes the region in logical pixels; the X server holds it in physical ones.
    ("at GDK_SCALE=2", {"GDK_SCALE": "2"}, {}, (800, 680), (3.5, 4.3)),
])
def test_the_region_grows_with_the_cat_and_its_corners_stay_open(shape, tovi, data_home, label, env, preferences,
                                                                 size, ratio):
    folder = data_home / "com.corvel.tovi"
    write_json(folder / "preferences.json", QUIET)
    app = tovi()
    window = app.pet_window()
    region_of(app, shape, window)
    time.sleep(2.0)
    base = area(shape.input_rects(window), 400, 340)
    app.stop()

    write_json(folder / "preferences.json", {**QUIET, **preferences})
    big = tovi(env)
    window = big.pet_window()
    wait_until(lambda: (big.geometry(window)["WIDTH"], big.geometry(window)["HEIGHT"]) == size,
               what=f"the pet window at {size}")
    w, h = size
    low, high = ratio

    def grown():
        rects = shape.input_rects(window)
        return rects if rects != [(0, 0, w, h)] and low * base <= area(rects, w, h) <= high * base else None

    rects = wait_until(grown, timeout=30, interval=0.3, what=f"a region {low}–{high} times {base} pixels")
    assert all(x + rw <= w and y + rh <= h for x, y, rw, rh in rects)
    for px, py in [(3, 3), (w - 4, 3), (3, h - 4), (w - 4, h - 4)]:
        assert not inside(rects, px, py), f"({px}, {py}) of the window is empty"
