"""A fake org.freedesktop.locale1 for python3-dbusmock: the system's keyboard layout only.

Parameters: X11Layout, X11Variant, X11Options, X11Model (strings).
"""

import dbus

BUS_NAME = "org.freedesktop.locale1"
MAIN_OBJ = "/org/freedesktop/locale1"
MAIN_IFACE = "org.freedesktop.locale1"
SYSTEM_BUS = True


def load(mock, parameters):
    properties = {
        "Locale": dbus.Array(["LANG=C.UTF-8"], signature="s"),
        "VConsoleKeymap": "",
        "VConsoleKeymapToggle": "",
    }
    for name in ("X11Layout", "X11Variant", "X11Options", "X11Model"):
        properties[name] = dbus.String(parameters.get(name, ""))
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary(properties, signature="sv"))
