"""The pet window of the real binary: its X properties, transparency, placement and start-up failure."""

import json
import subprocess
import time

import pytest

from tovi_harness import APP_ID, pixel, run, screen_size, wait_until, write_json


def xprop(window, *names):
    return run("xprop", "-id", str(window), *names).stdout


def test_pet_window_is_frameless_on_top_off_the_taskbar_and_transparent(tovi, tmp_path):
    desktop = tmp_path / "desktop.png"
    run("import", "-window", "root", str(desktop))
    app = tovi()
    window = app.pet_window()
    geometry = app.geometry(window)
    assert (geometry["WIDTH"], geometry["HEIGHT"]) == (400, 340)

    props = xprop(window, "_MOTIF_WM_HINTS", "_NET_WM_STATE")
    # Motif hints: flags 2 (decorations given), decorations 0.
    assert "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0" in props
    assert "_NET_WM_STATE_ABOVE" in props
    assert "_NET_WM_STATE_SKIP_TASKBAR" in props
    info = run("xwininfo", "-id", str(window)).stdout
    assert "Depth: 32" in info, "an RGBA visual"

    # Wait for the cat to be drawn, then look through the window's corner at the root colour.
    shot = tmp_path / "pet.png"

    def drawn():
        run("import", "-window", "root", str(shot))
        x, y = geometry["X"], geometry["Y"]
        centre = pixel(shot, x + 200, y + 150)
        return centre != pixel(desktop, x + 200, y + 150) and shot

    wait_until(drawn, timeout=40, interval=0.5, what="the cat to be drawn")
    x, y = geometry["X"], geometry["Y"]
    # Inside the window's corners the desktop looks as it does just outside the window.
    for inside, outside in (((x + 2, y + 2), (x - 3, y + 2)), ((x + 397, y + 2), (x + 403, y + 2))):
        assert pixel(shot, *inside) == pixel(shot, *outside), f"the desktop shows through at {inside}"


def test_a_move_is_saved_compactly_and_restored_at_the_next_start(tovi, data_home):
    app = tovi()
    app.move_pet(123, 87)
    position = app.folder / "window-position.json"
    wait_until(lambda: position.exists() and position.read_text() == '{"x":123,"y":87}',
               what="the moved position in window-position.json")
    assert not (app.folder / "window-position.tmp").exists()
    app.stop()

    again = tovi()
    window = again.pet_window()
    geometry = again.geometry(window)
    assert (geometry["X"], geometry["Y"]) == (123, 87)


def test_an_off_screen_position_is_centred(tovi, data_home):
    width, height = screen_size()
    write_json(data_home / "com.corvel.tovi" / "window-position.json", {"x": width + 500, "y": 40})
    app = tovi()
    geometry = app.geometry(app.pet_window())
    assert abs(geometry["X"] - (width - 400) // 2) <= 1
    assert abs(geometry["Y"] - (height - 340) // 2) <= 1


def test_an_impossible_data_folder_fails_start_up_without_a_window(tovi, data_home, tmp_path):
    blocker = tmp_path / "not-a-folder"
    blocker.write_text("a file where the data folder should go")
    app = tovi({"XDG_DATA_HOME": str(blocker)})
    status = app.process.wait(timeout=30)
    assert status != 0
    assert "Tovi初始化失败：" in app.stderr
    assert app.windows() == []


@pytest.mark.parametrize("scale", [0.7, 0.85, 1, 1.25, 1.5])
def test_the_window_takes_the_saved_scale_smaller_or_larger(tovi, data_home, scale):
    write_json(data_home / APP_ID / "preferences.json", {"noticeSeen": True, "scale": scale})
    app = tovi()
    window = app.pet_window()
    wanted = (round(400 * scale), round(340 * scale))
    seen = {}

    def sized():
        info = run("xwininfo", "-id", str(window)).stdout
        values = dict(line.strip().split(": ", 1) for line in info.splitlines() if ": " in line)
        seen["size"] = (int(values["Width"]), int(values["Height"]))
        return seen["size"] == wanted

    try:
        wait_until(sized, timeout=10, interval=0.2, what=f"a {wanted[0]} x {wanted[1]} window")
    except AssertionError:
        pytest.fail(f"scale {scale}: the window is {seen.get('size')}, not {wanted}")
    # Still not resizable by the user: the window manager is told the least and the most size are one.
    hints = xprop(window, "WM_NORMAL_HINTS")
    assert f"program specified minimum size: {wanted[0]} by {wanted[1]}" in hints
    assert f"program specified maximum size: {wanted[0]} by {wanted[1]}" in hints
