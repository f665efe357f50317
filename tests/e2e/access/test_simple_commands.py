"""The simple voice commands from real pages: keep-alive and what closing "main" then does, bringing "main"
forward with or without a settings section, whether "main" is shown, and bad arguments that change nothing."""

import os
import unittest

import corvel_e2e
from page_driver import NO_ARGS, PageDriver

WINDOWS = ("main", "mascot", "assistant")
SETTINGS_EVENT = "corvel:open-settings"
BAD_KEEP_ALIVE = ({"enabled": "yes"}, {}, {"enabled": None}, {"enabled": 1}, NO_ARGS)


class SimpleCommandsTest(unittest.TestCase):
    def assert_invalid_argument(self, answer, key, command):
        self.assertFalse(answer.ok, answer)
        self.assertIsInstance(answer.value, str)
        self.assertTrue(answer.value.startswith(f'invalid argument "{key}" of command "{command}": expected '),
                        answer.value)

    def send_bad_keep_alive(self, driver):
        for args in BAD_KEEP_ALIVE:
            with self.subTest(args=args):
                answer = driver.call("main", "voice_set_keep_alive", args)
                self.assert_invalid_argument(answer, "enabled", "voice_set_keep_alive")

    def test_keep_alive_open_main_and_bad_arguments(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            driver = PageDriver(reports)
            record = session.tmp / "backend.jsonl"
            routes = {"": driver.page("main"), "mascot": driver.page("mascot"),
                      "assistant": driver.page("assistant")}
            bundle = session.make_bundle(config={"routes": routes, "record": str(record)})
            corvel = session.start_corvel(bundle)
            for window in WINDOWS:
                driver.wait_ready(window)
            main = session.wait_for_window(name="^Corvel$", only_visible=True)
            backend_pid = corvel_e2e.wait_for_record(record, lambda e: e["event"] == "start")["pid"]

            def main_state():
                return session.map_state(main)

            def main_shown():
                answer = driver.call("assistant", "voice_main_shown")
                self.assertTrue(answer.ok, answer)
                return answer.value

            # Bad values leave keep-alive off; only "main" may switch it.
            self.send_bad_keep_alive(driver)
            for window in ("mascot", "assistant"):
                self.assertTrue(driver.call(window, "voice_set_keep_alive", {"enabled": True})
                                .refused_by_acl("voice_set_keep_alive"))
            answer = driver.call("main", "voice_set_keep_alive", {"enabled": True})
            self.assertEqual((answer.ok, answer.value), (True, None))
            # ... and bad values leave it on.
            self.send_bad_keep_alive(driver)
            for window in ("mascot", "assistant"):
                self.assertTrue(driver.call(window, "voice_set_keep_alive", {"enabled": False})
                                .refused_by_acl("voice_set_keep_alive"))

            for window in WINDOWS:
                driver.listen(window, SETTINGS_EVENT)
            self.assertIs(main_shown(), True)

            # With keep-alive on, closing "main" hides it; the shell and its backend go on.
            session.close_window(main)
            corvel_e2e.wait_until(lambda: main_state() == "IsUnMapped", 10, what='"main" to be hidden')
            self.assertTrue(corvel.running())
            os.kill(backend_pid, 0)
            self.assertEqual(corvel_e2e.record_signals(record), [])
            self.assertIs(main_shown(), False)

            # A section of the wrong type is refused before anything happens: "main" stays hidden.
            answer = driver.call("assistant", "voice_open_main", {"section": 3})
            self.assert_invalid_argument(answer, "section", "voice_open_main")
            self.assertIs(main_shown(), False)
            self.assertEqual(main_state(), "IsUnMapped")

            # Blank, null or no section: "main" comes forward and no settings event is sent.
            for args in ({"section": " \t "}, {"section": None}, NO_ARGS, {"section": ""}):
                with self.subTest(section=args):
                    answer = driver.call("assistant", "voice_open_main", args)
                    self.assertEqual((answer.ok, answer.value), (True, None))
            corvel_e2e.wait_until(lambda: main_state() == "IsViewable", 10, what='"main" to be shown')
            self.assertIs(main_shown(), True)

            # Minimised, "main" is not shown.
            session.xrun(["xdotool", "windowminimize", "--sync", str(main)])
            self.assertIs(main_shown(), False)

            # A section with blanks around a word reaches "main" as it was sent, and only "main", which
            # comes forward again.
            answer = driver.call("assistant", "voice_open_main", {"section": "  voz "})
            self.assertEqual((answer.ok, answer.value), (True, None))
            corvel_e2e.wait_until(lambda: main_state() == "IsViewable", 10, what='"main" to be restored')
            corvel_e2e.wait_until(main_shown, 10, what='"main" to count as shown')
            self.assertEqual(reports.wait_for("event-main"), {"tab": "  voz "})
            # Events to one page arrive in the order they are sent, so once this one has reached every page,
            # anything sent before it has too.
            marker = {"tab": "marker"}
            emitted = driver.call("main", "plugin:event|emit", {"event": SETTINGS_EVENT, "payload": marker})
            self.assertTrue(emitted.ok, emitted)
            for window in WINDOWS:
                reports.wait_for("event-" + window, predicate=lambda p: p == marker)
            self.assertEqual(reports.reports("event-main"), [{"tab": "  voz "}, marker])
            self.assertEqual(reports.reports("event-mascot"), [marker])
            self.assertEqual(reports.reports("event-assistant"), [marker])

            # Hidden again, then brought back by a second launch, which ends at once with status 0.
            session.close_window(main)
            corvel_e2e.wait_until(lambda: main_state() == "IsUnMapped", 10, what='"main" to be hidden')
            second = session.start_corvel(bundle)
            self.assertEqual(second.wait(30), 0)
            corvel_e2e.wait_until(lambda: main_state() == "IsViewable", 10, what='"main" to be shown again')
            self.assertTrue(corvel.running())

            # Keep-alive off again (bad values keep it off): closing "main" ends the application.
            answer = driver.call("main", "voice_set_keep_alive", {"enabled": False})
            self.assertEqual((answer.ok, answer.value), (True, None))
            self.send_bad_keep_alive(driver)
            session.close_window(main)
            self.assertEqual(corvel.wait(30), 0)
            self.assertEqual(corvel_e2e.record_signals(record), ["SIGTERM"])
            self.assertEqual(reports.reports("page-error"), [])


if __name__ == "__main__":
    unittest.main()
