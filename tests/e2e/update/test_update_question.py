"""The update question: Later ends the task silently; What's new twice opens the changelog twice through the
desktop opener and leaves two buttons."""

import os
import unittest

import corvel_e2e
import update_e2e
from update_e2e import UpdateSession


class QuestionTest(unittest.TestCase):
    def test_later_ends_silently(self):
        with UpdateSession(self) as s:
            archive, signature = s.make_release()
            s.serve({"file": str(archive)}, signature)
            corvel = s.start()
            s.wait_listening()
            s.answer_question("Escape")
            update_e2e.settle()
            self.assertEqual([r["path"] for r in s.requests()], [update_e2e.MANIFEST_PATH])
            self.assertEqual(s.progress(), [])
            self.assertEqual(s.failure_records(), [])
            self.assertFalse(s.session.find_windows(name="^Update available$", only_visible=True))
            self.assertNotIn("[updater]", corvel.stderr_text())
            self.assertTrue(corvel.running())

    def test_whats_new_twice_then_two_buttons(self):
        with UpdateSession(self) as s:
            archive, signature = s.make_release()
            s.serve({"file": str(archive)}, signature)
            corvel = s.start()
            changelog = "https://%s/en/changelog" % os.environ.get("CORVEL_WEB_DOMAIN", "corvel.example")
            # Keyboard focus starts on Install; one step back is What's new.
            for count in (1, 2):
                s.answer_question("shift+Tab", "Return")
                corvel_e2e.wait_until(lambda: len(s.opened_addresses()) == count, 30, what="the changelog opened")
                self.assertEqual(s.opened_addresses()[-1], [changelog])
            # The third question has no What's new: one step back from Install is Later, which ends the task.
            s.answer_question("shift+Tab", "Return")
            update_e2e.settle()
            self.assertEqual(len(s.opened_addresses()), 2)
            self.assertFalse(s.session.find_windows(name="^Update available$", only_visible=True))
            self.assertEqual([r["path"] for r in s.requests()], [update_e2e.MANIFEST_PATH])
            self.assertEqual(s.failure_records(), [])
            self.assertNotIn("[updater]", corvel.stderr_text())


if __name__ == "__main__":
    unittest.main()
