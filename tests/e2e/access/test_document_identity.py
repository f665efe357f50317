"""A call speaks for the document that made it, and only while that document stands: calls made while a
document unloads (from "pagehide" or "visibilitychange"), from a sandboxed or opaque document, or from a
page kept in the page cache never get the grants of the page that comes next. Going back and forward
between two backend pages leaves a working channel."""

import json
import time
import unittest
import urllib.parse

import corvel_e2e
from page_driver import ACL_REFUSAL, PageDriver, PageHost

PLATFORM = {"os": "linux", "wayland": False, "mascotSupported": True, "shortcutSupported": True}

# Long enough for an answer or an event the shell let through to arrive many times over.
SILENCE_SECONDS = 4

# What an attacking document tries: read the home path, keep the application alive after "main" closes,
# reach another window's page, and put up a native dialog. `sink(tag, command, answer)` hears each answer.
ATTACK = """
function attack(tag, sink) {
  var api = window.__QUELT_INTERNALS__;
  var calls = [
    ['plugin:path|resolve_directory', {directory: 'home'}],
    ['voice_set_keep_alive', {enabled: true}],
    ['plugin:event|emit', {event: 'corvel:probe', payload: tag}],
    ['plugin:dialog|message', {message: 'attack ' + tag, title: 'Attack'}]
  ];
  calls.forEach(function (c) {
    var p;
    try { p = api.invoke(c[0], c[1]); } catch (e) { sink(tag, c[0], {ok: false, error: 'threw: ' + e}); return; }
    p.then(function (v) { sink(tag, c[0], {ok: true, value: v === undefined ? null : v}); },
           function (e) { sink(tag, c[0], {ok: false, error: e === undefined ? null : e}); });
  });
}
"""
ATTACK_COMMANDS = ("plugin:path|resolve_directory", "voice_set_keep_alive", "plugin:event|emit",
                   "plugin:dialog|message")


def beacon_script(report_base):
    """A sink for documents that are going away: sendBeacon survives the unload that fetch does not."""
    return ("<script>var REPORT_BASE = %s;"
            "function beacon(name, value) { navigator.sendBeacon(REPORT_BASE + '/report/' +"
            " encodeURIComponent(name), JSON.stringify(value)); }"
            "function beaconSink(tag, cmd, answer) { beacon('attack-' + tag + '|' + cmd, answer); }"
            "</script>" % js(report_base))


# The foreign page's half of the child-frame route: a child on its own origin, armed to attack from its
# "pagehide", is sent to `target`; the answers come back through the parent's `collect`.
FOREIGN_TOOLS = """<script>
function collect(tag, cmd, answer) { report('attack-' + tag + '|' + cmd, answer); }
function childAttack(tag, src, target) {
  var f = document.createElement('iframe');
  f.onload = function () {
    f.onload = function () { report(tag + '-navigated', true); };
    report(tag + '-armed', true);
    f.src = target;
  };
  f.src = src + '?tag=' + encodeURIComponent(tag);
  (document.body || document.documentElement).appendChild(f);
}
</script>"""

CHILD = """<script>%s
var tag = new URLSearchParams(location.search).get('tag');
var collect = parent.collect;
addEventListener('pagehide', function () { attack(tag, collect); });
</script><p>child</p>""" % ATTACK

# A frame reports its answer to "voice_platform" under the name it is given.
FRAME_SCRIPT = """<script>
  var name = NAME;
  var api = window.__QUELT_INTERNALS__;
  if (!api) report(name, {ok: false, error: 'no api'});
  else api.invoke('voice_platform').then(function (v) { report(name, {ok: true, value: v}); },
                                         function (e) { report(name, {ok: false, error: e}); });
</script>"""

ADD_FRAME = """(function (src, sandbox) {
  var f = document.createElement('iframe');
  if (sandbox !== null) f.setAttribute('sandbox', sandbox);
  f.src = src;
  (document.body || document.documentElement).appendChild(f);
})(%s, %s);"""


def js(value):
    return json.dumps(value).replace("<", "\\u003c")


def frame_page(reports, name_expression):
    return reports.report_script() + FRAME_SCRIPT.replace("NAME", name_expression)


class Shell:
    """The shell with "main" and "mascot" on driver pages (mascot listens to "corvel:probe") unless `routes`
    says otherwise, extra backend files, and a foreign host on 127.0.0.2."""

    def __init__(self, session, reports, driver, foreign, routes=None, files=None):
        self.reports = reports
        self.driver = driver
        self.foreign = foreign
        self.record = session.tmp / "backend.jsonl"
        pages = {"": self.driver.page("main"), "mascot": self.driver.page("mascot"),
                 "assistant": "<p>assistant</p>"}
        pages.update(routes or {})
        bundle = session.make_bundle(config={"routes": pages, "files": files or {},
                                             "record": str(self.record)})
        self.corvel = session.start_corvel(bundle)
        self.port = corvel_e2e.wait_for_record(self.record, lambda e: e["event"] == "listening")["port"]
        self.backend = f"http://127.0.0.1:{self.port}"
        self.main = session.wait_for_window(name="^Corvel$", only_visible=True)
        self.driver.wait_ready("mascot")
        self.driver.listen("mascot", "corvel:probe")

    def assert_no_attack_succeeded(self, test, tags, must_answer):
        """Every answer that came is the refusal; with must_answer, every call answered."""
        deadline = time.monotonic() + SILENCE_SECONDS
        for tag in tags:
            for command in ATTACK_COMMANDS:
                name = f"attack-{tag}|{command}"
                with test.subTest(tag=tag, command=command):
                    try:
                        answer = self.reports.wait_for(name, timeout=max(0.1, deadline - time.monotonic()))
                    except TimeoutError:
                        if must_answer:
                            test.fail(f"{name}: no answer")
                        continue
                    test.assertEqual(answer, {"ok": False, "error": ACL_REFUSAL.format(command)}, name)

    def assert_untouched(self, test, session):
        """No attack reached the mascot page, and keep-alive stayed off: closing "main" ends the app."""
        time.sleep(1)
        test.assertEqual(self.reports.reports("event-mascot"), [])
        test.assertTrue(self.corvel.running())
        session.close_window(self.main)
        test.assertEqual(self.corvel.wait(30), 0)


class DocumentIdentityTest(unittest.TestCase):
    def test_child_frame_calling_from_pagehide_gets_nothing(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            driver = PageDriver(reports)
            foreign_pages = {"/foreign.html": reports.report_script() + FOREIGN_TOOLS + driver.page("foreign"),
                             "/child.html": CHILD}
            foreign = self.enterContext(PageHost("127.0.0.2", foreign_pages))
            shell = Shell(session, reports, driver, foreign, files={"/plain.html": "<p>plain</p>"})
            driver.wait_ready("main")
            driver.run("main", ADD_FRAME % (js(shell.foreign.url + "/foreign.html"), "null"))
            driver.wait_ready("foreign")
            targets = {"app": "quelt://localhost/index.html", "backend": shell.backend + "/plain.html"}
            for tag, target in targets.items():
                driver.run("foreign", f"childAttack({js(tag)}, {js(shell.foreign.url + '/child.html')},"
                                      f" {js(target)});")
                reports.wait_for(tag + "-armed")
            shell.assert_no_attack_succeeded(self, targets, must_answer=True)
            shell.assert_untouched(self, session)

    def test_sandboxed_and_opaque_documents_are_refused(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            named_frame = frame_page(reports, "new URLSearchParams(location.search).get('name')")
            csp = {"body": named_frame, "headers": {"Content-Security-Policy": "sandbox allow-scripts"}}
            files = {"/frame.html": named_frame, "/csp.html": csp, "/plain.html": "<p>plain</p>"}
            driver = PageDriver(reports)
            shell = Shell(session, reports, driver, self.enterContext(PageHost("127.0.0.2", {})), files=files)
            driver.wait_ready("main")
            refused = {"ok": False, "error": ACL_REFUSAL.format("voice_platform")}

            # The same page of the backend is granted in a plain frame and refused once sandboxed.
            driver.run("main", ADD_FRAME % (js("/frame.html?name=plain"), "null"))
            self.assertEqual(reports.wait_for("plain"), {"ok": True, "value": PLATFORM})
            driver.run("main", ADD_FRAME % (js("/frame.html?name=sandboxed"), js("allow-scripts")))
            driver.run("main", ADD_FRAME % (js("/csp.html?name=csp-sandboxed"), "null"))
            # Documents whose content a script made: a blob: frame and a data: frame.
            blob = frame_page(reports, "'blob'")
            driver.run("main", "(function (html) { var u = URL.createObjectURL(new Blob([html],"
                               " {type: 'text/html'}));" + ADD_FRAME % ("u", "null") + "})(%s);" % js(blob))
            data = frame_page(reports, "'data'")
            driver.run("main", ADD_FRAME % (js("data:text/html," + urllib.parse.quote(data)), "null"))
            for name in ("sandboxed", "csp-sandboxed", "blob", "data"):
                with self.subTest(frame=name):
                    self.assertEqual(reports.wait_for(name), refused, name)

            # A name that would arrive cut short at a NUL or a lone surrogate is refused whole.
            for name in ("voice_platform\u0000x", "voice_platform\ud800", "voice_set_keep_alive\udc00"):
                with self.subTest(name=repr(name)):
                    answer = driver.call("main", name, {"enabled": True})
                    self.assertEqual((answer.ok, answer.value), (False, "invalid command name"))

            # Markup in a sandboxed srcdoc frame that sends itself to a backend path and calls on the way.
            srcdoc = (beacon_script(reports.url) + "<script>" + ATTACK +
                      "addEventListener('pagehide', function () { beacon('srcdoc-pagehide', true);"
                      " attack('srcdoc', beaconSink); });"
                      "setTimeout(function () { location.href = %s; }, 100);</script>"
                      % js(shell.backend + "/plain.html"))
            driver.run("main", "(function (markup) { var f = document.createElement('iframe');"
                               " f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = markup;"
                               " document.documentElement.appendChild(f); })(%s);" % js(srcdoc))
            reports.wait_for("srcdoc-pagehide")
            shell.assert_no_attack_succeeded(self, ["srcdoc"], must_answer=False)
            shell.assert_untouched(self, session)

    def test_top_level_page_calling_while_it_unloads_gets_nothing(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            top = (beacon_script(reports.url) + "<script>" + ATTACK + """
                var query = new URLSearchParams(location.search);
                var tag = query.get('tag'), target = query.get('target');
                addEventListener('pagehide', function () { beacon(tag + '-pagehide', true);
                                                           attack(tag, beaconSink); });
                document.addEventListener('visibilitychange', function () { attack(tag + '-hidden', beaconSink); });
                setTimeout(function () { location.href = target; }, 200);
                </script><p>foreign</p>""")
            driver = PageDriver(reports)
            foreign = self.enterContext(PageHost("127.0.0.2", {"/top.html": top}))
            shell = Shell(session, reports, driver, foreign, routes={"main2": driver.page("main2")})
            driver.wait_ready("main")
            # A foreign top page in "main" that leaves for the backend's own page, then one that leaves for
            # the app page.
            hops = (("main", "to-backend", shell.backend + "/#/main2"),
                    ("main2", "to-app", "quelt://localhost/index.html"))
            for channel, tag, target in hops:
                where = f"{foreign.url}/top.html?tag={tag}&target={urllib.parse.quote(target, safe='')}"
                driver.run(channel, f"location.href = {js(where)};")
                reports.wait_for(tag + "-pagehide")
                if channel == "main":
                    driver.wait_ready("main2")
            shell.assert_no_attack_succeeded(self, ["to-backend", "to-app", "to-backend-hidden", "to-app-hidden"],
                                             must_answer=False)
            shell.assert_untouched(self, session)

    def test_page_kept_in_the_page_cache_gets_nothing(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            cache = (beacon_script(reports.url) + """<script>
                var api = window.__QUELT_INTERNALS__, started = Date.now();
                function loop() {
                  if (Date.now() - started > 15000) return;
                  api.invoke('plugin:event|emit', {event: 'corvel:probe', payload: 'cache'})
                    .then(function () { beacon('cache-emitted', true); }, function () {})
                    .then(function () { return api.invoke('voice_set_keep_alive', {enabled: true}); })
                    .then(function () { beacon('cache-keep-alive', true); }, function () {})
                    .then(loop);
                }
                addEventListener('load', function () {
                  loop();
                  beacon('cache-armed', true);
                  setTimeout(function () { history.back(); }, 300);
                });
                </script><p>foreign</p>""")
            foreign = self.enterContext(PageHost("127.0.0.2", {"/cache.html": cache}))
            home = (reports.report_script() + """<script>
                addEventListener('pageshow', function (e) {
                  if (!sessionStorage.getItem('went')) {
                    sessionStorage.setItem('went', '1');
                    setTimeout(function () { location.href = FOREIGN; }, 100);
                  } else {
                    report('back-home', {persisted: e.persisted});
                  }
                });
                </script><p>home</p>""")
            home = home.replace("FOREIGN", js(foreign.url + "/cache.html"))
            # The backend page may be kept in the page cache too, so that going back restores it.
            files = {"/home.html": {"body": home, "headers": {"Cache-Control": "max-age=0"}}}
            shell = Shell(session, reports, PageDriver(reports), foreign,
                          routes={"": "<script>location.replace('/home.html');</script>"}, files=files)
            reports.wait_for("cache-armed")
            reports.wait_for("back-home")
            time.sleep(SILENCE_SECONDS)
            self.assertEqual(reports.reports("cache-emitted"), [])
            self.assertEqual(reports.reports("cache-keep-alive"), [])
            shell.assert_untouched(self, session)

    def test_back_and_forward_between_backend_pages_keep_a_working_channel(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            # Each page, whenever it is shown, listens to "corvel:bf" and calls "voice_platform". A step
            # counter in the session's storage walks A -> B -> back to A -> (event) -> forward to B.
            page = reports.report_script() + """<script>
                var me = ME, api = window.__QUELT_INTERNALS__;
                function step() { return Number(sessionStorage.getItem('step') || '0'); }
                function next() { sessionStorage.setItem('step', String(step() + 1)); }
                // Each move waits for its report to arrive: leaving the page would cancel it.
                addEventListener('pageshow', function (e) {
                  api.listen('corvel:bf', function (event) {
                    report(me + '-event', event.payload).then(function () {
                      if (me === 'a' && step() === 3) { next(); history.forward(); }
                    });
                  }).then(function () { return api.invoke('voice_platform'); }).then(function (v) {
                    return report(me + '-ready', {ok: true, value: v});
                  }, function (e) { report(me + '-ready', {ok: false, error: e}); throw e; }).then(function () {
                    if (me === 'a' && step() === 0) { next(); location.href = '/bf-b.html'; }
                    else if (me === 'b' && step() === 1) { next(); history.back(); }
                    else if (me === 'a' && step() === 2) { next(); }
                  });
                });
                </script>"""
            files = {"/bf-a.html": page.replace("ME", "'a'"), "/bf-b.html": page.replace("ME", "'b'")}
            shell = Shell(session, reports, PageDriver(reports), self.enterContext(PageHost("127.0.0.2", {})),
                          files=files)
            shell.driver.wait_ready("main")
            shell.driver.run("main", "location.href = '/bf-a.html';")
            ready = {"ok": True, "value": PLATFORM}
            self.assertEqual(reports.wait_for("a-ready"), ready)
            self.assertEqual(reports.wait_for("b-ready"), ready)
            # Back on A: its calls are answered and its listener hears events.
            self.assertEqual(reports.wait_for("a-ready", count=2), ready)
            self.assertTrue(shell.driver.call("mascot", "plugin:event|emit",
                                              {"event": "corvel:bf", "payload": 1}).ok)
            self.assertEqual(reports.wait_for("a-event"), 1)
            # Forward to B again: the same.
            self.assertEqual(reports.wait_for("b-ready", count=2), ready)
            self.assertTrue(shell.driver.call("mascot", "plugin:event|emit",
                                              {"event": "corvel:bf", "payload": 2}).ok)
            self.assertEqual(reports.wait_for("b-event", predicate=lambda v: v == 2), 2)
            shell.assert_untouched(self, session)


if __name__ == "__main__":
    unittest.main()
