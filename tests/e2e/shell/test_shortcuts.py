"""The activation shortcut and the Escape cancel shortcut with real key presses (xdotool through XTest) on a
private X server with a window manager, another X client competing for keys, and probe pages in all three
windows that report every "corvel:voice-activate" and "corvel:voice-cancel" they hear."""

import time
import unittest

import corvel_e2e
import shell_e2e
import shortcut_e2e
from shortcut_e2e import ALT, CONTROL, LOCK, NUM_LOCK, SHIFT, settle

LABELS = ("main", "mascot", "assistant")
PRESSED = {"source": "shortcut", "state": "pressed"}
RELEASED = {"source": "shortcut", "state": "released"}


class ShortcutTest(unittest.TestCase):
    def heard(self, reports, name="activate"):
        return {label: [r["payload"] for r in shell_e2e.labelled(reports, name, label)] for label in LABELS}

    def expect_activations(self, reports, count):
        """Every page has heard `count` activations in all, alternately pressed and released."""
        for label in LABELS:
            shell_e2e.wait_for_label(reports, "activate", label, count=count, timeout=30)
        settle()
        expected = [PRESSED if i % 2 == 0 else RELEASED for i in range(count)]
        self.assertEqual(self.heard(reports), {label: expected for label in LABELS})

    def press(self, session, combo, hold=0.0):
        session.keydown(combo)
        time.sleep(hold)
        session.keyup(combo)

    def set_shortcut(self, remote, accelerator):
        self.assertIsNone(remote.invoke("main", "voice_set_shortcut", {"accelerator": accelerator}))

    def test_activation_shortcut(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            other = shortcut_e2e.XClient(session)
            corvel, remote = shortcut_e2e.start(session, reports)

            # One press and release: every page hears pressed, then released.
            self.set_shortcut(remote, "  Ctrl + Alt + K ")
            self.press(session, "ctrl+alt+k")
            self.expect_activations(reports, 2)

            # The modifiers come up before the key: the release is still reported.
            session.keydown("ctrl+alt+k")
            session.keyup("ctrl")
            session.keyup("alt")
            session.keyup("k")
            self.expect_activations(reports, 4)

            # Held down while the server repeats the key: one press, one release. The other client shows that
            # a held key does repeat here.
            self.assertEqual(other.ask("count", "F9", 0), "ok")
            self.press(session, "F9", hold=1.5)
            self.assertGreater(int(other.ask("presses")), 3)
            self.press(session, "ctrl+alt+k", hold=1.5)
            self.expect_activations(reports, 6)

            # A combination another client holds is taken; the previous shortcut stays and still fires.
            self.assertEqual(other.ask("grab", "t", CONTROL | ALT), "ok")
            self.assertEqual(shortcut_e2e.page_error(remote, "main", "voice_set_shortcut",
                                                     {"accelerator": "Ctrl+Alt+T"}), "voice_shortcut_taken")
            self.press(session, "ctrl+alt+k")
            self.expect_activations(reports, 8)

            # Held by the other client only with CapsLock and NumLock on: the variants already grabbed are
            # undone, so the plain combination is free for the other client afterwards.
            self.assertEqual(other.ask("grab", "y", CONTROL | ALT | LOCK | NUM_LOCK), "ok")
            self.assertEqual(shortcut_e2e.page_error(remote, "main", "voice_set_shortcut",
                                                     {"accelerator": "ctrl+alt+y"}), "voice_shortcut_taken")
            self.assertTrue(other.can_grab("y", CONTROL | ALT))
            self.assertTrue(other.can_grab("y", CONTROL | ALT | LOCK))
            self.press(session, "ctrl+alt+k")
            self.expect_activations(reports, 10)

            # Replacing: the old combination is let go and silent, the new one fires.
            self.set_shortcut(remote, "Shift+F7")
            self.assertTrue(other.can_grab("k", CONTROL | ALT))
            self.press(session, "ctrl+alt+k")
            self.press(session, "shift+F7")
            self.expect_activations(reports, 12)
            # The same shortcut spelled otherwise changes nothing.
            self.set_shortcut(remote, "shift+f7")
            self.press(session, "shift+F7")
            self.expect_activations(reports, 14)

            # Clearing with null, blanks or no argument at all.
            for args in ({"accelerator": None}, {"accelerator": " \t\u3000"}, {}):
                self.assertIsNone(remote.invoke("main", "voice_set_shortcut", args))
                self.assertTrue(other.can_grab("F7", SHIFT))
                self.press(session, "shift+F7")
                self.set_shortcut(remote, "Shift+F7")
                self.press(session, "shift+F7")
            self.expect_activations(reports, 20)

            # Bad input: a wrong JSON type is the framework's invalid-argument error; any text that does not
            # read is "voice_shortcut_invalid"; either way the stored shortcut stays registered.
            for value in (42, True, [], {"a": 1}, 1.5):
                error = shortcut_e2e.page_error(remote, "main", "voice_set_shortcut", {"accelerator": value})
                self.assertIn("accelerator", error)
                self.assertIn("voice_set_shortcut", error)
            for text in ("Shift", "Ctrl+Shift", "Ctrl++K", "Ctrl+Plus", "Control-K", "\u0001\u0002\u0003",
                         "Ctrl+\u0000", "K" * 1_000_000, "+" * 100_000, "Ctrl+" * 20_000 + "K" + "+A",
                         "\ud83d\ude00", "Ctrl+\u212a"):
                self.assertEqual(shortcut_e2e.page_error(remote, "main", "voice_set_shortcut",
                                                         {"accelerator": text}),
                                 "voice_shortcut_invalid", text[:40])
            self.assertFalse(other.can_grab("F7", SHIFT))
            self.press(session, "shift+F7")
            self.expect_activations(reports, 22)

            self.assertEqual(self.heard(reports, "cancel"), {label: [] for label in LABELS})
            corvel.send_signal(2)
            self.assertEqual(corvel.wait(30), 0)

    def arm(self, remote):
        self.assertIsNone(remote.invoke("assistant", "voice_set_cancel_shortcut", {"enabled": True}))

    def test_cancel_shortcut(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            other = shortcut_e2e.XClient(session)
            corvel, remote = shortcut_e2e.start(session, reports)
            self.assertTrue(other.can_grab("Escape", 0))

            # Armed from the assistant page (twice: one registration). One press: {} to the assistant page
            # only, and Escape is let go; a second press reaches nobody.
            self.arm(remote)
            self.arm(remote)
            self.assertFalse(other.can_grab("Escape", 0))
            self.press(session, "Escape")
            shell_e2e.wait_for_label(reports, "cancel", "assistant")
            other.wait_until_free("Escape", 0)
            self.press(session, "Escape")
            settle()
            self.assertEqual(self.heard(reports, "cancel"), {"main": [], "mascot": [], "assistant": [{}]})

            # Each way of disarming lets Escape go.
            self.arm(remote)
            self.assertIsNone(remote.invoke("assistant", "voice_set_cancel_shortcut", {"enabled": False}))
            other.wait_until_free("Escape", 0)

            self.arm(remote)
            self.assertIsNone(remote.invoke("main", "voice_hide_assistant"))
            other.wait_until_free("Escape", 0)

            self.arm(remote)
            loads = len(shell_e2e.labelled(reports, "load", "assistant"))
            shortcut_e2e.run_script(reports, "assistant", "location.reload()")
            shell_e2e.wait_for_label(reports, "load", "assistant", count=loads + 1)
            other.wait_until_free("Escape", 0)
            reports.wait_for("listening", 60, count=2, predicate=lambda r: r == "assistant")

            self.arm(remote)
            self.assertIsNone(remote.invoke("main", "voice_show_assistant"))
            wid = shortcut_e2e.overlay_window(session, 380, 260)
            session.close_window(wid)
            other.wait_until_free("Escape", 0)
            corvel_e2e.wait_until(lambda: session.map_state(wid) != "IsViewable", 30, what="assistant hidden")

            # Escape held by another client: arming fails and leaves nothing behind; it works once it is free.
            self.assertEqual(other.ask("grab", "Escape", 0), "ok")
            self.assertEqual(shortcut_e2e.page_error(remote, "assistant", "voice_set_cancel_shortcut",
                                                     {"enabled": True}), "voice_cancel_shortcut_failed")
            other.ask("ungrab", "Escape", 0)
            self.arm(remote)
            self.assertFalse(other.can_grab("Escape", 0))

            for value in (None, "true", 1):
                error = shortcut_e2e.page_error(remote, "assistant", "voice_set_cancel_shortcut",
                                                {"enabled": value})
                self.assertIn("enabled", error)
            self.assertFalse(other.can_grab("Escape", 0), "a refused call changes nothing")

            settle()
            self.assertEqual(self.heard(reports, "cancel"), {"main": [], "mascot": [], "assistant": [{}]})
            self.assertEqual(self.heard(reports), {label: [] for label in LABELS})
            corvel.send_signal(2)
            self.assertEqual(corvel.wait(30), 0)

    def test_keyboard_map_change_grabs_the_key_where_it_now_is(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            other = shortcut_e2e.XClient(session)
            corvel, remote = shortcut_e2e.start(session, reports)
            self.set_shortcut(remote, "Ctrl+Alt+F11")
            # F11 moves to the key code of F20 (unused in the default map); xdotool finds it there.
            self.assertEqual(other.ask("remap", "F11", 198), "ok")
            time.sleep(0.5)
            self.press(session, "ctrl+alt+F11")
            self.expect_activations(reports, 2)
            corvel.send_signal(2)
            self.assertEqual(corvel.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
