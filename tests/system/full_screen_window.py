"""A window of the test's own that goes full screen when told: one command a line on standard
input ("fullscreen N" on monitor N, "unfullscreen", "quit"), each answered "ok" once
the toolkit has passed it on to the window manager."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1])
window.set_default_size(640, 480)
window.show_all()


def obey(_source, _condition):
    words = sys.stdin.readline().split()
    if not words or words[0] == "quit":
        Gtk.main_quit()
        return False
    if words[0] == "fullscreen":
        window.fullscreen_on_monitor(window.get_screen(), int(words[1]))
    elif words[0] == "unfullscreen":
        window.unfullscreen()
    Gdk.flush()
    print("ok", flush=True)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN, obey)
print("ready", flush=True)
Gtk.main()
