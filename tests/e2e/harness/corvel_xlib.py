"""The X requests the command-line tools cannot make, through libX11 and libXext with ctypes: a polite
close (WM_DELETE_WINDOW), reading a window's input shape, and checking that a window manager takes new
windows."""

import ctypes
import ctypes.util
import time

_ClientMessage = 33
_NoEventMask = 0
_ShapeInput = 2
_PropModeReplace = 0
_XA_CARDINAL = 6


class _ClientMessageData(ctypes.Union):
    _fields_ = [("b", ctypes.c_char * 20), ("s", ctypes.c_short * 10), ("l", ctypes.c_long * 5)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", _ClientMessageData)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class _XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort)]


def _load(name, soname):
    path = ctypes.util.find_library(name) or soname
    return ctypes.CDLL(path)


_x11 = None
_xext = None


def _libs():
    global _x11, _xext
    if _x11 is None:
        x11 = _load("X11", "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x11.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        xext = _load("Xext", "libXext.so.6")
        xext.XShapeGetRectangles.restype = ctypes.POINTER(_XRectangle)
        xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        _x11, _xext = x11, xext
    return _x11, _xext


class _Display:
    def __init__(self, name):
        self.x11, self.xext = _libs()
        self.handle = self.x11.XOpenDisplay(name.encode())
        if not self.handle:
            raise OSError(f"cannot open X display {name}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.x11.XCloseDisplay(self.handle)
        return False


def send_delete_window(display, wid):
    """Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the window, as a window manager's close button does."""
    with _Display(display) as d:
        event = _XEvent()
        event.xclient.type = _ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = d.x11.XInternAtom(d.handle, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data.l[0] = d.x11.XInternAtom(d.handle, b"WM_DELETE_WINDOW", 0)
        event.xclient.data.l[1] = 0  # CurrentTime
        d.x11.XSendEvent(d.handle, int(wid), 0, _NoEventMask, ctypes.byref(event))
        d.x11.XSync(d.handle, 0)


def input_shape_rectangles(display, wid):
    """The input region of the window as (x, y, width, height) tuples."""
    with _Display(display) as d:
        count = ctypes.c_int(0)
        ordering = ctypes.c_int(0)
        rects = d.xext.XShapeGetRectangles(d.handle, int(wid), _ShapeInput, ctypes.byref(count),
                                           ctypes.byref(ordering))
        result = [(rects[i].x, rects[i].y, rects[i].width, rects[i].height) for i in range(count.value)]
        if rects:
            d.x11.XFree(rects)
        return result


def _parent(d, window):
    root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
    if not d.x11.XQueryTree(d.handle, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count)):
        return None
    if children:
        d.x11.XFree(children)
    return parent.value


def wait_until_window_manager_takes_windows(display, timeout):
    """Maps a 1x1 probe window and waits until the window manager has framed it; True when it did in time.

    openbox claims the screen before its event loop runs. A window mapped in between has its map request
    read into openbox's Xlib queue while the loop still sleeps on the socket, so the window stays unmapped
    until some later event wakes openbox. Each poll therefore changes a root property openbox listens to,
    which wakes it. Once the probe is framed, the loop runs and later clients are taken at once."""
    with _Display(display) as d:
        root = d.x11.XDefaultRootWindow(d.handle)
        probe = d.x11.XCreateSimpleWindow(d.handle, root, 0, 0, 1, 1, 0, 0, 0)
        wake = d.x11.XInternAtom(d.handle, b"_CORVEL_E2E_WAKE", 0)
        value = ctypes.c_long(0)
        try:
            d.x11.XMapWindow(d.handle, probe)
            d.x11.XSync(d.handle, 0)
            deadline = time.monotonic() + timeout
            while _parent(d, probe) == root:
                if time.monotonic() >= deadline:
                    return False
                value.value += 1
                d.x11.XChangeProperty(d.handle, root, wake, _XA_CARDINAL, 32, _PropModeReplace,
                                      ctypes.byref(value), 1)
                d.x11.XSync(d.handle, 0)
                time.sleep(0.1)
            return True
        finally:
            d.x11.XDestroyWindow(d.handle, probe)
            d.x11.XDeleteProperty(d.handle, root, wake)
            d.x11.XSync(d.handle, 0)
