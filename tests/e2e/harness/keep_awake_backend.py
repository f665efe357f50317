#!/usr/bin/python3
"""A backend that asks the shell for the keep-awake hold and lets it go again, pair after pair, for the tests
and benchmarks that watch the shell's descriptors and memory over many requests. Driven by
corvel-backend.json beside it (every key optional):
  "phases": [N, ...]              pairs ("on", then "off") in each phase
  "gate": PATH                    before phase k, waits for the file PATH.k to exist, so that whoever
                                  watches the shell can let it settle first and measure between phases
  "forever": true                 after the phases, goes on with pairs until SIGTERM
  "pairs_per_second": R           the pace of the pairs; 0 (the default): each request as soon as the last
                                  one is answered
  "stderr_lines_per_second": L    standard-error lines written alongside the pairs (needs a pace)
Each request waits for the shell's answer ("CORVEL_SHELL_KEEP_AWAKE ..."); the shell's first line, the
idle status it sends at start, is read before the first request. After each phase it writes
"phase K: active=A idle=I unavailable=U" on standard error. Ends on SIGTERM or when its standard input
closes; exits 1 when an answer takes more than 30 s."""

import json
import os
import select
import signal
import sys
import time
from pathlib import Path

ANSWER_TIMEOUT = 30
PREFIX = b"CORVEL_SHELL_KEEP_AWAKE "

signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
config_path = Path(sys.argv[0]).resolve().with_name("corvel-backend.json")
config = json.loads(config_path.read_text()) if config_path.exists() else {}
pace = float(config.get("pairs_per_second", 0))
lines_per_pair = int(config.get("stderr_lines_per_second", 0) / pace) if pace > 0 else 0
pending = b""


def status():
    """The next keep-awake status the shell sends; other lines are skipped."""
    global pending
    deadline = time.monotonic() + ANSWER_TIMEOUT
    while True:
        if b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            if line.startswith(PREFIX):
                return line[len(PREFIX):].decode()
            continue
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([0], [], [], left)[0]:
            os.write(2, b"no answer from the shell\n")
            os._exit(1)
        chunk = os.read(0, 65536)
        if not chunk:
            os._exit(0)
        pending += chunk


def run_pairs(count, tally, noise):
    started = time.monotonic()
    done = 0
    while count is None or done < count:
        for request in (b"on", b"off"):
            os.write(1, b"TORVA_AGENT_KEEP_AWAKE " + request + b"\n")
            answer = status()
            tally[answer] = tally.get(answer, 0) + 1
        for _ in range(lines_per_pair):
            noise += 1
            os.write(2, b"soak line %d: the backend's ordinary chatter on standard error\n" % noise)
        done += 1
        if pace > 0:
            time.sleep(max(0.0, started + done / pace - time.monotonic()))
    return noise


def main():
    status()  # the shell's first word: idle
    noise = 0
    for index, count in enumerate(config.get("phases", [])):
        if config.get("gate"):
            gate = Path(f"{config['gate']}.{index}")
            while not gate.exists():
                time.sleep(0.05)
        tally = {}
        noise = run_pairs(count, tally, noise)
        summary = " ".join(f"{k}={tally.get(k, 0)}" for k in ("active", "idle", "unavailable"))
        os.write(2, f"phase {index}: {summary}\n".encode())
    if config.get("forever"):
        run_pairs(None, {}, noise)
    # Idles, as a backend does, until the shell closes its standard input or stops it.
    while os.read(0, 65536):
        pass


if __name__ == "__main__":
    main()
