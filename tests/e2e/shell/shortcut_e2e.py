"""What the shortcut and placement tests share: another X client to compete for keys and reserve screen
edges, probe pages that also hear "corvel:voice-cancel" and can run a script, and waiting for a grab to go."""

import ast
import itertools
import json
import sys
import time
from pathlib import Path

import corvel_e2e
import shell_e2e

HERE = Path(__file__).resolve().parent
CONTROL, ALT, SHIFT, LOCK, NUM_LOCK = 4, 8, 1, 2, 16
# Long enough for a stray event (a press that should not have arrived) to reach every page.
SETTLE = 1.0


class XClient:
    """x_client.py in the session: grabs keys as another application would, and maps dock windows."""

    def __init__(self, session):
        self.process = session.spawn([sys.executable, str(HERE / "x_client.py")], name="x-client")
        self.process.wait_for_stdout(r"^ready$", 30)
        self.ids = itertools.count(1)

    def ask(self, *words, timeout=30):
        ident = next(self.ids)
        self.process.write_stdin(f"{ident} {' '.join(str(w) for w in words)}\n")
        return self.process.wait_for_stdout(rf"^{ident} (.*)$", timeout).group(1)

    def can_grab(self, keysym, mask):
        """True when the combination is free (this client gets it and lets it go again)."""
        if self.ask("grab", keysym, mask) != "ok":
            return False
        self.ask("ungrab", keysym, mask)
        return True

    def wait_until_free(self, keysym, mask, timeout=30):
        corvel_e2e.wait_until(lambda: self.can_grab(keysym, mask), timeout, interval=0.2,
                              what=f"{keysym} with mask {mask} to be free again")


def probe_page(reports):
    """shell_e2e's probe page, which also reports each "corvel:voice-cancel" as "cancel" ({label, payload}) and
    runs the script served at /eval/<label> once per id."""
    base = json.dumps(reports.url)
    extra = """<script>
(function () {
  var q = window.__QUELT_INTERNALS__;
  var label = q.metadata.currentWindow.label;
  q.listen('corvel:voice-cancel', function (e) { report('cancel', {label: label, payload: e.payload}); });
  var done = Number(sessionStorage.getItem('eval-done') || 0);
  setInterval(function () {
    fetch(""" + base + """ + '/eval/' + label, {cache: 'no-store'}).then(function (r) {
      return r.ok ? r.json() : null;
    }).then(function (c) {
      if (!c || c.id <= done) return;
      done = c.id;
      sessionStorage.setItem('eval-done', String(done));
      (0, eval)(c.js);
    }).catch(function () {});
  }, 100);
})();
</script>"""
    return shell_e2e.probe_page(reports, extra)


def start(session, reports, **bundle_config):
    """The shell with probe pages in all three windows, once every page listens; returns (process, remote)."""
    page = probe_page(reports)
    record = session.tmp / "backend.jsonl"
    bundle = session.make_bundle(config={"routes": {"": page, "mascot": page, "assistant": page},
                                         "record": str(record), **bundle_config})
    corvel = session.start_corvel(bundle)
    for label in ("main", "mascot", "assistant"):
        reports.wait_for("listening", shell_e2e.START_TIMEOUT, predicate=lambda r, label=label: r == label)
        shell_e2e.wait_for_label(reports, "load", label)
    return corvel, shell_e2e.PageRemote(reports)


_eval_ids = itertools.count(1)


def run_script(reports, label, js):
    reports.serve(f"/eval/{label}", json.dumps({"id": next(_eval_ids), "js": js}), "application/json")


def page_error(remote, label, cmd, args=None):
    """The error a command answers; AssertionError when it succeeds."""
    try:
        value = remote.invoke(label, cmd, args)
    except AssertionError as error:
        text = str(error)
        # PageRemote gives the page's error value in its repr.
        return ast.literal_eval(text[text.index("failed: ") + len("failed: "):])
    raise AssertionError(f"{cmd} {args!r} answered {value!r} instead of failing")


def overlay_window(session, width, height, timeout=30):
    """The visible X window of that size titled "Corvel" (the overlays carry the main window's title)."""
    def find():
        for wid in session.find_windows(name="^Corvel$", only_visible=True):
            geometry = session.window_geometry(wid)
            if (geometry.width, geometry.height) == (width, height):
                return wid
        return None
    return corvel_e2e.wait_until(find, timeout, interval=0.1, what=f"a visible {width}x{height} overlay")


def settle():
    time.sleep(SETTLE)
