"""Many keep-awake requests cost the shell nothing that stays: with at most 256 descriptors, 2,000 requests
(1,000 on/off pairs) leave its descriptor count exactly and its memory nearly where they were after a
warm-up, whether the lock is granted (a stand-in logind on the private bus) or refused (no lock service on
either bus)."""

import collections
import re
import resource
import signal
import time
import unittest

import corvel_e2e
import shell_e2e

DESCRIPTOR_LIMIT = 256
WARM_UP_PAIRS = 100
PAIRS = 1000
# Allocator and toolkit noise; a connection's lost context costs about 6 KB a request, 12 MB here.
MEMORY_SLACK_KIB = 3072
SETTLE_SECONDS = 2


def descriptor_kinds(pid):
    """How many descriptors of each kind the shell holds ("socket", "pipe", "anon_inode:[eventfd]", a path).
    Left out: what WebKit's memory-pressure monitor and shared-memory buffers hold for a while now and then
    (files under /proc and /sys, memfd buffers), which come and go with no request of ours."""
    kinds = collections.Counter()
    for target in corvel_e2e.open_descriptors(pid):
        if not target.startswith(("/proc/", "/sys/", "/memfd:")):
            kinds[re.sub(r"^(socket|pipe):\[\d+\]$", r"\1", target)] += 1
    return kinds


def settled_descriptor_kinds(pid):
    """descriptor_kinds once it has stayed the same for half a second (bounded by 10 s): GDBus's shared
    worker thread, with its context, stops a moment after the last connection's end."""
    last, same = descriptor_kinds(pid), 0
    deadline = time.monotonic() + 10
    while same < 5 and time.monotonic() < deadline:
        time.sleep(0.1)
        now = descriptor_kinds(pid)
        same = same + 1 if now == last else 0
        last = now
    return last


def private_memory_kib(pid):
    """The shell's own pages (PSS would move with every other program that maps WebKit), the least of ten
    samples over two seconds: WebKit's UI side now and then holds some MB more for a moment."""
    least = None
    for _ in range(10):
        now = corvel_e2e.private_kib(pid)
        least = now if least is None else min(least, now)
        time.sleep(0.2)
    return least


class KeepAwakeLoadTest(unittest.TestCase):
    maxDiff = None

    def run_requests(self, session, on_answer):
        gate = session.tmp / "gate"
        # On a busy machine requests overlap on more worker threads, and glibc gives each new one an arena of
        # its own that keeps its pages: megabytes that look like a leak but stay put. Two arenas bound that
        # noise; a per-request leak still shows in full.
        session.env["MALLOC_ARENA_MAX"] = "2"
        bundle = session.make_bundle(backend_script=corvel_e2e.KEEP_AWAKE_BACKEND,
                                     config={"phases": [WARM_UP_PAIRS, PAIRS], "gate": str(gate)})
        corvel = session.start_corvel(bundle)
        resource.prlimit(corvel.pid, resource.RLIMIT_NOFILE, (DESCRIPTOR_LIMIT, DESCRIPTOR_LIMIT))
        # The web process's start opens and closes descriptors of its own: the warm-up begins after it.
        session.wait_for_window(name="^Corvel$", only_visible=True, timeout=shell_e2e.START_TIMEOUT)
        time.sleep(SETTLE_SECONDS)
        gate.with_name("gate.0").touch()
        corvel.wait_for_stderr(r"^\[sidecar\] phase 0: ", shell_e2e.START_TIMEOUT)
        fds_before = settled_descriptor_kinds(corvel.pid)
        memory_before = private_memory_kib(corvel.pid)
        gate.with_name("gate.1").touch()
        done = corvel.wait_for_stderr(r"^\[sidecar\] phase 1: (.*)$", 300)
        fds_after = settled_descriptor_kinds(corvel.pid)
        memory_after = private_memory_kib(corvel.pid)
        self.assertEqual(done.group(1), f"active={PAIRS if on_answer == 'active' else 0} idle={PAIRS} "
                                        f"unavailable={PAIRS if on_answer == 'unavailable' else 0}")
        self.assertEqual(fds_after, fds_before)
        self.assertLessEqual(memory_after - memory_before, MEMORY_SLACK_KIB,
                             f"private memory {memory_before} KiB before, {memory_after} KiB after")
        self.assertNotIn("GLib-ERROR", corvel.stderr_text())
        corvel.send_signal(signal.SIGTERM)
        self.assertEqual(corvel.wait(30), 0)
        return corvel

    def test_granted_by_a_logind_inhibitor(self):
        with corvel_e2e.Session() as session:
            session.env["DBUS_SYSTEM_BUS_ADDRESS"] = session.bus_address
            with shell_e2e.fake_inhibitor(session, "logind") as inhibitor:
                corvel = self.run_requests(session, "active")
                self.assertNotIn("[keep-awake]", corvel.stderr_text())
                released = corvel_e2e.wait_until(
                    lambda: (n := inhibitor.stdout_lines().count("released")) >= WARM_UP_PAIRS + PAIRS and n,
                    30, what="every hold released")
                self.assertEqual(released, WARM_UP_PAIRS + PAIRS)

    def test_refused_without_a_lock_service(self):
        with corvel_e2e.Session() as session:
            # Both buses answer, and neither has logind nor a screen saver: each request connects twice.
            session.env["DBUS_SYSTEM_BUS_ADDRESS"] = session.bus_address
            corvel = self.run_requests(session, "unavailable")
            failures = corvel.stderr_text().count("[keep-awake] could not hold the lock: ")
            self.assertEqual(failures, WARM_UP_PAIRS + PAIRS)


if __name__ == "__main__":
    unittest.main()
