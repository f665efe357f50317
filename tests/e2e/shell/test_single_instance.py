"""One shell per user: a second launch hands its arguments to the running one and leaves; once the first
has gone, a launch is a first launch again."""

import re
import signal
import time
import unittest

import corvel_e2e
import shell_e2e


def active_window(session):
    value = session.window_property("root", "_NET_ACTIVE_WINDOW") or ""
    match = re.search(r"window id # (0x[0-9a-f]+)", value)
    return int(match.group(1), 16) if match else None


class SingleInstanceTest(unittest.TestCase):
    def test_second_launch_shows_main_and_leaves_without_window_or_backend(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            remote = shell_e2e.PageRemote(reports)
            bundle, record = shell_e2e.probe_bundle(session, reports)
            first = session.start_corvel(bundle)
            shell_e2e.wait_for_label(reports, "load", "main")
            main_wid = shell_e2e.main_window(session)
            # Keep-alive turns closing "main" into hiding it, so a second launch has something to show.
            remote.invoke("main", "voice_set_keep_alive", {"enabled": True})
            session.close_window(main_wid)
            corvel_e2e.wait_until(lambda: session.map_state(main_wid) == "IsUnMapped", 30, what="main hidden")
            self.assertTrue(first.running())

            other_dir = session.tmp / "elsewhere"
            other_dir.mkdir()
            second = session.start_corvel(bundle, args=["--other", "file.txt"], cwd=other_dir)
            self.assertEqual(second.wait(shell_e2e.START_TIMEOUT), 0)
            corvel_e2e.wait_until(lambda: session.map_state(main_wid) == "IsViewable", 30, what="main shown")
            self.assertEqual(len(corvel_e2e.record_events(record, "start")), 1, "no second backend")
            self.assertEqual(second.stdout_text(), "")
            self.assertNotIn("[corvel]", second.stderr_text())
            self.assertEqual(session.find_windows(pid=second.pid), [])
            self.assertEqual(corvel_e2e.record_events(record, "signal"), [])
            corvel_e2e.wait_until(lambda: active_window(session) == main_wid, 30, what="main focused")

            # Minimised, it is brought back the same way, also by a launch from a terminal with no display.
            session.xrun(["xdotool", "windowminimize", "--sync", str(main_wid)])
            self.assertNotEqual(session.map_state(main_wid), "IsViewable")
            second = session.start_corvel(bundle, env={"DISPLAY": ""})
            self.assertEqual(second.wait(shell_e2e.START_TIMEOUT), 0)
            corvel_e2e.wait_until(lambda: session.map_state(main_wid) == "IsViewable", 30,
                                  what="main restored")
            corvel_e2e.wait_until(lambda: active_window(session) == main_wid, 30, what="main focused again")

            # With keep-alive cleared, closing "main" ends the first instance.
            remote.invoke("main", "voice_set_keep_alive", {"enabled": False})
            session.close_window(main_wid)
            self.assertEqual(first.wait(30), 0)

    def test_launch_after_the_first_has_gone_is_a_first_launch(self):
        ends = [
            ("closed", lambda session, corvel: session.close_window(shell_e2e.main_window(session)), 0),
            # Killed outright: the lock goes with the process; the socket file it leaves must not matter.
            ("killed", lambda session, corvel: corvel.send_signal(signal.SIGKILL), -signal.SIGKILL),
        ]
        with corvel_e2e.Session() as session:
            for name, end, status in ends:
                with self.subTest(name):
                    record = session.tmp / f"backend-{time.monotonic_ns()}.jsonl"
                    bundle = session.make_bundle(config={"record": str(record)})
                    first = session.start_corvel(bundle)
                    backend_pid = shell_e2e.backend_start(record)["pid"]
                    shell_e2e.main_window(session)
                    end(session, first)
                    self.assertEqual(first.wait(30), status)
                    # A killed shell's backend sees its standard input close and leaves by itself.
                    corvel_e2e.wait_until(lambda: not shell_e2e.pid_alive(backend_pid), 30,
                                          what="the first backend gone")

                    again = session.start_corvel(bundle)
                    wid = shell_e2e.main_window(session)
                    corvel_e2e.wait_until(lambda: len(corvel_e2e.record_events(record, "start")) == 2,
                                          shell_e2e.START_TIMEOUT, what="a second backend")
                    self.assertTrue(again.running())
                    session.close_window(wid)
                    self.assertEqual(again.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
