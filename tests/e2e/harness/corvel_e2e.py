"""End-to-end harness: runs the built shell under a private X server with a scripted backend.

Standard library only. Typical use:

    with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
        bundle = session.make_bundle(config={"routes": {"": page_html}})
        corvel = session.start_corvel(bundle)
        corvel.wait_for_stderr(r"\\[sidecar\\] ready")
        wid = session.wait_for_window(name="Corvel")

Every process is started from the calling thread with the parent-death signal set to SIGTERM, and stopped by
pid when the session closes, also after a failure. Start processes from the thread that owns the session
(the signal follows the thread that forked, not the process).
"""

import contextlib
import dataclasses
import html
import http.server
import json
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

import corvel_xlib as _xlib

HARNESS_DIR = Path(__file__).resolve().parent
REPO_DIR = HARNESS_DIR.parents[2]
SCRIPTED_BACKEND = HARNESS_DIR / "scripted_backend.py"

# Variables of the desktop we run in that must not leak into the private session.
_DROPPED_ENV = {
    "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER", "GDK_BACKEND",
    "GDK_SCALE", "GDK_DPI_SCALE", "AT_SPI_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
    "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
}

DEFAULT_TIMEOUT = 30.0


def _image_tool(name):
    # Debian's ImageMagick, not whatever wrapper may come first on PATH: pixel values must be the image's.
    path = Path("/usr/bin") / name
    return str(path) if path.exists() else name


class HarnessError(Exception):
    """The harness could not set something up (a missing tool, build or file)."""


def build_dir():
    """The CMake build directory under test: $CORVEL_BUILD_DIR, else <repo>/build."""
    return Path(os.environ.get("CORVEL_BUILD_DIR") or REPO_DIR / "build")


def bundle_dir():
    return build_dir() / "bundle"


def demo_backend_path():
    """The demo backend as built (not the bundle's copy, which may be a real backend)."""
    built = build_dir() / "tools/demo-backend/corvel-demo-backend"
    return Path(os.environ.get("CORVEL_DEMO_BACKEND") or built)


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Polls predicate until it returns something truthy, which is returned; TimeoutError after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def _with_parent_death_signal(argv):
    # A test runner killed on timeout must not leave X servers and buses behind.
    if shutil.which("setpriv"):
        return ["setpriv", "--pdeathsig", "TERM", "--", *argv]
    return list(argv)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _process_start_time(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return fields[19]
    except (OSError, IndexError):
        return None


def descendant_pids(pid):
    """Every live descendant of pid (children first), from /proc."""
    found = []
    pending = [pid]
    while pending:
        parent = pending.pop()
        for task in Path(f"/proc/{parent}/task").glob("*"):
            try:
                children = (task / "children").read_text().split()
            except OSError:
                continue
            for child in map(int, children):
                if child not in found:
                    found.append(child)
                    pending.append(child)
    return found


class Process:
    """A child process with standard output and error captured to files in log_dir (standard error goes to
    `stderr` instead when one is given: a descriptor or file object, e.g. a pipe nobody reads)."""

    def __init__(self, argv, env, log_dir, name=None, cwd=None, stdin=subprocess.PIPE, pass_fds=(),
                 stderr=None):
        self.argv = [str(a) for a in argv]
        self.name = name or Path(self.argv[0]).name
        log_dir = Path(log_dir)
        log_dir.mkdir(parents=True, exist_ok=True)
        stem = f"{self.name}-{time.monotonic_ns()}"
        self.stdout_path = log_dir / f"{stem}.stdout"
        self.stderr_path = log_dir / f"{stem}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(
                _with_parent_death_signal(self.argv), env=env, cwd=cwd, stdin=stdin, stdout=out,
                stderr=err if stderr is None else stderr,
                start_new_session=True, pass_fds=tuple(pass_fds))
        self.pid = self.popen.pid
        self._start_time = _process_start_time(self.pid)
        self._known_descendants = {}

    # ---- output ----
    def stdout_bytes(self):
        return self.stdout_path.read_bytes()

    def stderr_bytes(self):
        return self.stderr_path.read_bytes()

    def stdout_text(self):
        return self.stdout_bytes().decode("utf-8", "replace")

    def stderr_text(self):
        return self.stderr_bytes().decode("utf-8", "replace")

    def stdout_lines(self):
        return self.stdout_text().splitlines()

    def stderr_lines(self):
        return self.stderr_text().splitlines()

    def _wait_for(self, read, stream, regex, timeout):
        pattern = re.compile(regex, re.MULTILINE)

        def found():
            self.remember_descendants()
            match = pattern.search(read())
            if match is None and self.popen.poll() is not None:
                match = pattern.search(read())
                if match is None:
                    raise AssertionError(
                        f"{self.name} ended with status {self.popen.returncode} before {stream} matched "
                        f"{regex!r}\n--- stdout ---\n{self.stdout_text()}"
                        f"\n--- stderr ---\n{self.stderr_text()}")
            return match

        try:
            return wait_until(found, timeout, what=f"{self.name} {stream} to match {regex!r}")
        except TimeoutError as error:
            raise TimeoutError(f"{error}\n--- {stream} so far ---\n{read()}") from None

    def wait_for_stderr(self, regex, timeout=DEFAULT_TIMEOUT):
        """The first match of regex (multi-line mode) in standard error; fails early if the process ends."""
        return self._wait_for(self.stderr_text, "stderr", regex, timeout)

    def wait_for_stdout(self, regex, timeout=DEFAULT_TIMEOUT):
        return self._wait_for(self.stdout_text, "stdout", regex, timeout)

    # ---- input ----
    def write_stdin(self, text):
        data = text.encode() if isinstance(text, str) else text
        self.popen.stdin.write(data)
        self.popen.stdin.flush()

    def close_stdin(self):
        if self.popen.stdin and not self.popen.stdin.closed:
            with contextlib.suppress(OSError):
                self.popen.stdin.close()

    # ---- life ----
    @property
    def returncode(self):
        return self.popen.poll()

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """The exit status; TimeoutError when still running after timeout s."""
        self.remember_descendants()
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} (pid {self.pid}) still running after {timeout} s") from None

    def send_signal(self, sig):
        if self.popen.poll() is None:
            self.popen.send_signal(sig)

    def remember_descendants(self):
        """Notes the live descendants (a shell's backend, say) so that stop() can end any it leaves behind."""
        if self.popen.poll() is None:
            for pid in descendant_pids(self.pid):
                self._known_descendants.setdefault(pid, _process_start_time(pid))

    def stop(self, timeout=10.0, sig=signal.SIGTERM):
        """Sends sig, waits up to timeout s, then SIGKILL; then ends the descendants it left behind.
        Returns the exit status."""
        self.remember_descendants()
        self.close_stdin()
        if self.popen.poll() is None:
            self.popen.send_signal(sig)
            try:
                self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(10)
        for pid, started in self._known_descendants.items():
            # The same pid with another start time is somebody else's process by now.
            if started is not None and _process_start_time(pid) == started:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
        return self.popen.returncode


@dataclasses.dataclass
class Bundle:
    dir: Path
    program: Path
    backend: Path
    config_path: Path

    def write_config(self, config):
        """(Re)writes the scripted backend's configuration file beside it."""
        self.config_path.write_text(json.dumps(config, indent=1))


def make_bundle(backend_script=None, dest=None, config=None, tts_script=None, source=None):
    """Copies the built bundle (corvel, webext/, resources/, and corvel-tts when present) into dest (a new
    temporary directory when None) and puts backend_script (default: the scripted backend template; a
    script with a #! line or a compiled program) beside it as an executable corvel-backend. config, when
    given, is written as corvel-backend.json, which the template reads. tts_script, when given, becomes
    corvel-tts. Returns a Bundle."""
    source = Path(source) if source else bundle_dir()
    program = source / "corvel"
    if not program.is_file():
        raise HarnessError(f"no built shell at {program}: build the project first (scripts/build)")
    dest = Path(dest) if dest else Path(tempfile.mkdtemp(prefix="corvel-bundle-"))
    dest.mkdir(parents=True, exist_ok=True)
    shutil.copy2(program, dest / "corvel")
    for sub in ("webext", "resources"):
        if (source / sub).is_dir():
            shutil.copytree(source / sub, dest / sub, symlinks=True, dirs_exist_ok=True)
    if tts_script is not None:
        _install_executable(Path(tts_script), dest / "corvel-tts")
    elif (source / "corvel-tts").is_file():
        shutil.copy2(source / "corvel-tts", dest / "corvel-tts")
    backend = dest / "corvel-backend"
    _install_executable(Path(backend_script) if backend_script else SCRIPTED_BACKEND, backend)
    bundle = Bundle(dest, dest / "corvel", backend, dest / "corvel-backend.json")
    if config is not None:
        bundle.write_config(config)
    return bundle


def _install_executable(script, target):
    data = script.read_bytes()
    if not data.startswith((b"#!", b"\x7fELF")):
        raise HarnessError(f"{script} has no #! line; the shell executes corvel-backend directly")
    target.write_bytes(data)
    target.chmod(0o755)


def read_record(path):
    """The events a scripted backend recorded (one JSON object a line); [] while the file does not exist."""
    path = Path(path)
    if not path.exists():
        return []
    events = []
    for line in path.read_text().splitlines():
        with contextlib.suppress(json.JSONDecodeError):
            events.append(json.loads(line))
    return events


def record_events(path, kind):
    """The recorded events of one kind ("start", "signal", "stdin", ...), in the order they were recorded."""
    return [e for e in read_record(path) if e["event"] == kind]


def record_signals(path):
    """The names of the signals the backend recorded receiving, in order."""
    return [e["signal"] for e in record_events(path, "signal")]


def wait_for_record(path, predicate, timeout=DEFAULT_TIMEOUT, what="a recorded event"):
    """The first recorded event for which predicate(event) is true."""
    def find():
        return next((e for e in read_record(path) if predicate(e)), None)
    return wait_until(find, timeout, what=what)


# ---------------------------------------------------------------------------------------------------------
# X helpers. Each takes the display (":N"); Session has the same methods with its own display bound.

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


def image_pixel(path, x, y):
    """(r, g, b) 0..255 of one pixel of an image file."""
    argv = [_image_tool("convert"), str(path), "-crop", f"1x1+{x}+{y}", "+repage", "-depth", "8", "txt:-"]
    out = subprocess.run(argv, capture_output=True, text=True, timeout=30, check=True).stdout
    number = r"\s*(\d+(?:\.\d+)?)\s*"
    match = re.search(rf"\({number},{number},{number}", out.split("\n", 1)[-1])
    if not match:
        raise HarnessError(f"cannot read pixel {x},{y} of {path}: {out!r}")
    return tuple(round(float(v)) for v in match.groups())


def pixel_color(display, x, y, window="root"):
    """(r, g, b) of the screen (or of a window, in its own coordinates) at x, y."""
    with tempfile.TemporaryDirectory(prefix="corvel-shot-") as tmp:
        return image_pixel(screenshot(display, Path(tmp) / "shot.png", window), x, y)


def is_uniform(path):
    """True when every pixel of the image has the same colour."""
    argv = [_image_tool("identify"), "-format", "%k", str(path)]
    out = subprocess.run(argv, capture_output=True, text=True, timeout=60, check=True).stdout
    return out.strip() == "1"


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


# ---------------------------------------------------------------------------------------------------------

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
            value = window_property(self.display, "root", "_NET_SUPPORTING_WM_CHECK")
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
        return find_windows(self.display, name, class_name, pid, only_visible)

    def wait_for_window(self, name=None, class_name=None, pid=None, only_visible=False,
                        timeout=DEFAULT_TIMEOUT):
        return wait_for_window(self.display, name, class_name, pid, only_visible, timeout)

    def window_geometry(self, wid):
        return window_geometry(self.display, wid)

    def map_state(self, wid):
        return map_state(self.display, wid)

    def window_property(self, wid, prop):
        return window_property(self.display, wid, prop)

    def net_wm_state(self, wid):
        return net_wm_state(self.display, wid)

    def motif_hints(self, wid):
        return motif_hints(self.display, wid)

    def has_decorations(self, wid):
        return has_decorations(self.display, wid)

    def net_wm_desktop(self, wid):
        return net_wm_desktop(self.display, wid)

    def wm_class(self, wid):
        return wm_class(self.display, wid)

    def window_name(self, wid):
        return window_name(self.display, wid)

    def screenshot(self, path=None, window="root"):
        path = path or self.logs / f"shot-{time.monotonic_ns()}.png"
        return screenshot(self.display, path, window)

    def pixel_color(self, x, y, window="root"):
        return pixel_color(self.display, x, y, window)

    def key(self, *keys):
        key(self.display, *keys)

    def keydown(self, key_name):
        keydown(self.display, key_name)

    def keyup(self, key_name):
        keyup(self.display, key_name)

    def focus_window(self, wid):
        focus_window(self.display, wid)

    def click(self, x, y, button=1):
        click(self.display, x, y, button)

    def close_window(self, wid):
        close_window(self.display, wid)

    def input_shape(self, wid):
        return input_shape(self.display, wid)

    def xrun(self, argv, timeout=20, check=True):
        return xrun(self.display, argv, timeout, check)


# ---------------------------------------------------------------------------------------------------------

class _QuietHTTPServer(http.server.ThreadingHTTPServer):
    # A page that goes away mid-request (its window closed) is normal here, not worth a traceback.
    def handle_error(self, request, client_address):
        pass


class ReportServer:
    """A small HTTP server on 127.0.0.1 that pages POST results to.

    Pages call POST {url}/report/<name> with any body (JSON is decoded, other text kept as text). Answers
    carry permissive CORS headers, so pages of any origin can report. GET {url}/<path> serves what serve()
    registered. Use report_script() in a page for a ready-made window.report(name, value).
    """

    def __init__(self):
        self._lock = threading.Condition()
        self._reports = []  # (name, value) in arrival order
        self._files = {}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
                self.send_header("Access-Control-Allow-Headers", "*")

            def _reply(self, status, body=b"", content_type="text/plain"):
                self.send_response(status)
                self._cors()
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_OPTIONS(self):
                self._reply(204)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                path = urllib.parse.urlsplit(self.path).path
                if not path.startswith("/report/"):
                    self._reply(404)
                    return
                server._add(urllib.parse.unquote(path[len("/report/"):]), body)
                self._reply(204)

            def do_GET(self):
                split = urllib.parse.urlsplit(self.path)
                if split.path.startswith("/report/"):
                    value = urllib.parse.parse_qs(split.query).get("value", [""])[0]
                    server._add(urllib.parse.unquote(split.path[len("/report/"):]), value.encode())
                    self._reply(204)
                    return
                with server._lock:
                    entry = server._files.get(split.path)
                if entry is None:
                    self._reply(404)
                else:
                    self._reply(200, entry[0], entry[1])

        self.httpd = _QuietHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self.httpd.serve_forever, name="report-server", daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def _add(self, name, body):
        text = body.decode("utf-8", "replace")
        try:
            value = json.loads(text)
        except json.JSONDecodeError:
            value = text
        with self._lock:
            self._reports.append((name, value))
            self._lock.notify_all()

    def serve(self, path, body, content_type="text/html; charset=utf-8"):
        """Serves body at GET path (e.g. a page for a window to navigate to)."""
        data = body.encode() if isinstance(body, str) else body
        with self._lock:
            self._files[path] = (data, content_type)

    def report_url(self, name):
        return f"{self.url}/report/{urllib.parse.quote(name)}"

    def reports(self, name=None):
        """Every value reported (under name, when given), oldest first."""
        with self._lock:
            return [v for n, v in self._reports if name is None or n == name]

    def wait_for(self, name, timeout=DEFAULT_TIMEOUT, count=1, predicate=None):
        """The count-th value reported under name that satisfies predicate (any, when None)."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                values = [v for n, v in self._reports if n == name and (predicate is None or predicate(v))]
                if len(values) >= count:
                    return values[count - 1]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no report {name!r} (#{count}) within {timeout} s; "
                                       f"got {self._reports!r}")
                self._lock.wait(left)

    def report_script(self):
        """A <script> element defining window.report(name, value) -> Promise, and sending uncaught errors
        and unhandled rejections as the report "page-error"."""
        base = json.dumps(self.url)
        return ("<script>(function(){var base=" + base + ";"
                "window.report=function(name,value){return fetch(base+'/report/'+encodeURIComponent(name),"
                "{method:'POST',mode:'cors',headers:{'Content-Type':'text/plain'},"
                "body:JSON.stringify(value===undefined?null:value)});};"
                "window.addEventListener('error',function(e){"
                "window.report('page-error',String(e.message));});"
                "window.addEventListener('unhandledrejection',function(e){"
                "window.report('page-error','unhandled rejection: '+JSON.stringify(e.reason));});"
                "})();</script>")


def routes_document(routes):
    """One HTML document for "/" that picks its markup by location.hash during parsing: "#/mascot" takes
    routes["mascot"], no or an unknown hash takes routes[""] (the main window). The chosen markup is
    written into the parser with document.write, so it is the page itself: same window object, scripts run
    in order, and there is exactly one page load."""
    data = json.dumps(routes).replace("<", "\\u003c")
    return ('<!doctype html><meta charset="utf-8"><script>(function(){var r=' + data + ';'
            'var k=location.hash.replace(/^#\\/?/,"");'
            'document.write(Object.prototype.hasOwnProperty.call(r,k)?r[k]:(r[""]||""));})();</script>')
