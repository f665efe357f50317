"""Pages for the click-through tests: the probe page of the shell tests, plus reports of mouse presses in
every window, of "corvel:voice-mascot-hover" in the mascot, and a way to run a script in the mascot page."""

import json

import corvel_e2e
import shell_e2e

PRESS_SCRIPT = """<style>html, body { margin: 0; width: 100%; height: 100%; }</style><script>
document.addEventListener('mousedown', function (e) {
  var label = window.__QUELT_INTERNALS__.metadata.currentWindow.label;
  report('press', {label: label, x: e.clientX, y: e.clientY});
});
</script>"""


def mascot_script(reports):
    base = json.dumps(reports.url)
    return """<script>
(function () {
  var q = window.__QUELT_INTERNALS__;
  q.listen('corvel:voice-mascot-hover', function (e) {
    report('hover', {payload: e.payload, at: Date.now()});
  }).then(function () { report('hover-listening', true); });
  var seen = 0;
  setInterval(function () {
    fetch(""" + base + """ + '/eval', {cache: 'no-store'}).then(function (r) {
      return r.ok ? r.json() : null;
    }).then(function (c) {
      if (!c || c.id <= seen) return;
      seen = c.id;
      Promise.resolve().then(function () { return (0, eval)(c.code); }).then(function (v) {
        report('eval', {id: c.id, ok: true, value: v === undefined ? null : v});
      }, function (e) { report('eval', {id: c.id, ok: false, value: e}); });
    }).catch(function () {});
  }, 100);
})();
</script>"""


def routes(reports):
    return {
        "": shell_e2e.probe_page(reports, PRESS_SCRIPT),
        "mascot": shell_e2e.probe_page(reports, PRESS_SCRIPT + mascot_script(reports)),
        "assistant": shell_e2e.probe_page(reports),
    }


class MascotScript:
    """Runs a script in the mascot page; its value (a promise's too) comes back as (ok, value)."""

    def __init__(self, reports):
        self.reports = reports
        self.next_id = 0

    def run(self, code, timeout=60):
        self.next_id += 1
        ident = self.next_id
        self.reports.serve("/eval", json.dumps({"id": ident, "code": code}), "application/json")
        try:
            result = self.reports.wait_for("eval", timeout, predicate=lambda r: r.get("id") == ident)
        finally:
            self.reports.serve("/eval", "null", "application/json")
        return result["ok"], result["value"]


def start(session, reports, env):
    record = session.tmp / "backend.jsonl"
    bundle = session.make_bundle(config={"routes": routes(reports), "record": str(record)})
    corvel = session.start_corvel(bundle, env=env)
    shell_e2e.wait_for_label(reports, "load", "main")
    shell_e2e.wait_for_label(reports, "load", "mascot")
    reports.wait_for("hover-listening", shell_e2e.START_TIMEOUT)
    return corvel


def mascot_window(session, corvel, size=(128, 150)):
    """The mapped mascot: the shell's visible window of the mascot's size."""
    def find():
        for wid in session.find_windows(pid=corvel.pid, only_visible=True):
            geometry = session.window_geometry(wid)
            if (geometry.width, geometry.height) == size:
                return wid
        return None
    return corvel_e2e.wait_until(find, 30, what=f"a visible {size[0]}x{size[1]} window of the shell")
