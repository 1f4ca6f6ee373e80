"""The pet window on a desk of two monitors side by side: a place dragged to on the right monitor
comes back there, a place on a monitor that is gone gives way to the centre of the primary one,
and a place across the seam is kept.

GDK makes one monitor of each RandR output and Xvfb has a single output, so these tests run an X
server of their own: Xorg with the dummy video driver, whose virtual outputs xrandr switches on and
off between two starts of the program, the way a monitor is plugged in and taken away.
"""

import json
import pathlib
import re
import select
import shutil
import subprocess
import sys
import time

import pytest

from tovi_harness import APP_ID, run, wait_until, write_json

WIDTH, HEIGHT = 1280, 800
LEFT, RIGHT = "DUMMY0", "DUMMY1"
PET = (400, 340)
DUMMY_DRIVER = pathlib.Path("/usr/lib/xorg/modules/drivers/dummy_drv.so")

# One 1280 x 800 mode for every output, on a screen wide enough for two of them. No input devices:
# XTest reaches the server without any, and none of the machine's own are picked up.
XORG_CONFIG = """
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
EndSection
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 32768
EndSection
Section "Monitor"
    Identifier "panel"
    HorizSync 30.0 - 90.0
    VertRefresh 50.0 - 75.0
    Modeline "1280x800" 83.50 1280 1352 1480 1680 800 803 809 831 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "panel"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1280x800"
        Virtual 2560 800
    EndSubSection
EndSection
"""

# The monitors as the program itself will see them: through GDK, in a process of its own.
GDK_MONITORS = """
import json, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
display = Gdk.Display.get_default()
primary = display.get_primary_monitor()
monitors = [display.get_monitor(i) for i in range(display.get_n_monitors())]
rects = [(m.get_geometry(), m == primary) for m in monitors]
print(json.dumps([[g.x, g.y, g.width, g.height, is_primary] for g, is_primary in rects]))
"""


def centre_of(left):
    return left + (WIDTH - PET[0]) // 2, (HEIGHT - PET[1]) // 2


def stop(process):
    """Ends one of the module's own helpers, the X server last."""
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Desk:
    """The two-monitor display; `arrange` lays its monitors out before the program starts."""

    def __init__(self):
        self.compositor = None

    def arrange(self, right=True, primary=LEFT):
        args = ["xrandr", "--output", LEFT, "--mode", f"{WIDTH}x{HEIGHT}", "--pos", "0x0"]
        if primary == LEFT:
            args.append("--primary")
        args += ["--output", RIGHT]
        args += ["--mode", f"{WIDTH}x{HEIGHT}", "--pos", f"{WIDTH}x0"] if right else ["--off"]
        if primary == RIGHT:
            args.append("--primary")
        # Without the right monitor the screen shrinks to the left one, as a desktop's would.
        args += ["--fb", f"{2 * WIDTH if right else WIDTH}x{HEIGHT}"]
        run(*args)
        # The driver counts an output as connected from its first mode on, but says so only when
        # asked to probe its outputs; GDK reads the last answer without asking again.
        run("xrandr", "--query")
        wanted = [[0, 0, WIDTH, HEIGHT, primary == LEFT]]
        if right:
            wanted.append([WIDTH, 0, WIDTH, HEIGHT, primary == RIGHT])
        # GDK lists the primary monitor first.
        seen = sorted(json.loads(run(sys.executable, "-c", GDK_MONITORS).stdout))
        assert seen == wanted, "GDK sees other monitors than xrandr laid out"
        # A compositor, for the transparent window as on a desktop; xcompmgr keeps painting the
        # screen at the size it found, so it starts afresh on each layout.
        stop(self.compositor)
        self.compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_server(folder):
    """Xorg on a free display number; its number, or a skip with the server's own complaint."""
    config = folder / "xorg.conf"
    config.write_text(XORG_CONFIG)
    # An empty configuration folder keeps the machine's own xorg.conf.d snippets out.
    (folder / "xorg.conf.d").mkdir()
    log = folder / "Xorg.log"
    server = subprocess.Popen(
        ["Xorg", "-displayfd", "1", "-config", str(config), "-configdir", str(folder / "xorg.conf.d"),
         "-logfile", str(log), "-noreset", "-nolisten", "tcp",
         # Share the console's virtual terminal rather than switch the machine to one of our own.
         "-novtswitch", "-sharevts"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ready, _, _ = select.select([server.stdout], [], [], 60)
    number = server.stdout.readline().decode().strip() if ready else ""
    if not number.isdigit():
        server.kill()
        server.wait()
        text = log.read_text(errors="replace") if log.exists() else ""
        # The line after this heading names the cause; the errors before it are mostly noise.
        cause = text.partition("Fatal server error:")[2].strip().partition("\n")[0]
        cause = re.sub(r"^\[[^\]]*\]\s*|\(EE\)\s*", "", cause).strip()
        pytest.skip(f"Xorg with the dummy driver did not start: {cause or f'exit status {server.returncode}'}")
    return server, ":" + number


@pytest.fixture(scope="module")
def desk(tmp_path_factory):
    if shutil.which("Xorg") is None or not DUMMY_DRIVER.exists():
        pytest.skip("needs Xorg and its dummy driver (xserver-xorg-core, xserver-xorg-video-dummy)")
    server, display = start_server(tmp_path_factory.mktemp("xorg"))
    monitors = Desk()
    try:
        with pytest.MonkeyPatch.context() as patch:
            # The program, xdotool and xrandr all go to this display for the whole module.
            patch.setenv("DISPLAY", display)
            # Every output but the first starts without modes; the right one is given the left's.
            run("xrandr", "--addmode", RIGHT, f"{WIDTH}x{HEIGHT}")
            yield monitors
    finally:
        stop(monitors.compositor)
        stop(server)


@pytest.fixture(autouse=True)
def notice_seen(data_home):
    # Otherwise the first start opens the settings over the left monitor, under the pointer's path.
    write_json(data_home / APP_ID / "preferences.json", {"noticeSeen": True})


def position_file(data_home):
    return data_home / APP_ID / "window-position.json"


def place(app):
    geometry = app.geometry(app.pet_window())
    return geometry["X"], geometry["Y"]


def drag_to_the_right_monitor(app):
    """Drags the cat by its body with XTest until its window lies wholly on the right monitor.

    Past a few pixels the page hands the press to the window system, which then moves the window
    with the pointer. Until the page has loaded a press does nothing, so the gesture is tried again
    until the window follows."""
    window = app.pet_window()
    start = app.geometry(window)
    grip = (start["X"] + 200, start["Y"] + 170)
    target = (grip[0] + WIDTH, grip[1])

    def on_the_right():
        return WIDTH <= app.geometry(window)["X"] <= 2 * WIDTH - PET[0]

    def dragged():
        run("xdotool", "mousemove", str(grip[0]), str(grip[1]), "mousedown", "1")
        try:
            for step in range(1, 9):
                run("xdotool", "mousemove", str(grip[0] + 10 * step), str(grip[1]))
            # Only motion after the host has taken the drag over moves the window: the pointer
            # keeps stirring at the target until the window has caught up.
            for nudge in range(25):
                run("xdotool", "mousemove", str(target[0] + nudge % 2), str(target[1]))
                if on_the_right():
                    return True
                time.sleep(0.2)
            return False
        finally:
            run("xdotool", "mouseup", "1")

    wait_until(dragged, timeout=60, interval=0.5, what="a drag of the cat to the right monitor")


def test_a_place_dragged_to_on_the_right_monitor_comes_back_there_until_that_monitor_is_gone(
        desk, tovi, data_home):
    desk.arrange()
    app = tovi()
    # No saved place yet: the first start centres the cat on the primary monitor.
    assert place(app) == centre_of(0)

    drag_to_the_right_monitor(app)
    dropped = place(app)
    saved = position_file(data_home)
    wait_until(lambda: saved.exists() and saved.read_text() == json.dumps(
        {"x": dropped[0], "y": dropped[1]}, separators=(",", ":")), what="the drop saved")
    app.stop()

    again = tovi()
    assert place(again) == dropped
    again.stop()

    desk.arrange(right=False)
    without_it = tovi()
    assert place(without_it) == centre_of(0)


def test_a_place_on_a_monitor_that_is_gone_gives_way_to_the_primary_wherever_that_is(desk, tovi, data_home):
    # The primary is the right monitor; the place was on a third one, further right, now gone.
    desk.arrange(primary=RIGHT)
    write_json(position_file(data_home), {"x": 2700, "y": 120})
    app = tovi()
    assert place(app) == centre_of(WIDTH)


@pytest.mark.parametrize("saved", [
    pytest.param({"x": 1000, "y": 200}, id="mostly-on-the-left"),
    # The top-left corner is on the left monitor, yet only 30 pixels of the 240 square are: the
    # place is kept for the right monitor's sake.
    pytest.param({"x": 1250, "y": 200}, id="corner-on-the-left-mostly-on-the-right"),
])
def test_a_place_across_the_seam_is_kept(desk, tovi, data_home, saved):
    desk.arrange()
    write_json(position_file(data_home), saved)
    app = tovi()
    assert place(app) == (saved["x"], saved["y"])
