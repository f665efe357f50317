"""What the shell's end-to-end tests share: probe pages, talking to the scripted backend, and reading the
backend's process from /proc."""

import contextlib
import json
import os
import re
import subprocess
import urllib.request
from pathlib import Path

import corvel_e2e

VERSION = "0.1.23"

AGENT_VARIABLES = [
    "TORVA_AGENT_PORT", "TORVA_AGENT_WATCH_STDIN", "TORVA_AGENT_STORE_URL", "TORVA_AGENT_VOICE_URL",
    "TORVA_AGENT_TTS_BIN", "TORVA_AGENT_TTS_MODEL_URL", "TORVA_AGENT_DATA_DIR", "TORVA_AGENT_APP_VERSION",
    "TORVA_AGENT_FRONTEND_DIR", "TORVA_AGENT_RUNTIME_DEPS_DIR",
]

# Generous: WebKit's first web process under a loaded CI machine takes a while.
START_TIMEOUT = 60


def probe_page(reports, extra=""):
    """A page for any of the three windows. It reports "load" ({label, href, at}) once the document has
    loaded, listens for "corvel:voice-activate" and reports each as "activate" ({label, payload, at}),
    reports "windows" with the labels the framework lists, and runs the commands PageRemote hands it."""
    base = json.dumps(reports.url)
    return reports.report_script() + """<script>
(function () {
  var q = window.__QUELT_INTERNALS__;
  var label = q ? q.metadata.currentWindow.label : null;
  var seen = 0;
  setInterval(function () {
    fetch(""" + base + """ + '/cmd/' + label, {cache: 'no-store'}).then(function (r) {
      return r.ok ? r.json() : null;
    }).then(function (c) {
      if (!c || c.id <= seen) return;
      seen = c.id;
      q.invoke(c.cmd, c.args || {}).then(function (v) {
        report('result', {label: label, id: c.id, ok: true, value: v});
      }, function (e) { report('result', {label: label, id: c.id, ok: false, value: e}); });
    }).catch(function () {});
  }, 100);
  q.listen('corvel:voice-activate', function (e) {
    report('activate', {label: label, payload: e.payload, at: Date.now()});
  }).then(function () {
    report('listening', label);
  }, function (e) { report('listen-error', {label: label, error: e}); });
  window.addEventListener('load', function () {
    report('load', {label: label, href: location.href, at: Date.now()});
    q.invoke('plugin:window|get_all_windows').then(function (w) {
      report('windows', {label: label, windows: w});
    }, function (e) { report('windows-error', {label: label, error: e}); });
  });
})();
</script>""" + extra


def probe_routes(reports, extra=""):
    page = probe_page(reports, extra)
    return {"": page, "mascot": page, "assistant": page}


def probe_bundle(session, reports, **config):
    """A bundle whose every route is the probe page and whose scripted backend records what it sees in the
    session; returns (bundle, record path). config adds to the backend's settings ("steps", "files", ...)."""
    record = session.tmp / "backend.jsonl"
    bundle = session.make_bundle(config={"routes": probe_routes(reports), "record": str(record), **config})
    return bundle, record


class PageRemote:
    """Runs page commands in a probe page: the page polls the report server for its next command and
    reports the outcome. A command is served until its result arrives, then withdrawn, so a page that
    loads again does not repeat it."""

    def __init__(self, reports):
        self.reports = reports
        self.next_id = 0

    def invoke(self, label, cmd, args=None, timeout=30):
        """The command's result; AssertionError with the page's error when it is refused or fails."""
        self.next_id += 1
        ident = self.next_id
        path = f"/cmd/{label}"
        command = json.dumps({"id": ident, "cmd": cmd, "args": args or {}})
        self.reports.serve(path, command, "application/json")
        try:
            result = self.reports.wait_for(
                "result", timeout, predicate=lambda r: r.get("id") == ident and r.get("label") == label)
        finally:
            self.reports.serve(path, "null", "application/json")
        if not result["ok"]:
            raise AssertionError(f"{cmd} in {label} failed: {result['value']!r}")
        return result["value"]


def backend_port(record, timeout=START_TIMEOUT):
    """The port the scripted backend serves on, from its record."""
    return corvel_e2e.wait_for_record(record, lambda e: e["event"] == "listening", timeout)["port"]


def backend_start(record, timeout=START_TIMEOUT):
    return corvel_e2e.wait_for_record(record, lambda e: e["event"] == "start", timeout)


def _post(port, path, text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method="POST",
                                     headers={"Content-Type": "text/plain"})
    with urllib.request.urlopen(request, timeout=10) as response:
        response.read()


def backend_stdout(port, line):
    """Makes the scripted backend print one line on its standard output (the shell reads it)."""
    _post(port, "/stdout", line)


def stdin_lines(record):
    return [e["line"] for e in corvel_e2e.record_events(record, "stdin")]


def wait_for_stdin_lines(record, count, timeout=30):
    """The backend's first `count` lines from the shell, once that many have arrived."""
    return corvel_e2e.wait_until(lambda: (lines := stdin_lines(record)) and len(lines) >= count and lines,
                                 timeout, what=f"{count} line(s) from the shell on the backend's stdin")


def environ_names(pid):
    """The variable names of a running process, in the order of its environment block."""
    raw = Path(f"/proc/{pid}/environ").read_bytes()
    return [entry.split(b"=", 1)[0].decode("utf-8", "replace") for entry in raw.split(b"\0") if entry]


def pid_alive(pid):
    """False once the process has gone or is a zombie."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"


def live_group_members(pgid):
    """The pids of the process group `pgid` that are alive (not zombies)."""
    members = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == pgid and fields[0] != "Z":
            members.append(int(entry.name))
    return members


def labelled(reports, name, label):
    return [r for r in reports.reports(name) if isinstance(r, dict) and r.get("label") == label]


def wait_for_label(reports, name, label, timeout=START_TIMEOUT, count=1):
    return reports.wait_for(name, timeout, count=count,
                            predicate=lambda r: isinstance(r, dict) and r.get("label") == label)


def main_window(session, timeout=START_TIMEOUT):
    """The mapped X window titled "Corvel". Each session has its own display, so it is the shell's "main"
    unless a test has shown an overlay (they carry the same title). GTK's unmapped leader window carries the
    title too, hence only visible ones."""
    return session.wait_for_window(name="^Corvel$", only_visible=True, timeout=timeout)


def normal_hints(session, wid):
    return session.window_property(wid, "WM_NORMAL_HINTS") or ""


def read_ppm(path):
    """(width, height, bytes of RGB) of an image, through ImageMagick's binary PPM."""
    data = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], capture_output=True, check=True,
                          timeout=60).stdout
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not match:
        raise AssertionError(f"unexpected image header {data[:32]!r}")
    width, height = int(match.group(1)), int(match.group(2))
    return width, height, data[match.end():]


@contextlib.contextmanager
def fake_inhibitor(session, mode="logind"):
    """The power-assertion tests' stand-in inhibitor on the session's private bus; yields its Process once
    it owns its name. With "logind" point DBUS_SYSTEM_BUS_ADDRESS at session.bus_address."""
    program = os.environ.get("CORVEL_FAKE_INHIBITOR") or (
        corvel_e2e.build_dir() / "tests/e2e/power_assertion/fake_inhibitor")
    process = session.spawn([program, session.bus_address, mode], name="fake-inhibitor")
    process.wait_for_stdout(r"^ready$", 30)
    try:
        yield process
    finally:
        process.stop(5)
