"""Small X11 helpers for the benchmarks, through ctypes so they need no extra
package: libX11 with the prototypes the benchmarks call (`x11`), counting the
updates that reach a window (XDamage) and asking a window to close the way a
title bar's close button does (WM_DELETE_WINDOW)."""

import ctypes
import os
import select
import threading
import time

x11 = ctypes.CDLL("libX11.so.6")
_damage = ctypes.CDLL("libXdamage.so.1")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
_damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_damage.XDamageCreate.restype = ctypes.c_ulong
_damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]

_REPORT_NON_EMPTY = 3
# Damage that arrives this close to the previous one belongs to the same update.
_SAME_UPDATE_S = 0.004


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


class UpdateCounter:
    """Counts the updates drawn into a window, on a thread of its own, until stopped."""

    def __init__(self, window: int):
        self._display = x11.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the display")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not _damage.XDamageQueryExtension(self._display, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._notify = base.value
        self._damage = _damage.XDamageCreate(self._display, window, _REPORT_NON_EMPTY)
        x11.XFlush(self._display)
        self._lock = threading.Lock()
        self._times = []
        self._stop_r, self._stop_w = os.pipe()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        fd = x11.XConnectionNumber(self._display)
        event = _Event()
        last = 0.0
        while True:
            while x11.XPending(self._display):
                x11.XNextEvent(self._display, ctypes.byref(event))
                if event.type == self._notify:
                    _damage.XDamageSubtract(self._display, self._damage, 0, 0)
                    now = time.monotonic()
                    if now - last > _SAME_UPDATE_S:
                        with self._lock:
                            self._times.append(now)
                    last = now
            x11.XFlush(self._display)
            ready, _, _ = select.select([fd, self._stop_r], [], [], 1.0)
            if self._stop_r in ready:
                return

    def count_between(self, start: float, end: float) -> int:
        with self._lock:
            return sum(1 for t in self._times if start <= t < end)

    def close(self):
        os.write(self._stop_w, b"x")
        self._thread.join(5)
        # Closing the connection frees the damage object, also when its window is already gone.
        x11.XCloseDisplay(self._display)
        os.close(self._stop_r)
        os.close(self._stop_w)


def request_close(window: int) -> None:
    """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
    display = x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)
