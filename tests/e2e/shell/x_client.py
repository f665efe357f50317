#!/usr/bin/env python3
"""Another X client for the shortcut and placement tests, driven by lines on standard input, each answered by
one line "<id> <answer>" on standard output:

  <id> grab <keysym> <modifier mask>     passive grab on the root window; "ok" or "error <X error code>"
  <id> ungrab <keysym> <modifier mask>   "ok"
  <id> count <keysym> <modifier mask>    grab, then count presses until the next command; answers "ok"
  <id> presses                           presses counted since "count"; answers the number
  <id> dock <top|bottom|left|right> <n>  maps a dock window that reserves n pixels at that edge; answers "ok"
  <id> remap <keysym> <keycode>          moves the keysym to another key code (a keyboard-map change)

Python standard library and libX11 through ctypes only."""

import ctypes
import ctypes.util
import select
import sys

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                ("state", ctypes.c_uint), ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xkey", XKeyEvent), ("pad", ctypes.c_long * 24)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                         ctypes.c_int, ctypes.c_int]
x11.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSetErrorHandler.argtypes = [ERROR_HANDLER]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]

KEY_PRESS = 2
errors = []


@ERROR_HANDLER
def on_error(_display, event):
    errors.append(event.contents.error_code)
    return 0


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("x_client: cannot open the display")
x11.XSetErrorHandler(on_error)
root = x11.XDefaultRootWindow(display)
counting = None
presses = 0


def keycode_of(name):
    keysym = x11.XStringToKeysym(name.encode())
    return x11.XKeysymToKeycode(display, keysym)


def grab(keycode, mask):
    del errors[:]
    x11.XGrabKey(display, keycode, mask, root, 0, 1, 1)  # owner_events False, GrabModeAsync
    x11.XSync(display, 0)
    return f"error {errors[0]}" if errors else "ok"


def dock(side, size):
    width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
    geometry = {"top": (0, 0, width, size), "bottom": (0, height - size, width, size),
                "left": (0, 0, size, height), "right": (width - size, 0, size, height)}[side]
    window = x11.XCreateSimpleWindow(display, root, *geometry, 0, 0, 0x336699)
    atom = lambda name: x11.XInternAtom(display, name.encode(), 0)
    dock_type = (ctypes.c_ulong * 1)(atom("_NET_WM_WINDOW_TYPE_DOCK"))
    x11.XChangeProperty(display, window, atom("_NET_WM_WINDOW_TYPE"), atom("ATOM"), 32, 0, dock_type, 1)
    # left, right, top, bottom, then start and end of each along its edge
    strut = [0] * 12
    index = {"left": 0, "right": 1, "top": 2, "bottom": 3}[side]
    strut[index] = size
    strut[4 + 2 * index + 1] = (height if side in ("left", "right") else width) - 1
    values = (ctypes.c_ulong * 12)(*strut)
    x11.XChangeProperty(display, window, atom("_NET_WM_STRUT_PARTIAL"), atom("CARDINAL"), 32, 0, values, 12)
    x11.XChangeProperty(display, window, atom("_NET_WM_STRUT"), atom("CARDINAL"), 32, 0, values, 4)
    x11.XMapWindow(display, window)
    x11.XSync(display, 0)
    return "ok"


def remap(name, keycode):
    keysyms = (ctypes.c_ulong * 1)(x11.XStringToKeysym(name.encode()))
    old = keycode_of(name)
    x11.XChangeKeyboardMapping(display, keycode, 1, keysyms, 1)
    if old and old != keycode:
        nothing = (ctypes.c_ulong * 1)(0)
        x11.XChangeKeyboardMapping(display, old, 1, nothing, 1)
    x11.XSync(display, 0)
    return "ok"


def run(words):
    global counting, presses
    command = words[0]
    if command == "grab":
        return grab(keycode_of(words[1]), int(words[2], 0))
    if command == "ungrab":
        x11.XUngrabKey(display, keycode_of(words[1]), int(words[2], 0), root)
        x11.XSync(display, 0)
        return "ok"
    if command == "count":
        counting, presses = keycode_of(words[1]), 0
        return grab(counting, int(words[2], 0))
    if command == "presses":
        return str(presses)
    if command == "dock":
        return dock(words[1], int(words[2]))
    if command == "remap":
        return remap(words[1], int(words[2]))
    return "unknown"


def drain_events():
    global presses
    event = XEvent()
    while x11.XPending(display):
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == KEY_PRESS and counting and event.xkey.keycode == counting:
            presses += 1


print("ready", flush=True)
x_fd = x11.XConnectionNumber(display)
while True:
    drain_events()
    readable, _, _ = select.select([sys.stdin, x_fd], [], [], 0.5)
    if sys.stdin in readable:
        line = sys.stdin.readline()
        if not line:
            break
        ident, *words = line.split()
        drain_events()
        print(f"{ident} {run(words)}", flush=True)
