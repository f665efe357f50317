#!/usr/bin/env python3
"""How long ending takes, each against its floor, median and spread over REPEATS runs:
- the shell's exit on SIGTERM with a backend that ends at once, against that backend's own time from the
  signal to its end (goal: at most 50 ms more);
- the demo backend's stop on SIGTERM while a browser-like keep-alive connection is open (goal: 200 ms).

  run_exit_bench.py [REPEATS]

Needs the built bundle (build/bundle) and the end-to-end harness (Xvfb and friends)."""

import http.client
import os
import re
import signal
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/e2e/harness"))
import corvel_e2e  # noqa: E402

# Ends the moment SIGTERM comes, and notes when that was (wall clock, as the bench's own).
QUICK_BACKEND = """#!/usr/bin/python3
import os, signal, sys, time
def stop(*_):
    os.write(2, b"term at %.6f\\n" % time.time())
    os._exit(0)
signal.signal(signal.SIGTERM, stop)
os.write(1, b"TORVA_AGENT_KEEP_AWAKE off\\n")
while True:
    time.sleep(1)
"""


def shell_exit(session):
    """(seconds from SIGTERM to the shell's end, seconds from SIGTERM to the backend's end)."""
    script = session.tmp / f"quick-backend-{time.monotonic_ns()}"
    script.write_text(QUICK_BACKEND)
    bundle = session.make_bundle(backend_script=script)
    corvel = session.start_corvel(bundle)
    session.wait_for_window(name="^Corvel$", only_visible=True, timeout=60)
    time.sleep(0.5)
    sent = time.time()
    corvel.send_signal(signal.SIGTERM)
    corvel.wait(30)
    ended = time.time()
    # When the backend's handler ran; its own end follows at once.
    term_at = float(re.search(r"term at ([0-9.]+)", corvel.stderr_text()).group(1))
    return ended - sent, term_at - sent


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


def summary(name, values, unit=1000):
    return (f"{name}: median {statistics.median(values) * unit:.1f} ms "
            f"(min {min(values) * unit:.1f}, max {max(values) * unit:.1f})")


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    exits, backends, overheads = [], [], []
    with corvel_e2e.Session() as session:
        for _ in range(repeats):
            total, backend = shell_exit(session)
            exits.append(total)
            backends.append(backend)
            overheads.append(total - backend)
        stops = [demo_stop(session.logs) for _ in range(repeats)]
    print(f"shell exit on SIGTERM, {repeats} runs")
    print(summary("shell exit", exits))
    print(summary("backend's own (signal to its handler)", backends))
    print(summary("shell beyond the backend", overheads) + "; goal at most 50 ms")
    ratios = [t / 0.2 for t in stops]
    print(summary("demo backend stop with an open keep-alive connection", stops) +
          f"; {statistics.median(ratios):.2f}x of the 200 ms goal (min {min(ratios):.2f}x, max {max(ratios):.2f}x)")


if __name__ == "__main__":
    main()
