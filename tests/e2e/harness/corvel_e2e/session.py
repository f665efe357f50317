"""The private desktop of one test: Xvfb, optionally openbox and xcompmgr, a private bus, and temporary HOME
and XDG directories; it stops every process it started."""

import contextlib
import html
import os
import select
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import corvel_xlib as _xlib

from . import x11
from .bundle import Bundle, make_bundle
from .errors import HarnessError
from .processes import Process
from .waiting import DEFAULT_TIMEOUT, wait_until

# Variables of the desktop we run in that must not leak into the private session.
_DROPPED_ENV = {
    "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER", "GDK_BACKEND",
    "GDK_SCALE", "GDK_DPI_SCALE", "AT_SPI_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
    "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
}


_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def _read_line_from_fd(fd, timeout, what):
    """Reads one line a child writes to a pipe (Xvfb's display number, the bus address), bounded."""
    data = b""
    deadline = time.monotonic() + timeout
    try:
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError(f"timed out waiting for {what}")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 256)
                if not chunk:
                    raise HarnessError(f"{what}: the process closed the pipe without an answer")
                data += chunk
    finally:
        os.close(fd)
    return data.decode().strip()


class Session:
    """A private desktop for one test: Xvfb on a free display, optionally openbox and xcompmgr, a private
    dbus-daemon with no service directories (or no bus at all), and temporary HOME and XDG directories.

    window_manager: start openbox (needed for state changes after mapping, focus, stacking).
    private_bus: True for a private dbus-daemon, False for DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent.
    compositor: start xcompmgr (transparency shows only under one).
    screen: (width, height, depth) of the virtual screen.
    env: extra variables for every process started in the session (e.g. {"GDK_SCALE": "2"}).
    Set CORVEL_E2E_KEEP=1 to keep the temporary directory (logs, screenshots) after the session.
    """

    def __init__(self, window_manager=False, private_bus=True, compositor=False, screen=(1280, 800, 24),
                 env=None):
        self.window_manager = window_manager
        self.private_bus = private_bus
        self.compositor = compositor
        self.screen = screen
        self.extra_env = dict(env or {})
        self.tmp = None
        self.display = None
        self.bus_address = None
        self.env = {}
        self.processes = []

    # ---- set-up and clean-up ----
    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="corvel-e2e-"))
        self.logs = self.tmp / "logs"
        self.home = self.tmp / "home"
        self.data_home = self.tmp / "data"
        self.config_home = self.tmp / "config"
        self.cache_home = self.tmp / "cache"
        self.runtime_dir = self.tmp / "runtime"
        for d in (self.logs, self.home, self.data_home, self.config_home, self.cache_home, self.runtime_dir):
            d.mkdir(mode=0o700)
        base = {k: v for k, v in os.environ.items() if k not in _DROPPED_ENV}
        base.update({
            "HOME": str(self.home), "XDG_DATA_HOME": str(self.data_home),
            "XDG_CONFIG_HOME": str(self.config_home), "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir), "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
        })
        self.env = base
        self._start_xvfb()
        if self.private_bus:
            self._start_bus()
        if self.window_manager:
            self._start_window_manager()
        if self.compositor:
            self.spawn(["xcompmgr"], name="xcompmgr", stdin=subprocess.DEVNULL)
        self.env.update(self.extra_env)

    def _start_xvfb(self):
        if not shutil.which("Xvfb"):
            raise HarnessError("Xvfb is not installed (scripts/deps installs it)")
        read_fd, write_fd = os.pipe()
        width, height, depth = self.screen
        argv = ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x{depth}",
                "-nolisten", "tcp", "-noreset"]
        try:
            xvfb = Process(argv, self.env, self.logs, name="Xvfb", stdin=subprocess.DEVNULL,
                           pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        self.processes.append(xvfb)
        number = _read_line_from_fd(read_fd, 30, "Xvfb's display number")
        self.display = f":{number}"
        self.env["DISPLAY"] = self.display

    def _start_bus(self):
        config = self.tmp / "bus.conf"
        socket_path = self.tmp / "bus"
        config.write_text(_BUS_CONFIG.format(socket=html.escape(str(socket_path))))
        read_fd, write_fd = os.pipe()
        argv = ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                f"--print-address={write_fd}"]
        try:
            bus = Process(argv, self.env, self.logs, name="dbus-daemon", stdin=subprocess.DEVNULL,
                          pass_fds=(write_fd,))
        finally:
            os.close(write_fd)
        self.processes.append(bus)
        self.bus_address = _read_line_from_fd(read_fd, 30, "the private bus address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def _start_window_manager(self):
        self.spawn(["openbox", "--sm-disable"], name="openbox", stdin=subprocess.DEVNULL)

        def wm_running():
            value = x11.window_property(self.display, "root", "_NET_SUPPORTING_WM_CHECK")
            return value is not None and "window id" in value

        wait_until(wm_running, 30, interval=0.1, what="openbox to manage the screen")
        # Claiming the screen comes before openbox's event loop runs: a client mapped in between would stay
        # unmapped (see corvel_xlib), so the session is ready only once openbox has framed a probe window.
        if not _xlib.wait_until_window_manager_takes_windows(self.display, 30):
            raise HarnessError("openbox did not frame a probe window within 30 s")

    def close(self):
        """Stops every process of the session (reverse order, by pid) and removes its temporary directory."""
        for process in reversed(self.processes):
            with contextlib.suppress(Exception):
                process.stop(timeout=10)
        self.processes = []
        if self.tmp is not None and os.environ.get("CORVEL_E2E_KEEP") != "1":
            shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- processes ----
    def spawn(self, argv, env=None, name=None, cwd=None, stdin=subprocess.PIPE, stderr=None):
        """Starts a process in the session's environment (plus env), tracked for clean-up."""
        full_env = dict(self.env)
        full_env.update(env or {})
        process = Process(argv, full_env, self.logs, name=name, cwd=cwd, stdin=stdin, stderr=stderr)
        self.processes.append(process)
        return process

    def make_bundle(self, backend_script=None, config=None, tts_script=None, source=None):
        """make_bundle() into a fresh directory under the session's temporary directory."""
        dest = Path(tempfile.mkdtemp(prefix="bundle-", dir=self.tmp))
        return make_bundle(backend_script, dest=dest, config=config, tts_script=tts_script, source=source)

    def start_corvel(self, bundle, args=(), env=None, cwd=None, stderr=None):
        """Starts the bundle's shell with args; stdout/stderr go to files (stderr to `stderr` when given).
        Returns its Process; on close the session also ends any descendant (the backend) the shell leaves
        behind."""
        program = bundle.program if isinstance(bundle, Bundle) else Path(bundle)
        process = self.spawn([program, *args], env=env, name="corvel", cwd=cwd or self.home, stderr=stderr)
        return process

    # ---- X helpers bound to this display ----
    def find_windows(self, name=None, class_name=None, pid=None, only_visible=False):
        return x11.find_windows(self.display, name, class_name, pid, only_visible)

    def wait_for_window(self, name=None, class_name=None, pid=None, only_visible=False,
                        timeout=DEFAULT_TIMEOUT):
        return x11.wait_for_window(self.display, name, class_name, pid, only_visible, timeout)

    def window_geometry(self, wid):
        return x11.window_geometry(self.display, wid)

    def map_state(self, wid):
        return x11.map_state(self.display, wid)

    def window_property(self, wid, prop):
        return x11.window_property(self.display, wid, prop)

    def net_wm_state(self, wid):
        return x11.net_wm_state(self.display, wid)

    def motif_hints(self, wid):
        return x11.motif_hints(self.display, wid)

    def has_decorations(self, wid):
        return x11.has_decorations(self.display, wid)

    def net_wm_desktop(self, wid):
        return x11.net_wm_desktop(self.display, wid)

    def wm_class(self, wid):
        return x11.wm_class(self.display, wid)

    def window_name(self, wid):
        return x11.window_name(self.display, wid)

    def screenshot(self, path=None, window="root"):
        path = path or self.logs / f"shot-{time.monotonic_ns()}.png"
        return x11.screenshot(self.display, path, window)

    def pixel_color(self, x, y, window="root"):
        return x11.pixel_color(self.display, x, y, window)

    def key(self, *keys):
        x11.key(self.display, *keys)

    def keydown(self, key_name):
        x11.keydown(self.display, key_name)

    def keyup(self, key_name):
        x11.keyup(self.display, key_name)

    def focus_window(self, wid):
        x11.focus_window(self.display, wid)

    def click(self, x, y, button=1):
        x11.click(self.display, x, y, button)

    def close_window(self, wid):
        x11.close_window(self.display, wid)

    def input_shape(self, wid):
        return x11.input_shape(self.display, wid)

    def xrun(self, argv, timeout=20, check=True):
        return x11.xrun(self.display, argv, timeout, check)
