"""A private session bus with a small StatusNotifierWatcher of our own, and a client
that reads a registered tray item and its exported menu the way a panel does.

The bus is the test's own, so nothing on it but the program under test and us.
"""

import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import gi
import pytest

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from tovi_harness import run, wait_until, write_json  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
# The menu's entries by place, and the `menu` text keys that label them.
TOGGLE, PRIVACY, SETTINGS, GUIDE, DEBUG, QUIT = range(6)
ENTRY_TEXTS = ["toggle", "privacy", "settings", "guide", "debug", "quit"]
# English, and nothing that opens a window by itself at start.
QUIET_ENGLISH = {"language": "en", "highlightConsent": True, "noticeSeen": True}
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class PrivateBus:
    """A session bus daemon of our own; `address` goes into the program's environment."""

    def __init__(self):
        # What the daemon starts (the accessibility bus launcher) gets a runtime folder of its own
        # and no display: otherwise it takes over the session's accessibility socket and the
        # display's note of it, and removes both as it exits, under the session's own launcher.
        self.runtime = tempfile.mkdtemp(prefix="tovi-private-bus-")
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        environment["XDG_RUNTIME_DIR"] = self.runtime
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=environment)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise AssertionError("dbus-daemon gave no address")

    def connect(self):
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        return Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Watcher:
    """Owns the watcher name and records every item that registers, as (bus name, path)."""

    def __init__(self, bus: PrivateBus):
        self.bus = bus
        self.items = []
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._failure = None
        self._thread = threading.Thread(target=self._run, name="sni-watcher", daemon=True)
        self._thread.start()
        if not self._ready.wait(10) or self._failure:
            raise AssertionError(f"the watcher did not start: {self._failure}")

    def _run(self):
        # Method calls are dispatched in the context that was the thread default when the object
        # was registered; this thread serves them while the test blocks on its own calls.
        context = GLib.MainContext.new()
        context.push_thread_default()
        self._loop = GLib.MainLoop.new(context, False)
        try:
            self._connection = self.bus.connect()
            info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
            self._connection.register_object(WATCHER_PATH, info, self._call, self._get, None)
            reply = self._connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                GLib.Variant("(su)", (WATCHER_NAME, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0] != 1:
                raise RuntimeError("the watcher name is taken")
        except Exception as error:  # reported to the test through the ready handshake
            self._failure = error
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        self._connection.close_sync(None)
        context.pop_thread_default()

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # The item names either its object path (on the caller's connection) or a bus name.
            entry = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._lock:
                self.items.append(entry)
            connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (entry[0] + entry[1],)))
        invocation.return_value(None)

    def _get(self, connection, sender, path, interface, name):
        with self._lock:
            registered = [bus + path for bus, path in self.items]
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", registered),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }[name]

    def registered(self):
        with self._lock:
            return list(self.items)

    def forget(self):
        """Drops the items recorded so far, so the next one to register is the next program's."""
        with self._lock:
            self.items.clear()

    def stop(self):
        self._loop.quit()
        self._thread.join(5)


class TrayItem:
    """A registered item read over the bus: its properties and its dbusmenu."""

    def __init__(self, connection, bus_name, path):
        self.connection = connection
        self.bus_name = bus_name
        self.path = path

    def _call(self, path, interface, method, args, reply_type):
        reply = self.connection.call_sync(self.bus_name, path, interface, method, args,
                                          GLib.VariantType(reply_type) if reply_type else None,
                                          Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack() if reply is not None else None

    def property(self, name):
        return self._call(self.path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (ITEM_INTERFACE, name)), "(v)")[0]

    def menu_path(self):
        return self.property("Menu")

    def entries(self):
        """The top-level menu entries as dicts: id, label, checkmark (None for plain), visible, enabled."""
        _, layout = self._call(self.menu_path(), MENU_INTERFACE, "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, _, children = layout
        entries = []
        for child_id, props, grandchildren in children:
            assert grandchildren == [], "no submenus"
            entries.append({
                "id": child_id,
                "label": props.get("label", ""),
                "type": props.get("type", "standard"),
                "checkmark": (props.get("toggle-state") == 1) if props.get("toggle-type") == "checkmark" else None,
                "visible": props.get("visible", True),
                "enabled": props.get("enabled", True),
            })
        return entries

    def labels(self):
        return [e["label"] for e in self.entries()]

    def click(self, position):
        """Activates the entry at this place in the menu, as a panel does on a click."""
        entry = self.entries()[position]
        self._call(self.menu_path(), MENU_INTERFACE, "Event",
                   GLib.Variant("(isvu)", (entry["id"], "clicked", GLib.Variant("i", 0), 0)), None)


def find_item(watcher, connection, timeout=30.0):
    bus_name, path = wait_until(lambda: (watcher.registered() or [None])[0], timeout=timeout,
                                what="the tray item to register with the watcher")
    return TrayItem(connection, bus_name, path)


def menu_labels_of(language_file: pathlib.Path):
    """The `menu` texts of one language of the page's text table, in table order."""
    text = language_file.read_text(encoding="utf-8")
    block = text[text.index("menu: {") : text.index("},", text.index("menu: {"))]
    labels = {}
    for line in block.splitlines()[1:]:
        key, _, value = line.strip().partition(": ")
        labels[key] = value.rstrip(",").strip("'")
    return labels


def root():
    return pathlib.Path(__file__).resolve().parents[2]


def environment_for(bus: PrivateBus, runtime_dir: pathlib.Path):
    """Our bus instead of the session's, and a runtime folder of the test's own."""
    runtime_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
    return {"DBUS_SESSION_BUS_ADDRESS": bus.address, "XDG_RUNTIME_DIR": str(runtime_dir)}


class TrayApp:
    """A running program with its tray item."""

    def __init__(self, app, item, runtime_dir):
        self.app = app
        self.item = item
        self.runtime_dir = runtime_dir

    def visible_windows(self):
        """Names of this process's viewable windows, as the X server has them."""
        return [name for _, name in self._visible() if name]

    def _visible(self):
        ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.app.process.pid), "--name", "",
                  check=False).stdout.split()
        return [(i, run("xdotool", "getwindowname", i, check=False).stdout.rstrip("\n")) for i in ids]

    def wait_for_labels(self, texts):
        expected = [texts[key] for key in ENTRY_TEXTS]
        wait_until(lambda: self.item.labels() == expected, timeout=40, what=f"the menu labels {expected}")

    def wait_until_drawn(self, title, settle=1.5):
        """Waits for the window with this title to show its page, then a little longer for the
        page's first answers to arrive; keys sent earlier would be lost."""
        window = wait_until(lambda: next((i for i, name in self._visible() if name == title), None),
                            what=f"the window {title!r}")

        def drawn():
            shot = subprocess.run(["import", "-window", window, "png:-"], capture_output=True)
            if shot.returncode != 0:
                return False
            colours = subprocess.run(["identify", "-format", "%k", "png:-"], input=shot.stdout, capture_output=True)
            return colours.returncode == 0 and int(colours.stdout or b"0") > 16

        wait_until(drawn, timeout=40, interval=0.3, what=f"the page of {title!r} drawn")
        time.sleep(settle)
        return window


@pytest.fixture
def session_bus():
    bus = PrivateBus()
    watcher = Watcher(bus)
    yield bus, watcher
    watcher.stop()
    bus.stop()


@pytest.fixture
def tray(session_bus, tovi, data_home, tmp_path):
    """tray(preferences) starts the program with these preferences and finds its tray item."""
    bus, watcher = session_bus
    connection = bus.connect()

    def start(preferences=QUIET_ENGLISH):
        write_json(data_home / "com.corvel.tovi" / "preferences.json", preferences)
        runtime_dir = tmp_path / "runtime"
        app = tovi(environment_for(bus, runtime_dir))
        try:
            item = find_item(watcher, connection)
        except AssertionError as error:
            state = "running" if app.process.poll() is None else f"ended with {app.process.returncode}"
            raise AssertionError(f"{error}; the program is {state}; its errors: {app.stderr!r}") from None
        return TrayApp(app, item, runtime_dir)

    yield start
    connection.close_sync(None)
