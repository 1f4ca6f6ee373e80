"""A desktop portal of the test's own on the session's bus, with the global-shortcuts interface.

Each method is replied to at once and its Response signal follows after the portal's delay, as a
portal waiting for its user would send it. The portal records the sessions it made and the binds
it was asked for, and does what a desktop does by itself: reports a combination going down and
up, takes a session back, or goes away altogether.
"""

import os
import threading
import time
from dataclasses import dataclass

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"

XML = f"""
<node>
  <interface name="{SHORTCUTS}">
    <method name="CreateSession">
      <arg type="a{{sv}}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{{sv}})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{{sv}}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{{sv}}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{{sv}}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="{REQUEST}">
    <method name="Close"/>
    <signal name="Response"><arg type="u"/><arg type="a{{sv}}"/></signal>
  </interface>
  <interface name="{SESSION}">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{{sv}}"/></signal>
  </interface>
</node>
"""
INTERFACES = {info.name: info for info in Gio.DBusNodeInfo.new_for_xml(XML).interfaces}


@dataclass
class Bind:
    session: str
    ids: list
    triggers: list
    asked: float  # time.monotonic()
    answered: bool = False


class FakePortal:
    def __init__(self, delay=0.0):
        self.delay = delay
        self.sessions = []  # made, in order
        self.binds = []  # asked for, in order
        self.answers = 0  # Responses sent
        self._client = None  # whom the signals go to: the one program the tests run
        self._objects = {}  # exported, by path
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._failure = None
        self._thread = threading.Thread(target=self._run, name="fake-portal", daemon=True)
        self._thread.start()
        if not self._ready.wait(10) or self._failure:
            raise AssertionError(f"the portal did not start: {self._failure}")

    # --- what the desktop does by itself ---

    def press(self, session, shortcut_id):
        """The combination goes down and comes up again."""
        for signal in ("Activated", "Deactivated"):
            self._emit(PATH, SHORTCUTS, signal,
                       GLib.Variant("(osta{sv})", (session, shortcut_id, int(time.monotonic() * 1000), {})))

    def take_back(self, session):
        """Ends a session as a desktop does when the user revokes it."""
        self._emit(session, SESSION, "Closed", GLib.Variant("(a{sv})", ({},)))
        self._unexport(session)

    def vanish(self):
        """The portal's process ends: its name and every object go with its connection."""
        if self._loop is None:
            return
        self._connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "ReleaseName", GLib.Variant("(s)", (NAME,)), None, Gio.DBusCallFlags.NONE,
                                   -1, None)
        self._loop.quit()
        self._thread.join(5)
        self._connection.close_sync(None)
        self._loop = None

    # --- what the test reads ---

    def answered_binds(self):
        with self._lock:
            return [bind for bind in self.binds if bind.answered]

    # --- the service ---

    def _run(self):
        # Calls are served in the context that was the thread's default when the object was exported.
        context = GLib.MainContext.new()
        context.push_thread_default()
        self._loop = GLib.MainLoop.new(context, False)
        try:
            flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
            self._connection = Gio.DBusConnection.new_for_address_sync(
                os.environ["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)
            self._export(PATH, SHORTCUTS)
            reply = self._connection.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0] != 1:
                raise RuntimeError("the portal's name is taken")
        except Exception as error:  # reported to the test through the ready handshake
            self._failure = error
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()
        context.pop_thread_default()

    def _export(self, path, interface):
        registration = self._connection.register_object(path, INTERFACES[interface], self._call, self._property,
                                                        None)
        with self._lock:
            self._objects[path] = registration

    def _unexport(self, path):
        with self._lock:
            registration = self._objects.pop(path, None)
        if registration is not None:
            self._connection.unregister_object(registration)

    def _emit(self, path, interface, signal, parameters):
        self._connection.emit_signal(self._client, path, interface, signal, parameters)

    def _property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 1)

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Close":
            self._unexport(path)
            invocation.return_value(None)
            return
        self._client = sender
        # Our objects for this client live under its unique name, ':' dropped and '.' as '_'.
        under = sender[1:].replace(".", "_")
        if method == "CreateSession":
            (options,) = parameters.unpack()
            session = f"{PATH}/session/{under}/{options['session_handle_token']}"
            self._export(session, SESSION)
            with self._lock:
                self.sessions.append(session)
            results = {"session_handle": GLib.Variant("s", session)}
            done = None
        else:
            session, shortcuts, _parent, options = parameters.unpack()
            bind = Bind(session, [i for i, _ in shortcuts], [p.get("preferred_trigger") for _, p in shortcuts],
                        time.monotonic())
            with self._lock:
                self.binds.append(bind)
            listed = [(i, {"description": GLib.Variant("s", p.get("description", "")),
                           "trigger_description": GLib.Variant("s", p.get("preferred_trigger", ""))})
                      for i, p in shortcuts]
            results = {"shortcuts": GLib.Variant("a(sa{sv})", listed)}
            done = bind
        request = f"{PATH}/request/{under}/{options['handle_token']}"
        self._export(request, REQUEST)
        invocation.return_value(GLib.Variant("(o)", (request,)))

        def respond(*_):
            # A request its client withdrew meanwhile is not answered.
            if request in self._objects:
                self._emit(request, REQUEST, "Response", GLib.Variant("(ua{sv})", (0, results)))
                self._unexport(request)
                with self._lock:
                    self.answers += 1
                    if done is not None:
                        done.answered = True
            return GLib.SOURCE_REMOVE

        source = GLib.timeout_source_new(int(self.delay * 1000))
        source.set_callback(respond)
        source.attach(GLib.MainContext.get_thread_default())
