"""Dialogs in small apps on the framework alone. show_message_dialog from a worker thread: refused on the
main thread, answered by Return and Escape through the X server, and still answered when the dialog's parent
window goes away under it. A file chooser whose window is destroyed under it: it goes too, and its caller
hears null."""

import os
import unittest

import corvel_e2e


class NativeDialogTest(unittest.TestCase):
    def test_worker_waits_for_each_answer(self):
        with corvel_e2e.Session(window_manager=True) as session:
            probe = session.spawn([os.environ["DIALOG_PROBE"]], name="dialog-probe")
            probe.wait_for_stdout(r"^main-thread show_message_dialog waits for the user's answer and "
                                  r"cannot run on the main thread$")
            parent = session.wait_for_window(name="^Dialog Probe$", only_visible=True)

            def answer(n, key):
                wid = session.wait_for_window(name=f"^Probe question {n}$", only_visible=True)
                self.assertIn(hex(parent), session.window_property(wid, "WM_TRANSIENT_FOR"))
                session.focus_window(wid)
                session.key(key)

            answer(1, "Return")
            probe.wait_for_stdout(r"^choice 1 accepted=1 label=Sí$")
            answer(2, "Escape")
            probe.wait_for_stdout(r"^choice 2 accepted=0 label=No ahora$")
            answer(3, "Return")
            probe.wait_for_stdout(r"^choice 3 accepted=1 label=Yes$")
            # The parent closes while the fourth question is up: the dialog goes with it and the worker gets
            # the dismissal answer instead of waiting forever.
            session.wait_for_window(name="^Probe question 4$", only_visible=True)
            probe.write_stdin("close\n")
            probe.wait_for_stdout(r"^choice 4 accepted=0 label=Cancelar$")
            probe.wait_for_stdout(r"^done$")
            self.assertEqual(probe.wait(30), 0)

    def test_file_chooser_goes_with_its_window(self):
        with corvel_e2e.Session(window_manager=True, env={"GTK_USE_PORTAL": "0"}) as session:
            probe = session.spawn([os.environ["FILE_DIALOG_PROBE"]], name="file-dialog-probe")
            parent = session.wait_for_window(name="^File Dialog Probe$", only_visible=True)
            chooser = session.wait_for_window(name="^Probe chooser$", only_visible=True)
            self.assertIn(hex(parent), session.window_property(chooser, "WM_TRANSIENT_FOR"))
            probe.write_stdin("close\n")
            probe.wait_for_stdout(r"^answer null$")
            probe.wait_for_stdout(r"^window gone$")
            corvel_e2e.wait_until(lambda: not session.find_windows(name="^Probe chooser$", only_visible=True),
                                  30, what="the chooser to go with its window")
            self.assertEqual(probe.stdout_lines(), ["answer null", "window gone"])
            probe.write_stdin("exit\n")
            self.assertEqual(probe.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
