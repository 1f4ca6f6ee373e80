"""A plain window of the test's own that fills the screen and reports every button press it gets.

Run with the system's Python (it needs GTK's bindings). Prints "ready <window id>" once mapped,
then "press <button> <root x> <root y>" for each press, one line each, flushed at once.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, Gtk  # noqa: E402,F401


def main():
    window = Gtk.Window(title="click catcher")
    window.set_decorated(False)
    root = Gdk.get_default_root_window()
    window.move(0, 0)
    window.set_default_size(root.get_width(), root.get_height())
    window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.SCROLL_MASK)

    def pressed(_widget, event):
        kind = "press" if event.type == Gdk.EventType.BUTTON_PRESS else "other"
        print(f"{kind} {event.button} {int(event.x_root)} {int(event.y_root)}", flush=True)
        return True

    def scrolled(_widget, event):
        print(f"scroll 0 {int(event.x_root)} {int(event.y_root)}", flush=True)
        return True

    def mapped(widget, _event):
        print(f"ready {widget.get_window().get_xid()}", flush=True)
        return False

    window.connect("button-press-event", pressed)
    window.connect("scroll-event", scrolled)
    window.connect("map-event", mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
