"""The pet window at GDK_SCALE=2: sized in device pixels, its place saved and restored in physical
pixels, at every size the settings offer."""

import pytest

from tovi_harness import run, wait_until, write_json

SCALED = {"GDK_SCALE": "2"}


def test_at_scale_two_the_window_is_twice_as_big_and_a_move_comes_back_at_the_same_place(tovi, data_home):
    app = tovi(SCALED)
    window = app.pet_window()
    geometry = app.geometry(window)
    assert (geometry["WIDTH"], geometry["HEIGHT"]) == (800, 680)

    app.move_pet(124, 88)
    position = app.folder / "window-position.json"
    wait_until(lambda: position.exists() and position.read_text() == '{"x":124,"y":88}',
               what="the move saved in physical pixels")
    app.stop()

    again = tovi(SCALED)
    geometry = again.geometry(again.pet_window())
    assert (geometry["X"], geometry["Y"]) == (124, 88)


@pytest.mark.parametrize("scale,size", [(0.7, (560, 476)), (0.85, (680, 578)), (1.25, (1000, 850))])
def test_the_sizes_of_the_settings_at_scale_two(tovi, data_home, scale, size):
    write_json(data_home / "com.corvel.tovi" / "preferences.json", {"scale": scale, "noticeSeen": True})
    app = tovi(SCALED)
    window = app.pet_window()
    wait_until(lambda: (app.geometry(window)["WIDTH"], app.geometry(window)["HEIGHT"]) == size,
               what=f"the pet window at {size}")


def test_fractional_text_scaling_leaves_the_window_and_the_cat_at_their_size(tovi, data_home):
    app = tovi({"GDK_DPI_SCALE": "1.5"})
    geometry = app.geometry(app.pet_window())
    # Text scaling must not stretch the canvas: the cat is drawn at the window's own pixel size.
    assert (geometry["WIDTH"], geometry["HEIGHT"]) == (400, 340)
