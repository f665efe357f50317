#!/usr/bin/env python3
"""How long ending takes, median and range over REPEATS interleaved rounds:
- the shell's exit beyond its backend's own exit, on SIGTERM and on closing "main" (goal: at most 20 ms).
  Zero is the backend's real exit, seen on a pidfd of the backend's process here in the runner; the end is
  the shell's exit, seen on a pidfd of the shell. The floor is a bare parent (exit_floor) that passes
  SIGTERM to the same backend, waits on its pidfd and ends, measured the same way. The shell too waits on
  the backend program's own pidfd (its supervisor passes one back), not on the supervisor that sweeps
  what the backend leaves behind, so both wait on the same event. The time from the trigger to the
  backend's exit is printed as well, so that a shell which moved work before the backend's stop (where
  it would delay the stop and hide from this figure) shows it;
- the demo backend's stop on SIGTERM while a browser-like keep-alive connection is open (goal: 200 ms).

  run_exit_bench.py [REPEATS]

Needs the built bundle (build/bundle), exit_floor ($CORVEL_EXIT_FLOOR, else build/bench/exit/exit_floor)
and the end-to-end harness (Xvfb and friends)."""

import http.client
import os
import re
import select
import signal
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/e2e/harness"))
import corvel_e2e  # noqa: E402

# Says who it is, then ends the moment SIGTERM comes.
QUICK_BACKEND = """#!/usr/bin/python3
import os, signal, sys, time
signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
os.write(2, b"backend pid %d\\n" % os.getpid())
os.write(1, b"TORVA_AGENT_KEEP_AWAKE off\\n")
while True:
    time.sleep(1)
"""


def exit_times(parent_pid, child_pid, trigger):
    """(ns from the trigger to the child's exit, ns from the child's exit to the parent's), both seen on
    pidfds."""
    fds = {os.pidfd_open(child_pid): "child", os.pidfd_open(parent_pid): "parent"}
    seen = {}
    try:
        poller = select.poll()
        for fd in fds:
            poller.register(fd, select.POLLIN)
        sent = time.monotonic_ns()
        trigger()
        deadline = sent + 30 * 10**9
        while len(seen) < 2 and time.monotonic_ns() < deadline:
            for fd, _ in poller.poll(1000):
                if fds[fd] not in seen:
                    seen[fds[fd]] = time.monotonic_ns()
                poller.unregister(fd)
    finally:
        for fd in fds:
            os.close(fd)
    if len(seen) < 2:
        raise RuntimeError(f"no exit seen for {sorted(set(fds.values()) - set(seen))}")
    return seen["child"] - sent, seen["parent"] - seen["child"]


def backend_pid_from(process, pattern):
    return int(process.wait_for_stderr(pattern, 60).group(1))


def shell_exit(session, script, path):
    bundle = session.make_bundle(backend_script=script)
    corvel = session.start_corvel(bundle)
    backend = backend_pid_from(corvel, r"^\[sidecar\] backend pid (\d+)$")
    wid = session.wait_for_window(name="^Corvel$", only_visible=True, timeout=60)
    time.sleep(0.3)
    if path == "SIGTERM":
        trigger = lambda: corvel.send_signal(signal.SIGTERM)  # noqa: E731
    else:
        trigger = lambda: session.close_window(wid)  # noqa: E731
    times = exit_times(corvel.pid, backend, trigger)
    corvel.wait(30)
    return times


def floor_exit(session, script, floor):
    process = session.spawn([floor, str(script)], name="exit-floor")
    child = backend_pid_from(process, r"^floor child (\d+)$")
    process.wait_for_stderr(r"^backend pid \d+$", 30)
    times = exit_times(process.pid, child, lambda: process.send_signal(signal.SIGTERM))
    process.wait(30)
    return times


def demo_stop(logs):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TORVA_AGENT_")}
    env.update({"TORVA_AGENT_PORT": "0", "TORVA_AGENT_WATCH_STDIN": "1"})
    process = corvel_e2e.Process([corvel_e2e.demo_backend_path()], env, logs, name="demo-backend")
    try:
        port = int(process.wait_for_stdout(r"^TORVA_AGENT_LISTENING port=(\d+)$", 20).group(1))
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", "/api/state")
        connection.getresponse().read()
        sent = time.monotonic()
        process.send_signal(signal.SIGTERM)
        process.wait(30)
        took = time.monotonic() - sent
        connection.close()
        return took
    finally:
        process.stop(5)


def ms(values):
    return (f"median {statistics.median(values) / 1e6:.2f} ms "
            f"(min {min(values) / 1e6:.2f}, max {max(values) / 1e6:.2f})")


def floor_program():
    given = os.environ.get("CORVEL_EXIT_FLOOR")
    if given:
        return given
    return str(corvel_e2e.build_dir() / "bench/exit/exit_floor")


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    floor = floor_program()
    beyond = {"SIGTERM": [], "closing main": [], "floor": []}
    until_backend = {name: [] for name in beyond}
    with corvel_e2e.Session() as session:
        script = session.tmp / "quick-backend"
        script.write_text(QUICK_BACKEND)
        script.chmod(0o755)
        for _ in range(repeats):
            # Interleaved, so that a change in the machine's load falls on all three alike.
            for name, measure in (("SIGTERM", lambda: shell_exit(session, script, "SIGTERM")),
                                  ("floor", lambda: floor_exit(session, script, floor)),
                                  ("closing main", lambda: shell_exit(session, script, "closing main"))):
                to_backend, after_backend = measure()
                until_backend[name].append(to_backend)
                beyond[name].append(after_backend)
        stops = [demo_stop(session.logs) for _ in range(repeats)]
    print(f"exit beyond the backend's own exit (pidfd to pidfd), {repeats} interleaved rounds")
    for name, values in beyond.items():
        print(f"  {name}: {ms(values)}")
    print("trigger to the backend's exit (signal or close to the backend's pidfd)")
    for name, values in until_backend.items():
        print(f"  {name}: {ms(values)}")
    ratios = [t / 0.2 for t in stops]
    print(f"demo backend stop with an open keep-alive connection: {ms([t * 1e9 for t in stops])}; "
          f"{statistics.median(ratios):.2f}x of the 200 ms goal (min {min(ratios):.2f}x, max {max(ratios):.2f}x)")
    floor_median = statistics.median(beyond["floor"])
    for name in ("SIGTERM", "closing main"):
        deltas = [v - floor_median for v in beyond[name]]
        print(f"shell - floor, {name}: median {statistics.median(deltas) / 1e6:+.2f} ms "
              f"(min {min(deltas) / 1e6:+.2f}, max {max(deltas) / 1e6:+.2f}); "
              f"beyond the backend's exit {statistics.median(beyond[name]) / 1e6:.2f} ms, goal at most 20 ms")


if __name__ == "__main__":
    main()
