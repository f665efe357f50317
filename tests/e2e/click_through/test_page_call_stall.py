"""No page can stall the others through its calls' arguments: while the mascot's page sends the largest
calls it can (a million hit rectangles, a call over the argument limit, one just under it) and the main
page sends a 10 MB accelerator, the main page's pings of a cheap command keep being answered, and the
shell's memory stays bounded. A liveness check with a generous bound, not a benchmark."""

import json
import time
import unittest

import corvel_e2e
import shell_e2e
from click_pages import MascotScript, PRESS_SCRIPT, mascot_script

LIMIT = 16 * 1024 * 1024
PING_BOUND_MS = 1000
MEMORY_BOUND_KIB = 400 * 1024  # the shell once grew by 1.5 GB on the million rectangles

# The main page pings "voice_platform" one call after another from load on, and reports each second the
# count and the slowest answer; it also runs scripts handed to it under /eval-main.
PING_SCRIPT = """<script>
(function () {
  var q = window.__QUELT_INTERNALS__;
  var count = 0, slowest = 0, since = performance.now();
  function ping() {
    var start = performance.now();
    q.invoke('voice_platform').then(function () {
      count++;
      slowest = Math.max(slowest, performance.now() - start);
      setTimeout(ping, 5);
    }, function (e) { report('ping-error', e); });
  }
  setInterval(function () {
    report('pings', {count: count, slowest: slowest, at: Date.now()});
    count = 0; slowest = 0;
  }, 1000);
  window.addEventListener('load', ping);
  var seen = 0;
  setInterval(function () {
    fetch(%s + '/eval-main', {cache: 'no-store'}).then(function (r) { return r.ok ? r.json() : null; })
      .then(function (c) {
        if (!c || c.id <= seen) return;
        seen = c.id;
        Promise.resolve().then(function () { return (0, eval)(c.code); }).then(function (v) {
          report('eval-main', {id: c.id, ok: true, value: v === undefined ? null : v});
        }, function (e) { report('eval-main', {id: c.id, ok: false, value: e}); });
      }).catch(function () {});
  }, 100);
})();
</script>"""

# A call made in a page; resolves with [ok, value].
CALL = "window.__QUELT_INTERNALS__.invoke(%s, %s).then(v => [true, v], e => [false, e])"


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status", encoding="utf-8"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError("no VmRSS")


class PageCallStallTest(unittest.TestCase):
    def test_a_page_with_huge_arguments_stalls_no_other(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            routes = {
                "": shell_e2e.probe_page(reports, PING_SCRIPT % json.dumps(reports.url)),
                "mascot": shell_e2e.probe_page(reports, PRESS_SCRIPT + mascot_script(reports)),
                "assistant": shell_e2e.probe_page(reports),
            }
            bundle = session.make_bundle(config={"routes": routes, "record": str(session.tmp / "b.jsonl")})
            corvel = session.start_corvel(bundle, env={"CORVEL_VOICE_CLICK_THROUGH": "1"})
            reports.wait_for("hover-listening", shell_e2e.START_TIMEOUT)
            reports.wait_for("pings", 30, predicate=lambda r: r["count"] > 0)
            mascot = MascotScript(reports)
            before = rss_kib(corvel.pid)
            began = time.time() * 1000

            calls = [
                ("voice_set_mascot_hit_rects", "{rects: new Array(1000000).fill([0, 0, 1, 1])}",
                 (False, "voice_hit_rects_invalid")),
                ("voice_platform", "{pad: 'x'.repeat(%d)}" % (LIMIT + 1),
                 (False, 'invalid arguments of command "voice_platform": expected at most %d bytes of JSON, '
                         "found %d" % (LIMIT, LIMIT + 11))),
                ("voice_platform", "{pad: 'x'.repeat(%d)}" % (LIMIT - 12), (True, None)),
            ]
            for command, args, (ok, value) in calls:
                for _ in range(3):
                    got_ok, got = mascot.run(CALL % (json.dumps(command), args), timeout=120)
                    self.assertTrue(got_ok, got)
                    self.assertEqual(got[0], ok, (command, str(got)[:200]))
                    if value is not None:
                        self.assertEqual(got[1], value)
            # The 10 MB accelerator, from the one page granted the command, while that page pings too.
            reports.serve("/eval-main", json.dumps({"id": 1, "code": CALL % (
                json.dumps("voice_set_shortcut"), "{accelerator: 'K'.repeat(10000000)}")}), "application/json")
            shortcut = reports.wait_for("eval-main", 120)
            self.assertEqual(shortcut["value"], [False, "voice_shortcut_invalid"])
            time.sleep(2)  # a last report covering the end
            ended = time.time() * 1000
            after = rss_kib(corvel.pid)

            during = [r for r in reports.reports("pings") if began <= r["at"] <= ended + 1500]
            self.assertGreater(len(during), 2)
            self.assertEqual(reports.reports("ping-error"), [])
            for r in during:
                self.assertGreater(r["count"], 0, during)
                self.assertLess(r["slowest"], PING_BOUND_MS, during)
            self.assertLess(after - before, MEMORY_BOUND_KIB, (before, after))


if __name__ == "__main__":
    unittest.main()
