"""What an X client acknowledges, for tests that drive its window: the frames it presents (each
buffer swap draws into the window, which the server's DAMAGE extension reports) and its answer to
a window manager's ping (_NET_WM_PING), which it sends once it has read every event before it.
A test that sends a click or a key waits for these instead of a time: on a loaded machine a frame
may take seconds, and a pointer moved on before the frame that reads it has come lands elsewhere.
"""
import ctypes
import ctypes.util
import os
import select
import subprocess
import time

EVENT_LONGS = 24  # an XEvent is a union padded to 24 longs
CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY = 1 << 17
SUBSTRUCTURE_NOTIFY = 1 << 19
DESTROY_NOTIFY = 17
UNMAP_NOTIFY = 18
DAMAGE_NOTIFY = 0
# One event for each drawing into the window: a presented frame is one.
DAMAGE_RAW_RECTANGLES = 0
# A bound for a loaded machine: a frame, a key's taking, an answer.
WAIT = 30
# Frames a window presents after a key before the next: each frame reads the keys queued.
KEY_FRAMES = 2


class _Rectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort)]


class _DamageNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong),
                ("damage", ctypes.c_ulong), ("level", ctypes.c_int), ("more", ctypes.c_int),
                ("timestamp", ctypes.c_ulong), ("area", _Rectangle), ("geometry", _Rectangle)]


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("damage", _DamageNotify), ("client", _ClientMessage),
                ("pad", ctypes.c_long * EVENT_LONGS)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_libs = {}


def _lib(name):
    if name not in _libs:
        lib = ctypes.CDLL(ctypes.util.find_library(name))
        if name == "X11":
            lib.XOpenDisplay.restype = ctypes.c_void_p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
            lib.XPending.argtypes = [ctypes.c_void_p]
            lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
            lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.XFlush.argtypes = [ctypes.c_void_p]
            lib.XDefaultRootWindow.restype = ctypes.c_ulong
            lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
            lib.XInternAtom.restype = ctypes.c_ulong
            lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_long, ctypes.POINTER(_Event)]
            lib.XSetErrorHandler.restype = ctypes.c_void_p
            lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
            # A window that closes while it is watched is no error of the test's: the error is
            # noted for the one who asks.
            _libs["errors"] = [0]

            def note(_display, _error):
                _libs["errors"][0] += 1
                return 0
            _libs["handler"] = _ERROR_HANDLER(note)
            lib.XSetErrorHandler(_libs["handler"])
        else:
            lib.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                  ctypes.POINTER(ctypes.c_int)]
            lib.XDamageCreate.restype = ctypes.c_ulong
            lib.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        _libs[name] = lib
    return _libs[name]


class _Connection:
    """A connection of the test's own to the display in DISPLAY."""

    def __init__(self):
        self.x11 = _lib("X11")
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise OSError("cannot open the display " + os.environ.get("DISPLAY", "(unset)"))

    def events(self, seconds):
        """The events that come within `seconds`, one at a time, until the caller stops."""
        end = time.monotonic() + seconds
        event = _Event()
        fd = self.x11.XConnectionNumber(self.display)
        while True:
            while self.x11.XPending(self.display):
                self.x11.XNextEvent(self.display, ctypes.byref(event))
                yield event
            left = end - time.monotonic()
            if left <= 0:
                return
            select.select([fd], [], [], left)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


class Frames:
    """Counts the frames a window presents from the moment it is made. Use as a context."""

    def __init__(self, window):
        self.connection = _Connection()
        damage = _lib("Xdamage")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.connection.display, ctypes.byref(base),
                                            ctypes.byref(error)):
            raise OSError("the X server has no DAMAGE extension")
        self.notify = base.value + DAMAGE_NOTIFY
        damage.XDamageCreate(self.connection.display, int(window), DAMAGE_RAW_RECTANGLES)
        # A window that goes away presents no more frames: nothing is waited for then.
        self.connection.x11.XSelectInput(self.connection.display, int(window), STRUCTURE_NOTIFY)
        self.connection.x11.XSync(self.connection.display, 0)
        self.seen = 0
        self.gone = False

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def _count(self, event):
        # A drawing that the server reports as several rectangles is one frame.
        if event.type == self.notify and not event.damage.more:
            self.seen += 1
        elif event.type in (DESTROY_NOTIFY, UNMAP_NOTIFY):
            self.gone = True

    def wait(self, count, seconds):
        """True once `count` more frames have been presented, or the window is gone; False after
        `seconds` without."""
        self.drain()
        want = self.seen + count
        if self.gone:
            return True
        for event in self.connection.events(seconds):
            self._count(event)
            if self.seen >= want or self.gone:
                return True
        return self.seen >= want

    def drain(self):
        """Takes in the frames reported so far."""
        x11 = self.connection.x11
        event = _Event()
        while x11.XPending(self.connection.display):
            x11.XNextEvent(self.connection.display, ctypes.byref(event))
            self._count(event)

    def close(self):
        self.connection.close()


def ping(window, seconds):
    """Sends the window the window manager's ping; True once its client answers (it has read
    every event sent before), False when the window is gone or after `seconds`."""
    connection = _Connection()
    x11, display = connection.x11, connection.display
    try:
        root = x11.XDefaultRootWindow(display)
        x11.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY)
        errors = _libs["errors"][0]
        x11.XSelectInput(display, int(window), STRUCTURE_NOTIFY)
        x11.XSync(display, 0)
        if _libs["errors"][0] != errors:
            return False
        protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        net_ping = x11.XInternAtom(display, b"_NET_WM_PING", 0)
        stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
        event = _Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = int(window)
        event.client.message_type = protocols
        event.client.format = 32
        event.client.data[0] = net_ping
        event.client.data[1] = stamp
        event.client.data[2] = int(window)
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        for reply in connection.events(seconds):
            if (reply.type == CLIENT_MESSAGE and reply.client.message_type == protocols
                    and reply.client.data[0] == net_ping and reply.client.data[1] == stamp):
                return True
            if reply.type in (DESTROY_NOTIFY, UNMAP_NOTIFY) and reply.client.window == int(window):
                return False
        return False
    finally:
        connection.close()


def presented(window, count, seconds=WAIT):
    """Waits until the window has presented `count` more frames (or is gone); False after
    `seconds` without."""
    with Frames(window) as frames:
        return frames.wait(count, seconds)


def keys(*names, frames=KEY_FRAMES):
    """Each key typed into the focused window, the next once the window has presented `frames`
    frames: a menu that a key opens takes the keys after it."""
    window = subprocess.run(["xdotool", "getwindowfocus"], check=True, capture_output=True,
                            text=True, timeout=WAIT).stdout.strip()
    with Frames(window) as watched:
        for name in names:
            subprocess.run(["xdotool", "key", name], check=True, timeout=WAIT)
            watched.wait(frames, WAIT)
