"""Hostile backends and hard ends: the shell always exits within its exit budget, leaves no backend or
descendant behind, releases the keep-awake hold when the backend goes, and loses no second launch."""

import os
import re
import signal
import time
import unittest

import corvel_e2e
import shell_e2e

# The exit sequence's own budget is 35 checks of 200 ms; a second more for the rest of the exit.
EXIT_LIMIT = 8

# A backend that never reads its standard input and floods the shell with keep-awake requests, so every
# status line the shell writes back piles up in the full pipe. It ends on SIGTERM.
FLOODING_BACKEND = """#!/usr/bin/python3
import os, signal, sys, time
signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
line = b"TORVA_AGENT_KEEP_AWAKE on\\n"
for _ in range(5000):
    os.write(1, line)
os.write(2, b"flood done\\n")
while True:
    time.sleep(1)
"""

# A backend whose standard error outruns a shell standard error that nobody drains: 100 MB of lines from
# a thread once the file TRIGGER exists, while the main thread waits for SIGTERM.
LOUD_BACKEND = """#!/usr/bin/python3
import os, signal, sys, threading, time
signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
def shout():
    while not os.path.exists(TRIGGER):
        time.sleep(0.05)
    chunk = b"".join(b"noise %08d ................................................................\\n" % i
                     for i in range(1000))
    for _ in range(1000):
        os.write(2, chunk)
threading.Thread(target=shout, daemon=True).start()
while True:
    time.sleep(1)
"""

# A backend that leaves a grandchild holding its pipes, asks for the keep-awake hold, and dies as soon as
# the shell says the hold is active.
ABANDONING_BACKEND = """#!/usr/bin/python3
import os, subprocess, sys
grandchild = subprocess.Popen(["sleep", "300"])
os.write(2, b"grandchild %d\\n" % grandchild.pid)
os.write(1, b"TORVA_AGENT_KEEP_AWAKE on\\n")
for line in sys.stdin:
    if "active" in line:
        os._exit(0)
"""


# A backend that starts a child of its own in its process group, says its pid, and stays when its standard
# input closes.
PARENT_BACKEND = """#!/usr/bin/python3
import os, subprocess, time
child = subprocess.Popen(["sleep", "300"])
os.write(2, b"backend child %d\\n" % child.pid)
while True:
    time.sleep(1)
"""


def script_bundle(session, script):
    """A bundle whose backend is `script` (text starting with "#!")."""
    path = session.tmp / f"backend-{time.monotonic_ns()}"
    path.write_text(script)
    return session.make_bundle(backend_script=path)


def backend_pids(corvel):
    """The shell's backend among its descendants (the web processes are its children too; the supervisor
    between the shell and the backend names the backend among its arguments)."""
    found = []
    for pid in corvel_e2e.descendant_pids(corvel.pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
            if b"corvel-backend" in b"\0".join(argv) and not argv[0].endswith(b"quelt-supervisor"):
                found.append(pid)
        except OSError:
            pass
    return found


def rss_kib(pid):
    match = re.search(r"^VmRSS:\s+(\d+) kB", open(f"/proc/{pid}/status").read(), re.M)
    return int(match.group(1))


class ExitNeverHangsTest(unittest.TestCase):
    def test_backend_that_stops_reading_its_input_does_not_hold_up_the_exit(self):
        with corvel_e2e.Session() as session:
            bundle = script_bundle(session, FLOODING_BACKEND)
            corvel = session.start_corvel(bundle)
            corvel.wait_for_stderr(r"^\[sidecar\] flood done$", shell_e2e.START_TIMEOUT)
            # The status lines that found the pipe full were dropped, each said on standard error.
            corvel.wait_for_stderr(r"^\[backend\] the backend is not reading its standard input; dropped: "
                                   r"CORVEL_SHELL_KEEP_AWAKE ", 30)
            backend = backend_pids(corvel)
            self.assertEqual(len(backend), 1)
            corvel.send_signal(signal.SIGTERM)
            self.assertEqual(corvel.wait(EXIT_LIMIT), 0)
            corvel_e2e.wait_until(lambda: not any(map(shell_e2e.pid_alive, backend)), 5,
                                  what="the backend gone")

    def test_standard_error_that_nobody_drains_neither_grows_memory_nor_holds_up_the_exit(self):
        with corvel_e2e.Session() as session:
            read_end, write_end = os.pipe()
            try:
                trigger = session.tmp / "shout"
                bundle = script_bundle(session, LOUD_BACKEND.replace("TRIGGER", repr(str(trigger)), 1))
                corvel = session.start_corvel(bundle, stderr=write_end)
                os.close(write_end)
                write_end = -1
                shell_e2e.main_window(session)
                time.sleep(2)  # the loading page settles
                before = rss_kib(corvel.pid)
                trigger.touch()
                peak = before
                # Long enough for the backend to have written its 100 MB to a shell that read it all.
                until = time.monotonic() + 6
                while time.monotonic() < until:
                    peak = max(peak, rss_kib(corvel.pid))
                    time.sleep(0.1)
                self.assertLess(peak - before, 64 * 1024, f"RSS grew from {before} to {peak} KiB")
                corvel.send_signal(signal.SIGTERM)
                self.assertEqual(corvel.wait(EXIT_LIMIT), 0)
            finally:
                os.close(read_end)
                if write_end >= 0:
                    os.close(write_end)


class NoBackendLeftBehindTest(unittest.TestCase):
    def start(self, session):
        record = session.tmp / f"backend-{time.monotonic_ns()}.jsonl"
        # The backend stays when its standard input closes, so only a signal can end it.
        bundle = session.make_bundle(config={"record": str(record), "watch_stdin": False})
        corvel = session.start_corvel(bundle)
        backend_pid = shell_e2e.backend_start(record)["pid"]
        shell_e2e.wait_for_stdin_lines(record, 1)
        return corvel, record, backend_pid

    def test_backend_dies_with_a_shell_that_is_killed_or_crashes(self):
        with corvel_e2e.Session() as session:
            for sig in (signal.SIGKILL, signal.SIGSEGV, signal.SIGABRT):
                with self.subTest(sig.name):
                    corvel, record, backend_pid = self.start(session)
                    corvel.send_signal(sig)
                    self.assertEqual(corvel.wait(EXIT_LIMIT), -sig)
                    corvel_e2e.wait_until(lambda: not shell_e2e.pid_alive(backend_pid), 5,
                                          what=f"the backend gone after {sig.name}")

    def test_backend_child_dies_with_a_shell_that_is_killed(self):
        with corvel_e2e.Session() as session:
            corvel = session.start_corvel(script_bundle(session, PARENT_BACKEND))
            child = int(corvel.wait_for_stderr(r"^\[sidecar\] backend child (\d+)$",
                                               shell_e2e.START_TIMEOUT).group(1))
            backend = backend_pids(corvel)
            self.assertEqual(len(backend), 1)
            self.assertEqual(os.getpgid(child), backend[0])
            corvel.send_signal(signal.SIGKILL)
            self.assertEqual(corvel.wait(EXIT_LIMIT), -signal.SIGKILL)
            corvel_e2e.wait_until(lambda: not shell_e2e.pid_alive(backend[0]), 5, what="the backend gone")
            corvel_e2e.wait_until(lambda: not shell_e2e.pid_alive(child), 5, what="the backend's child gone")

    def test_sighup_ends_the_shell_through_the_exit_sequence(self):
        with corvel_e2e.Session() as session:
            corvel, record, backend_pid = self.start(session)
            corvel.send_signal(signal.SIGHUP)
            self.assertEqual(corvel.wait(EXIT_LIMIT), 0)
            self.assertEqual(corvel_e2e.record_signals(record), ["SIGTERM"])
            self.assertFalse(shell_e2e.pid_alive(backend_pid))

    def test_grandchild_holding_the_pipes_neither_keeps_the_hold_nor_outlives_the_backend(self):
        with corvel_e2e.Session() as session:
            session.env["DBUS_SYSTEM_BUS_ADDRESS"] = session.bus_address
            with shell_e2e.fake_inhibitor(session, "logind") as inhibitor:
                bundle = script_bundle(session, ABANDONING_BACKEND)
                corvel = session.start_corvel(bundle)
                grandchild = int(corvel.wait_for_stderr(r"^\[sidecar\] grandchild (\d+)$",
                                                        shell_e2e.START_TIMEOUT).group(1))
                inhibitor.wait_for_stdout(r"^inhibit idle", 30)
                # The backend is gone once the hold is active; the hold goes with it, not with the pipes.
                inhibitor.wait_for_stdout(r"^released$", 10)
                corvel_e2e.wait_until(lambda: not shell_e2e.pid_alive(grandchild), 10,
                                      what="the grandchild gone")
                self.assertTrue(corvel.running())
                # The backend's end is reported; closing the dialog about it quits.
                session.close_window(session.wait_for_window(name="^The Corvel service stopped$",
                                                             only_visible=True, timeout=30))
                self.assertEqual(corvel.wait(EXIT_LIMIT), 0)


class SecondLaunchDuringExitTest(unittest.TestCase):
    def test_launch_while_the_first_instance_exits_ends_with_a_running_app(self):
        with corvel_e2e.Session() as session:
            record = session.tmp / "backend.jsonl"
            # The first backend ignores SIGTERM, so the exit sequence runs its full 7 s.
            bundle = session.make_bundle(config={"record": str(record), "ignore_sigterm": True})
            first = session.start_corvel(bundle)
            first_backend = shell_e2e.backend_start(record)["pid"]
            shell_e2e.wait_for_stdin_lines(record, 1)
            first.send_signal(signal.SIGTERM)
            corvel_e2e.wait_for_record(record, lambda e: e["event"] == "signal", 30)
            second = session.start_corvel(bundle)
            self.assertEqual(first.wait(EXIT_LIMIT + 2), 0)
            # The second launch was not handed to the exiting instance: it runs the app itself.
            start = corvel_e2e.wait_for_record(
                record, lambda e: e["event"] == "start" and e["pid"] != first_backend, 30)
            self.assertTrue(second.running())
            self.assertTrue(shell_e2e.pid_alive(start["pid"]))
            second.send_signal(signal.SIGTERM)
            self.assertEqual(second.wait(EXIT_LIMIT + 2), 0)


if __name__ == "__main__":
    unittest.main()
