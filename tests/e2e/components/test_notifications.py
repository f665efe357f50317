"""Notifications a page made are its own, in a small app on the framework with two windows (the shell's
access table grants notifications to one window only): a page lists and cancels only its own, hears only
its own clicked actions, and its notifications leave the desktop with the page. The tests' own notification
server runs on the session's private bus."""

import json
import os
import time
import unittest

import corvel_e2e
from page_driver import PageDriver


class NotificationOwnershipTest(corvel_e2e.SharedSessionTest):
    session_options = {"window_manager": False}

    @classmethod
    def _stop(cls):
        for process in getattr(cls, "started", []):
            process.close_stdin()

    @classmethod
    def _start(cls):
        cls.started = []
        cls.service = cls.session.spawn([os.environ["FAKE_NOTIFICATIONS"], cls.session.bus_address],
                                        name="fake-notifications")
        cls.started.append(cls.service)
        cls.service.wait_for_stdout("^ready$")
        cls.driver = PageDriver(cls.reports)
        for channel in ("one", "two", "one-again"):
            cls.reports.serve(f"/{channel}.html", cls.driver.page(channel))
        cls.probe = cls.session.spawn([os.environ["NOTIFICATION_PROBE"], os.environ["QUELT_WEBEXT_DIR"],
                                       cls.reports.url + "/one.html", cls.reports.url + "/two.html"],
                                      name="notification-probe")
        for channel in ("one", "two"):
            cls.driver.wait_ready(channel, timeout=90)

    def ok(self, channel, command, args=None):
        answer = self.driver.call(channel, "plugin:notification|" + command, {} if args is None else args)
        self.assertTrue(answer.ok, f"{command} from {channel}: {answer.value}")
        return answer.value

    def server_line(self, predicate, what):
        def find():
            lines = [json.loads(line) for line in self.service.stdout_lines()[1:]]
            return next((line for line in lines if predicate(line)), None)
        return corvel_e2e.wait_until(find, 30, what=what)

    def shown(self, title):
        return self.server_line(lambda line: line.get("title") == title, f'"{title}" on the server')["id"]

    def test_a_page_acts_only_on_its_own_notifications(self):
        self.ok("one", "register_action_types", {"types": [{"id": "ok", "actions": [{"id": "go", "title": "Ir"}]}]})
        for channel in ("one", "two"):
            self.ok(channel, "register_listener", {"event": "actionPerformed"})
            self.driver.listen(channel, "quelt:notification-action")
        self.ok("one", "notify", {"title": "De uno", "id": 1, "actionTypeId": "ok"})
        self.ok("two", "notify", {"title": "De dos", "id": 1})
        from_one, from_two = self.shown("De uno"), self.shown("De dos")
        self.assertEqual(self.ok("two", "get_active"), [{"id": 1, "title": "De dos", "body": ""}])

        # The same id from "two" names its own notification, never the other window's.
        self.ok("two", "cancel", {"notifications": [1]})
        self.server_line(lambda line: line.get("closed") == from_two, "two's own notification closed")
        self.assertEqual(self.ok("one", "get_active"), [{"id": 1, "title": "De uno", "body": ""}])
        self.assertEqual(self.ok("two", "get_active"), [])

        # A click on one's action reaches one alone.
        self.service.write_stdin(f"invoke {from_one} go\n")
        self.assertEqual(self.reports.wait_for("event-one", 30), {"id": 1, "actionId": "go"})
        self.ok("one", "get_pending")  # a round trip of two's page as well, after which it has heard nothing
        self.ok("two", "get_pending")
        self.assertEqual(self.reports.reports("event-two"), [])
        self.assertNotIn({"closed": from_one}, [json.loads(line) for line in self.service.stdout_lines()[1:]])

        # A new document in "one": what the old one showed leaves the desktop, and nothing of it is listed.
        self.driver.run("one", 'location.href = location.origin + "/one-again.html";')
        self.driver.wait_ready("one-again", timeout=60)
        self.server_line(lambda line: line.get("closed") == from_one, "the old page's notification closed")
        self.assertEqual(self.ok("one-again", "get_active"), [])

    def sockets(self):
        """How many sockets the probe holds, once the count has stayed the same for half a second (bounded by
        10 s)."""
        def count():
            return sum(target.startswith("socket:") for target in corvel_e2e.open_descriptors(self.probe.pid))
        last, same, deadline = count(), 0, time.monotonic() + 10
        while same < 5 and time.monotonic() < deadline:
            time.sleep(0.1)
            now = count()
            same, last = (same + 1 if now == last else 0), now
        return last

    def test_many_notifications_share_one_connection(self):
        self.ok("two", "notify", {"title": "Primera", "id": 40})
        self.ok("two", "cancel", {"notifications": [40]})
        before = self.sockets()
        for n in range(30):
            self.ok("two", "notify", {"title": f"Otra {n}", "id": 41})
        self.ok("two", "cancel", {"notifications": [41]})
        self.assertEqual(self.sockets(), before)


if __name__ == "__main__":
    unittest.main()
