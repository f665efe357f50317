"""The access check as the pages meet it: each window's grants and refusals, the same answers from a page on
localhost, frames judged by their own address, and a page that quits the application."""

import unittest

import corvel_e2e
from page_driver import NO_ARGS, PageDriver, PageHost

PLATFORM = {"os": "linux", "wayland": False, "mascotSupported": True, "shortcutSupported": True}
VERSION = "0.1.23"


class Expect:
    """What one call must answer."""

    def __init__(self, kind, value=None, varies=False):
        self.kind = kind  # "refused", "passes", "ok"
        self.value = value
        self.varies = varies  # the answer differs from one page to the next (an id, say)

    def check(self, test, command, answer):
        if self.kind == "refused":
            test.assertTrue(answer.refused_by_acl(command), f"{command}: {answer}")
        elif self.kind == "passes":
            # Passed the table: whatever comes next (a result, the component's own error, or "not found"
            # for what is not built yet), never the refusal.
            test.assertFalse(answer.refused_by_acl(command), f"{command}: {answer}")
            test.assertFalse(not answer.ok and "not allowed" in str(answer.value), f"{command}: {answer}")
        else:
            test.assertTrue(answer.ok, f"{command}: {answer}")
            test.assertEqual(answer.value, self.value, command)


REFUSED = Expect("refused")
PASSES = Expect("passes")
LISTENS = Expect("passes", varies=True)  # answers a new listener id each time


def ok(value):
    return Expect("ok", value)


def version_or_not_found(test, answer):
    test.assertTrue(answer.ok and answer.value == VERSION or answer.value == "Command version not found",
                    f"plugin:app|version: {answer}")


LISTEN_ARGS = {"event": "corvel:probe", "handler": 1}

# (command, arguments, expectation), by window. Calls that would change the session (show a window, quit,
# keep alive) are left to the other tests; calls with arguments use harmless values.
MATRIX = {
    "main": [
        ("plugin:app|version", NO_ARGS, None),
        ("plugin:app|app_hide", NO_ARGS, REFUSED),
        ("plugin:shell|execute", {"program": "true", "args": []}, REFUSED),
        ("plugin:global-shortcut|register", {"shortcut": "Ctrl+F9"}, REFUSED),
        ("plugin:event|listen", LISTEN_ARGS, LISTENS),
        ("plugin:webview|get_all_webviews", NO_ARGS, PASSES),
        ("plugin:window|is_visible", NO_ARGS, ok(True)),
        ("plugin:window|show", NO_ARGS, REFUSED),
        ("plugin:window|start_dragging", NO_ARGS, REFUSED),
        ("plugin:window|close", NO_ARGS, REFUSED),
        ("plugin:window|set_ignore_cursor_events", {"ignore": True}, REFUSED),
        ("voice_platform", NO_ARGS, ok(PLATFORM)),
        ("voice_set_cancel_shortcut", {"enabled": False}, REFUSED),
        ("voice_set_mascot_hit_rects", {"rects": None}, REFUSED),
        ("voice_main_shown", NO_ARGS, REFUSED),
        ("voice_set_shortcut", {"accelerator": None}, PASSES),
        ("voice_set_tray", {"enabled": False}, PASSES),
        ("voice_hide_assistant", NO_ARGS, PASSES),
        ("voice_nope", NO_ARGS, REFUSED),
        ("VOICE_PLATFORM", NO_ARGS, REFUSED),
        ("plugin:nope|x", NO_ARGS, REFUSED),
    ],
    "mascot": [
        ("plugin:event|listen", LISTEN_ARGS, LISTENS),
        ("plugin:menu|popup", NO_ARGS, PASSES),
        ("plugin:menu|append", NO_ARGS, REFUSED),
        ("plugin:app|version", NO_ARGS, REFUSED),
        ("plugin:webview|get_all_webviews", NO_ARGS, REFUSED),
        ("plugin:window|is_visible", NO_ARGS, ok(False)),
        ("voice_platform", NO_ARGS, ok(PLATFORM)),
        ("voice_main_shown", NO_ARGS, ok(True)),
        ("voice_set_mascot_hit_rects", {"rects": None}, PASSES),
        ("voice_set_cancel_shortcut", {"enabled": False}, REFUSED),
        ("voice_set_tray", {"enabled": False}, REFUSED),
        ("voice_set_keep_alive", {"enabled": False}, REFUSED),
        ("voice_nope", NO_ARGS, REFUSED),
    ],
    "assistant": [
        ("plugin:dialog|open", {}, REFUSED),
        ("plugin:notification|notify", {"title": "x"}, REFUSED),
        ("plugin:updater|check", NO_ARGS, REFUSED),
        ("plugin:event|listen", LISTEN_ARGS, LISTENS),
        ("voice_main_shown", NO_ARGS, ok(True)),
        ("voice_platform", NO_ARGS, ok(PLATFORM)),
        ("voice_set_cancel_shortcut", {"enabled": False}, PASSES),
        ("voice_set_tray", {"enabled": False}, REFUSED),
        ("voice_set_shortcut", {"accelerator": None}, REFUSED),
        ("voice_set_keep_alive", {"enabled": False}, REFUSED),
        ("voice_set_mascot_hit_rects", {"rects": None}, REFUSED),
        ("voice_nope", NO_ARGS, REFUSED),
        ("plugin:nope|x", NO_ARGS, REFUSED),
    ],
}

# A frame reports that it loaded, then the answer to "voice_platform", under the name in its query.
FRAME_SCRIPT = """<script>
  var name = new URLSearchParams(location.search).get('name');
  var api = window.__QUELT_INTERNALS__;
  report(name + '-loaded', {href: location.href, api: !!api});
  if (api) api.invoke('voice_platform').then(function(v){ report(name, {ok: true, value: v}); },
                                               function(e){ report(name, {ok: false, error: e}); });
</script>"""

ADD_FRAME = ("(function(src){ var f = document.createElement('iframe'); f.src = src;"
             " (document.body || document.documentElement).appendChild(f); })(%s);")


class AccessMatrixTest(unittest.TestCase):
    def check_matrix(self, driver, window, channel):
        answers = {}
        for command, args, expect in MATRIX[window]:
            answer = driver.call(channel, command, args)
            answers[command] = answer
            with self.subTest(window=window, channel=channel, command=command):
                if expect is None:
                    version_or_not_found(self, answer)
                else:
                    expect.check(self, command, answer)
        return answers

    def assert_same_answers(self, window, first, second):
        for command, _args, expect in MATRIX[window]:
            if expect is None or not expect.varies:
                self.assertEqual(second[command], first[command], f"{window}: {command}")

    def check_platform_key_order(self, answer):
        # The page sees the object's keys in the order the shell wrote them.
        with self.subTest(check="voice_platform key order"):
            self.assertEqual(list(answer.value), ["os", "wayland", "mascotSupported", "shortcutSupported"])

    def check_frames(self, driver, reports, port, foreign):
        """Frames of the main page: each call is judged by its own document."""
        driver.run("main", ADD_FRAME % '"/frame.html?name=same"')
        driver.run("main", ADD_FRAME % f'"http://localhost:{port}/frame.html?name=localhost"')
        driver.run("main", ADD_FRAME % f'"{foreign.url}/frame.html?name=foreign"')
        for name in ("same", "localhost"):
            with self.subTest(frame=name):
                self.assertEqual(reports.wait_for(name), {"ok": True, "value": PLATFORM})
        loaded = reports.wait_for("foreign-loaded")
        self.assertTrue(loaded["href"].startswith(foreign.url), loaded)
        try:
            # Refused or dropped are both fine; it must never succeed.
            answer = reports.wait_for("foreign", timeout=5)
        except TimeoutError:
            return
        self.assertEqual(answer, {"ok": False, "error": "Command voice_platform not allowed by ACL"})

    def test_grants_by_window_origin_and_frame_then_a_page_quits(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            frame = reports.report_script() + FRAME_SCRIPT
            driver = PageDriver(reports)
            foreign_pages = {"/frame.html": frame, "/main.html": driver.page("main-foreign")}
            with PageHost("127.0.0.2", foreign_pages) as foreign:
                record = session.tmp / "backend.jsonl"
                channels = ("main", "mascot", "assistant", "main-localhost", "mascot-localhost")
                routes = {("" if c == "main" else c): driver.page(c) for c in channels}
                bundle = session.make_bundle(config={"routes": routes, "files": {"/frame.html": frame},
                                                     "record": str(record)})
                corvel = session.start_corvel(bundle)
                port = corvel_e2e.wait_for_record(record, lambda e: e["event"] == "listening")["port"]
                for window in MATRIX:
                    self.assertEqual(driver.wait_ready(window)["label"], window)
                session.wait_for_window(name="^Corvel$", only_visible=True)

                by_window = {window: self.check_matrix(driver, window, window) for window in MATRIX}
                self.check_platform_key_order(by_window["main"]["voice_platform"])
                self.check_frames(driver, reports, port, foreign)

                # "main" on http://localhost:<port> gets what it got on http://127.0.0.1:<port>.
                driver.run("main", f'location.href = "http://localhost:{port}/#/main-localhost";')
                ready = driver.wait_ready("main-localhost")
                self.assertEqual(ready["label"], "main")
                self.assertTrue(ready["href"].startswith(f"http://localhost:{port}/"), ready)
                self.assert_same_answers("main", by_window["main"],
                                         self.check_matrix(driver, "main", "main-localhost"))

                # So does "mascot", also with a query and fragment of its own.
                where = f"http://localhost:{port}/?from=test#/mascot-localhost"
                driver.run("mascot", f'location.href = "{where}";')
                self.assertEqual(driver.wait_ready("mascot-localhost")["label"], "mascot")
                self.assert_same_answers("mascot", by_window["mascot"],
                                         self.check_matrix(driver, "mascot", "mascot-localhost"))

                # A top page from an address the table does not name gets nothing, not even the version,
                # and cannot quit the application.
                driver.run("main-localhost", f'location.href = "{foreign.url}/main.html";')
                self.assertEqual(driver.wait_ready("main-foreign")["label"], "main")
                for command in ("plugin:app|version", "plugin:event|listen", "voice_platform", "voice_quit"):
                    with self.subTest(foreign_top_page=command):
                        args = LISTEN_ARGS if command == "plugin:event|listen" else NO_ARGS
                        self.assertTrue(driver.call("main-foreign", command, args).refused_by_acl(command))
                self.assertTrue(corvel.running())

                # A page's "voice_quit" ends the application through the exit sequence.
                driver.run("assistant", 'window.__QUELT_INTERNALS__.invoke("voice_quit");')
                self.assertEqual(corvel.wait(30), 0)
                self.assertEqual(corvel_e2e.record_signals(record), ["SIGTERM"])
                self.assertEqual(reports.reports("page-error"), [])


if __name__ == "__main__":
    unittest.main()
