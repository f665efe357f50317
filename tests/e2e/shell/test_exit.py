"""How the shell ends: closing "main", SIGINT, a backend that will not stop, and the overlays that only
hide."""

import json
import os
import signal
import time
import unittest
from pathlib import Path

import corvel_e2e
import shell_e2e


def unmapped(session, wid):
    """True when the X server has the window unmapped, or has it no more (closing "main" destroys it)."""
    try:
        return session.map_state(wid) == "IsUnMapped"
    except corvel_e2e.HarnessError as error:
        if "No such window" in str(error) or "Bad" in str(error):
            return True
        raise


class ExitTest(unittest.TestCase):
    def start(self, session, config=None, first_line=True):
        record = session.tmp / f"backend-{time.monotonic_ns()}.jsonl"
        bundle = session.make_bundle(config=dict(config or {}, record=str(record)))
        corvel = session.start_corvel(bundle)
        backend_pid = shell_e2e.backend_start(record)["pid"]
        if first_line:
            shell_e2e.wait_for_stdin_lines(record, 1)
        return corvel, record, backend_pid

    def test_closing_main_or_sigint_stops_the_backend_with_sigterm_and_exits_0(self):
        cases = [
            ("close main", lambda session, corvel: session.close_window(shell_e2e.main_window(session))),
            ("SIGINT", lambda session, corvel: corvel.send_signal(signal.SIGINT)),
            ("SIGTERM", lambda session, corvel: corvel.send_signal(signal.SIGTERM)),
        ]
        with corvel_e2e.Session() as session:
            for name, stop in cases:
                with self.subTest(name):
                    corvel, record, backend_pid = self.start(session)
                    shell_e2e.main_window(session)
                    stop(session, corvel)
                    self.assertEqual(corvel.wait(30), 0)
                    self.assertEqual(corvel_e2e.record_signals(record), ["SIGTERM"])
                    self.assertEqual([e["code"] for e in corvel_e2e.record_events(record, "exit")], [0])
                    self.assertFalse(shell_e2e.pid_alive(backend_pid))

    def test_backend_that_already_ended_lets_the_shell_exit(self):
        with corvel_e2e.Session() as session:
            corvel, record, backend_pid = self.start(session, {"steps": [{"exit": 4}]}, first_line=False)
            corvel_e2e.wait_until(lambda: not shell_e2e.pid_alive(backend_pid), 30, what="the backend gone")
            corvel.wait_for_stderr(r"^\[backend\] ended with status 4$")
            self.assertTrue(corvel.running())
            # The dialog about it is modal over "main", so the exit comes by signal.
            corvel.send_signal(signal.SIGINT)
            self.assertEqual(corvel.wait(30), 0)
            self.assertEqual(corvel_e2e.record_events(record, "signal"), [])

    def test_backend_that_ignores_sigterm_is_killed_after_the_checks(self):
        with corvel_e2e.Session() as session:
            corvel, record, backend_pid = self.start(session, {"ignore_sigterm": True})
            wid = shell_e2e.main_window(session)
            closed_at = time.monotonic()
            session.close_window(wid)
            self.assertEqual(corvel.wait(60), 0)
            took = time.monotonic() - closed_at
            self.assertEqual(corvel_e2e.record_signals(record), ["SIGTERM"])
            # SIGKILL leaves no exit record; the backend ended only once the 35 checks of 200 ms had run out.
            self.assertEqual(corvel_e2e.record_events(record, "exit"), [])
            self.assertGreaterEqual(took, 6.5)
            self.assertFalse(shell_e2e.pid_alive(backend_pid))
            self.assertEqual(corvel_e2e.descendant_pids(corvel.pid), [])

    def test_every_exit_path_unmaps_every_window_before_the_backend_has_stopped(self):
        # A backend that ignores SIGTERM keeps the exit sequence waiting for seconds; the windows must not
        # wait with it. Each is read back from the X server while the backend still runs, and the backend's
        # own end shows no dialog.
        def serve_voice_quit(reports):
            reports.serve("/cmd/main", json.dumps({"id": 10_000, "cmd": "voice_quit", "args": {}}),
                          "application/json")

        cases = [
            ("SIGTERM", lambda session, corvel, reports, main: corvel.send_signal(signal.SIGTERM)),
            ("SIGINT", lambda session, corvel, reports, main: corvel.send_signal(signal.SIGINT)),
            ("SIGHUP", lambda session, corvel, reports, main: corvel.send_signal(signal.SIGHUP)),
            ("voice_quit", lambda session, corvel, reports, main: serve_voice_quit(reports)),
            ("closing main", lambda session, corvel, reports, main: session.close_window(main)),
        ]
        with corvel_e2e.Session(window_manager=True, screen=(1600, 1000, 24)) as session:
            for name, trigger in cases:
                with self.subTest(name), corvel_e2e.ReportServer() as reports:
                    remote = shell_e2e.PageRemote(reports)
                    record = session.tmp / f"backend-{time.monotonic_ns()}.jsonl"
                    bundle = session.make_bundle(config={"routes": shell_e2e.probe_routes(reports),
                                                         "record": str(record), "ignore_sigterm": True})
                    corvel = session.start_corvel(bundle)
                    backend_pid = shell_e2e.backend_start(record)["pid"]
                    main = shell_e2e.main_window(session)
                    shown = {main}
                    for label in ("mascot", "assistant"):
                        shell_e2e.wait_for_label(reports, "load", label)
                        remote.invoke(label, "plugin:window|show")
                        shown |= corvel_e2e.wait_until(
                            lambda: set(session.find_windows(name="^Corvel$", only_visible=True)) - shown, 30,
                            what=f"{label} mapped")
                    self.assertEqual(len(shown), 3)
                    trigger(session, corvel, reports, main)
                    corvel_e2e.wait_until(lambda: corvel_e2e.record_signals(record) == ["SIGTERM"], 30,
                                          what="SIGTERM to the backend")
                    # The windows went before the backend was asked to stop, and it is still there.
                    for wid in shown:
                        self.assertTrue(unmapped(session, wid), f"window {wid:#x} still mapped")
                    self.assertTrue(shell_e2e.pid_alive(backend_pid))
                    self.assertTrue(corvel.running())
                    # No need to sit out the seven seconds: the backend's end now ends the exit at once.
                    os.kill(backend_pid, signal.SIGKILL)
                    self.assertEqual(corvel.wait(30), 0)
                    self.assertNotIn("[backend] ended", corvel.stderr_text())
                    self.assertEqual(session.find_windows(name="^The Corvel service stopped$"), [])

    def test_closing_an_overlay_only_hides_it(self):
        with corvel_e2e.Session(window_manager=True, screen=(1600, 1000, 24)) as session, \
                corvel_e2e.ReportServer() as reports:
            remote = shell_e2e.PageRemote(reports)
            bundle, record = shell_e2e.probe_bundle(session, reports)
            corvel = session.start_corvel(bundle)
            main_wid = shell_e2e.main_window(session)
            for label in ("mascot", "assistant"):
                with self.subTest(label):
                    shell_e2e.wait_for_label(reports, "load", label)
                    before = set(session.find_windows(name="^Corvel$", only_visible=True))
                    remote.invoke(label, "plugin:window|show")
                    wid = corvel_e2e.wait_until(
                        lambda: set(session.find_windows(name="^Corvel$", only_visible=True)) - before, 30,
                        what=f"{label} mapped").pop()
                    session.close_window(wid)
                    corvel_e2e.wait_until(lambda: session.map_state(wid) == "IsUnMapped", 30,
                                          what=f"{label} hidden")
                    # Still there, with its page: it answers, and reports itself hidden.
                    self.assertFalse(remote.invoke(label, "plugin:window|is_visible"))
                    self.assertTrue(corvel.running())
                    self.assertEqual(corvel_e2e.record_events(record, "signal"), [])
                    self.assertEqual(len(shell_e2e.labelled(reports, "load", label)), 1)
            self.assertEqual(session.map_state(main_wid), "IsViewable")
            session.close_window(main_wid)
            self.assertEqual(corvel.wait(30), 0)


# A backend whose descendants leave its process group every way there is, and one more that ends at once
# after its parent has gone, whose zombie someone must reap. It writes their pids, one line each, to the file
# named by CORVEL_TEST_ESCAPEES and then waits for its stop.
ESCAPING_BACKEND = r"""#!/usr/bin/env python3
import os, signal, subprocess, sys, time

def double_fork(leave, then):
    middle = os.fork()
    if middle == 0:
        leave()
        grandchild = os.fork()
        if grandchild == 0:
            then()
        os._exit(0)
    os.waitpid(middle, 0)

pids = []
def grandchild_sleeps(read_fd, write_fd):
    os.close(read_fd)
    os.write(write_fd, b"%d\n" % os.getpid())
    os.execvp("sleep", ["sleep", "1000"])

def through_pipe(leave, then_exec):
    read_fd, write_fd = os.pipe()
    double_fork(leave, lambda: then_exec(read_fd, write_fd))
    os.close(write_fd)
    pid = int(os.read(read_fd, 64).split()[0])
    os.close(read_fd)
    return pid

pids.append(subprocess.Popen(["sleep", "1000"], start_new_session=True).pid)           # setsid child
pids.append(through_pipe(os.setsid, grandchild_sleeps))                                  # double fork, setsid
pids.append(through_pipe(lambda: os.setpgid(0, 0), grandchild_sleeps))                  # double fork, setpgid
def short_lived(read_fd, write_fd):
    os.close(read_fd)
    os.write(write_fd, b"%d\n" % os.getpid())
    os.execvp("sleep", ["sleep", "0.5"])
pids.append(through_pipe(os.setsid, short_lived))                                        # ends by itself
with open(os.environ["CORVEL_TEST_ESCAPEES"], "w") as f:
    f.write("".join("%d\n" % p for p in pids))
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    time.sleep(1)
"""


def end_escapees(pids, escapees):
    """Should the test fail, ends what got away; by pid, and only a process that still has our variable."""
    for pid in pids:
        try:
            if f"CORVEL_TEST_ESCAPEES={escapees}".encode() in Path(f"/proc/{pid}/environ").read_bytes():
                os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class DescendantsTest(unittest.TestCase):
    def test_nothing_the_backend_starts_outlives_the_shell(self):
        cases = [
            ("normal exit", lambda session, corvel: session.close_window(shell_e2e.main_window(session)), 0),
            ("SIGKILL of the shell", lambda session, corvel: corvel.send_signal(signal.SIGKILL), -signal.SIGKILL),
        ]
        with corvel_e2e.Session() as session:
            script = session.tmp / "escaping-backend"
            script.write_text(ESCAPING_BACKEND)
            for name, stop, status in cases:
                with self.subTest(name):
                    escapees = session.tmp / f"escapees-{time.monotonic_ns()}"
                    bundle = session.make_bundle(backend_script=script)
                    corvel = session.start_corvel(bundle, env={"CORVEL_TEST_ESCAPEES": str(escapees)})
                    corvel_e2e.wait_until(lambda: escapees.exists() and len(escapees.read_text().split()) == 4,
                                          30, what="the backend's descendants")
                    *sleepers, short_lived = [int(p) for p in escapees.read_text().split()]
                    self.addCleanup(end_escapees, sleepers, escapees)
                    self.assertTrue(all(shell_e2e.pid_alive(p) for p in sleepers))
                    # The one that ended by itself has been reaped, not left as a zombie.
                    corvel_e2e.wait_until(lambda: not Path(f"/proc/{short_lived}").exists(), 10,
                                          what="the short-lived descendant to be reaped")
                    shell_e2e.main_window(session)
                    stop(session, corvel)
                    self.assertEqual(corvel.wait(30), status)
                    corvel_e2e.wait_until(lambda: not any(shell_e2e.pid_alive(p) for p in sleepers), 10,
                                          what="every descendant of the backend to end")


if __name__ == "__main__":
    unittest.main()
