"""X11 queries and input. Each function takes the display (":N"); Session has the same methods with its own
display bound."""

import dataclasses
import os
import re
import subprocess
import tempfile
import time
from pathlib import Path

import corvel_xlib as _xlib

from .errors import HarnessError
from .images import _image_tool, image_pixel
from .waiting import DEFAULT_TIMEOUT, wait_until


def _x_env(display):
    env = dict(os.environ)
    env["DISPLAY"] = display
    return env


def xrun(display, argv, timeout=20, check=True):
    """Runs an X client against display; returns its standard output as text."""
    result = subprocess.run([str(a) for a in argv], env=_x_env(display), capture_output=True, text=True,
                            timeout=timeout)
    if check and result.returncode != 0:
        command = " ".join(map(str, argv))
        raise HarnessError(f"{command} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def find_windows(display, name=None, class_name=None, pid=None, only_visible=False):
    """Window ids (ints) matching every given criterion; name and class_name are regular expressions."""
    argv = ["xdotool", "search"]
    if only_visible:
        argv.append("--onlyvisible")
    if name is not None:
        argv += ["--name", name]
    if class_name is not None:
        argv += ["--class", class_name]
    if pid is not None:
        argv += ["--pid", str(pid)]
    if name is None and class_name is None and pid is None:
        argv += ["--name", ""]
    if name is not None and class_name is not None:
        argv.insert(2, "--all")
    out = xrun(display, argv, check=False)
    return [int(w) for w in out.split()]


def wait_for_window(display, name=None, class_name=None, pid=None, only_visible=False,
                    timeout=DEFAULT_TIMEOUT):
    """The first window matching the criteria, waiting up to timeout s for one to appear."""
    windows = wait_until(lambda: find_windows(display, name, class_name, pid, only_visible), timeout,
                         interval=0.1, what=f"a window name={name!r} class={class_name!r} pid={pid}")
    return windows[0]


@dataclasses.dataclass
class Geometry:
    x: int
    y: int
    width: int
    height: int
    map_state: str  # "IsViewable", "IsUnMapped" or "IsUnviewable"
    depth: int


def window_geometry(display, wid):
    """Absolute position, size, map state and depth of a window (xwininfo)."""
    # xwininfo walks up the window's ancestors; when the window manager drops a frame in the middle of that
    # walk (as openbox does on unmap), it fails on the frame, not on our window, so ask again.
    for attempt in range(5):
        try:
            out = xrun(display, ["xwininfo", "-id", wid])
            break
        except HarnessError as error:
            if "Bad Window" not in str(error) or attempt == 4:
                raise
            time.sleep(0.05)

    def field(label):
        match = re.search(rf"^\s*{re.escape(label)}:\s*(\S+)", out, re.MULTILINE)
        if not match:
            raise HarnessError(f"xwininfo gave no {label!r}:\n{out}")
        return match.group(1)

    return Geometry(int(field("Absolute upper-left X")), int(field("Absolute upper-left Y")),
                    int(field("Width")), int(field("Height")), field("Map State"), int(field("Depth")))


def map_state(display, wid):
    return window_geometry(display, wid).map_state


def window_property(display, wid, prop):
    """The text xprop prints after the property's name ("= ..." or ":\\n ..."), or None when it is not set."""
    target = ["-root"] if str(wid) == "root" else ["-id", str(wid)]
    out = xrun(display, ["xprop", *target, prop], check=False).strip()
    if not out or "not found" in out or "no such atom" in out:
        return None
    match = re.match(rf"^{re.escape(prop)}(?:\([^)]*\))?\s*(?:=|:)\s*(.*)$", out, re.DOTALL)
    return match.group(1).strip() if match else None


def net_wm_state(display, wid):
    """The set of _NET_WM_STATE atoms, e.g. {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"}."""
    value = window_property(display, wid, "_NET_WM_STATE")
    if not value:
        return set()
    return {atom.strip() for atom in value.split(",") if atom.strip()}


def motif_hints(display, wid):
    """_MOTIF_WM_HINTS as a list of ints (flags, functions, decorations, input mode, status), or None."""
    value = window_property(display, wid, "_MOTIF_WM_HINTS")
    if value is None:
        return None
    return [int(v, 0) for v in value.replace(",", " ").split()]


def has_decorations(display, wid):
    """False when _MOTIF_WM_HINTS asks for no decorations (the decorations flag set, decorations 0)."""
    hints = motif_hints(display, wid)
    if not hints or len(hints) < 3:
        return True
    return not (hints[0] & 2) or hints[2] != 0


def net_wm_desktop(display, wid):
    """_NET_WM_DESKTOP as an int (0xFFFFFFFF: every desktop), or None."""
    value = window_property(display, wid, "_NET_WM_DESKTOP")
    return int(value, 0) if value else None


def wm_class(display, wid):
    """(instance, class) from WM_CLASS, or None."""
    value = window_property(display, wid, "WM_CLASS")
    if not value:
        return None
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', value)
    return tuple(parts[:2]) if len(parts) >= 2 else None


def window_name(display, wid):
    """_NET_WM_NAME (else WM_NAME) as text, or None."""
    for prop in ("_NET_WM_NAME", "WM_NAME"):
        value = window_property(display, wid, prop)
        if value:
            match = re.match(r'^"(.*)"$', value, re.DOTALL)
            return match.group(1) if match else value
    return None


def screenshot(display, path, window="root"):
    """Saves a PNG of the window ("root" for the whole screen, else an id) and returns its path."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    xrun(display, [_image_tool("import"), "-window", str(window), str(path)], timeout=30)
    return path


def pixel_color(display, x, y, window="root"):
    """(r, g, b) of the screen (or of a window, in its own coordinates) at x, y."""
    with tempfile.TemporaryDirectory(prefix="corvel-shot-") as tmp:
        return image_pixel(screenshot(display, Path(tmp) / "shot.png", window), x, y)


def key(display, *keys):
    """Presses and releases each key combination ("ctrl+shift+space", "Escape") through the X server."""
    xrun(display, ["xdotool", "key", "--clearmodifiers", *keys])


def keydown(display, key_name):
    xrun(display, ["xdotool", "keydown", key_name])


def keyup(display, key_name):
    xrun(display, ["xdotool", "keyup", key_name])


def focus_window(display, wid):
    """Activates (with a window manager) or focuses the window and waits until it has the focus."""
    xrun(display, ["xdotool", "windowfocus", "--sync", str(wid)])


def click(display, x, y, button=1):
    """Moves the pointer to the screen position and clicks."""
    xrun(display, ["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)])


def close_window(display, wid):
    """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW); no window
    manager needed. (xdotool's windowclose destroys the window instead.)"""
    _xlib.send_delete_window(display, wid)


def input_shape(display, wid):
    """The window's input region as a list of (x, y, width, height) in window coordinates (X Shape
    extension); a window without an input shape reports its whole bounding box."""
    return _xlib.input_shape_rectangles(display, wid)
