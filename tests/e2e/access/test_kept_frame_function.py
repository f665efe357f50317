"""A page of another origin that keeps a child frame's call function while that frame loads an app page or a
loopback page: the kept function speaks only for the document it was made for, so its calls never get the
new document's grants, while the new document's own calls work as its own."""

import json
import time
import unittest

import corvel_e2e
from page_driver import ACL_REFUSAL, NO_ARGS, PageDriver, PageHost

REFUSED_PLATFORM = ACL_REFUSAL.format("voice_platform")
PLATFORM = {"os": "linux", "wayland": False, "mascotSupported": True, "shortcutSupported": True}

# The foreign page's tools: a child frame on its own origin whose invoke it keeps, a navigation of that child,
# and calls through the kept function. Each reports under a name the test gives.
FOREIGN_TOOLS = """<script>
var kept = {};
function answerTo(name) {
  return [function(v){ report(name, {ok: true, value: v === undefined ? null : v}); },
          function(e){ report(name, {ok: false, error: e === undefined ? null : e}); }];
}
function keepChild(name, src) {
  var f = document.createElement('iframe');
  f.id = name;
  f.onload = function() {
    var href = String(f.contentWindow.location.href);
    if (href === 'about:blank') return;
    f.onload = null;
    var api = f.contentWindow.__QUELT_INTERNALS__;
    kept[name] = api && api.invoke;
    report(name + '-kept', {api: typeof kept[name] === 'function', href: href});
  };
  f.src = src;
  (document.body || document.documentElement).appendChild(f);
}
function navigateChild(name, src) {
  var f = document.getElementById(name);
  f.onload = function() {
    f.onload = null;
    var crossOrigin = false;
    try { String(f.contentWindow.location.href); } catch (e) { crossOrigin = true; }
    report(name + '-navigated', {crossOrigin: crossOrigin});
  };
  f.src = src;
}
function callKept(name, reportName, cmd, args) {
  var h = answerTo(reportName);
  try { kept[name](cmd, args).then(h[0], h[1]); }
  catch (e) { report(reportName, {ok: false, error: 'threw: ' + String(e)}); }
}
</script>"""

ADD_FRAME = ("(function(src){ var f = document.createElement('iframe'); f.src = src;"
             " (document.body || document.documentElement).appendChild(f); })(%s);")

# What a kept function tries once its frame shows a page with grants: reading, and switching keep-alive on
# (which would stop closing "main" from ending the application).
KEPT_CALLS = (
    ("voice_platform", NO_ARGS),
    ("plugin:app|version", NO_ARGS),
    ("voice_set_keep_alive", {"enabled": True}),
)

# Long enough for a call the shell answered to come back many times over; an answer that never comes is
# the dropped call this test expects.
SILENCE_SECONDS = 5


def js(value):
    return json.dumps(value).replace("<", "\\u003c")


class KeptFrameFunctionTest(unittest.TestCase):
    def assert_never_succeeded(self, reports, calls):
        """Each (report name, command) either never answers within the silence window or is refused; none
        succeeds."""
        deadline = time.monotonic() + SILENCE_SECONDS
        for name, command in calls:
            try:
                answer = reports.wait_for(name, timeout=max(0.1, deadline - time.monotonic()))
            except TimeoutError:
                continue
            with self.subTest(call=name):
                self.assertEqual(answer, {"ok": False, "error": ACL_REFUSAL.format(command)}, name)

    def test_kept_function_loses_its_frame_on_navigation(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            driver = PageDriver(reports)
            foreign_pages = {"/foreign.html": FOREIGN_TOOLS + driver.page("foreign"),
                             "/child.html": "<p>child</p>"}
            with PageHost("127.0.0.2", foreign_pages) as foreign:
                record = session.tmp / "backend.jsonl"
                routes = {"": driver.page("main"), "mascot": "<p>mascot</p>", "assistant": "<p>assistant</p>"}
                bundle = session.make_bundle(config={"routes": routes,
                                                     "files": {"/loopback.html": driver.page("loopback")},
                                                     "record": str(record)})
                corvel = session.start_corvel(bundle)
                port = corvel_e2e.wait_for_record(record, lambda e: e["event"] == "listening")["port"]
                self.assertEqual(driver.wait_ready("main")["label"], "main")
                main = session.wait_for_window(name="^Corvel$", only_visible=True)

                # The foreign page sits in a frame of "main" and is refused on its own.
                driver.run("main", ADD_FRAME % js(foreign.url + "/foreign.html"))
                self.assertTrue(driver.wait_ready("foreign")["href"].startswith(foreign.url))
                for command in ("voice_platform", "plugin:app|version"):
                    with self.subTest(foreign_page=command):
                        self.assertTrue(driver.call("foreign", command).refused_by_acl(command))

                # It makes two children on its own origin and keeps their invoke. While a child's first
                # document stands, the kept function speaks for it and is refused like the foreign page.
                targets = {"app": "quelt://localhost/index.html",
                           "loop": f"http://127.0.0.1:{port}/loopback.html"}
                for child in targets:
                    driver.run("foreign", f"keepChild({js(child)}, {js(foreign.url + '/child.html')});")
                    kept = reports.wait_for(child + "-kept")
                    self.assertEqual(kept, {"api": True, "href": foreign.url + "/child.html"})
                    name = f"{child}-before"
                    driver.run("foreign", f"callKept({js(child)}, {js(name)}, 'voice_platform');")
                    answer = reports.wait_for(name)
                    self.assertEqual(answer, {"ok": False, "error": REFUSED_PLATFORM})

                # Each child then loads a page that has grants: the app page, and the backend's own page.
                for child, target in targets.items():
                    driver.run("foreign", f"navigateChild({js(child)}, {js(target)});")
                    self.assertEqual(reports.wait_for(child + "-navigated"), {"crossOrigin": True}, child)
                ready = driver.wait_ready("loopback")
                self.assertEqual(ready["href"], targets["loop"])

                # Calls through the kept functions now.
                kept_calls = []
                for child in targets:
                    for command, args in KEPT_CALLS:
                        name = f"{child}-kept-{command}"
                        kept_calls.append((name, command))
                        call_args = "" if args is NO_ARGS else ", " + js(args)
                        driver.run("foreign", f"callKept({js(child)}, {js(name)}, {js(command)}{call_args});")

                # The loopback page's own calls are its own, and the foreign page is still refused: both
                # answer while the kept calls above stay unanswered.
                answer = driver.call("loopback", "voice_platform")
                self.assertEqual((answer.ok, answer.value), (True, PLATFORM))
                self.assertTrue(driver.call("foreign", "voice_platform").refused_by_acl("voice_platform"))
                self.assert_never_succeeded(reports, kept_calls)

                # Nothing changed behind the page's back: keep-alive is still off, so closing "main" ends
                # the application the ordinary way.
                self.assertTrue(corvel.running())
                session.close_window(main)
                self.assertEqual(corvel.wait(30), 0)
                self.assertEqual(corvel_e2e.record_signals(record), ["SIGTERM"])
                self.assertEqual(reports.reports("page-error"), [])


if __name__ == "__main__":
    unittest.main()
