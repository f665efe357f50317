#!/usr/bin/env python3
"""The backend's standard error echoed end to end through the real shell, next to cat on the same kind of
pipe: the same backend writes COUNT lines; this program reads the shell's (or cat's) standard error from a
pipe and times the first line to the last. Prints the median of REPEATS runs, the spread and the lines lost.

  run_shell_echo_bench.py STDERR_ECHO_BACKEND [COUNT] [REPEATS] [per-line|buffered]

Needs the built bundle (build/bundle) and the end-to-end harness (Xvfb and friends)."""

import os
import select
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/e2e/harness"))
import corvel_e2e  # noqa: E402


def read_until(fd, prefix, count, proc, limit=120):
    """Reads fd until the line prefix + str(count) has arrived; returns (seconds from the first byte, the
    number of lines that start with prefix)."""
    last_line = prefix + b"%d" % count
    first = None
    matching = 0
    carry = b""
    give_up = time.monotonic() + limit
    while time.monotonic() < give_up:
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            if proc.poll() is not None and first is None:
                raise RuntimeError("the process ended before any output")
            continue
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            break
        if first is None:
            first = time.monotonic()
        data = carry + chunk
        end = data.rfind(b"\n") + 1
        complete, carry = data[:end], data[end:]
        matching += complete.count(b"\n" + prefix) + (1 if complete.startswith(prefix) else 0)
        if (b"\n" + last_line + b"\n") in (b"\n" + complete[-len(last_line) - 2:]):
            return time.monotonic() - first, matching
    raise RuntimeError(f"the last line never came ({matching} lines with the prefix; the tail: {carry[-200:]!r})")


def run_shell(session, backend, count, mode):
    script = session.tmp / f"echo-backend-{time.monotonic_ns()}"
    script.write_text(f"#!/bin/sh\n{backend} {count} {mode}\nexec sleep 600\n")
    bundle = session.make_bundle(backend_script=script)
    read_end, write_end = os.pipe()
    corvel = session.start_corvel(bundle, stderr=write_end)
    os.close(write_end)
    try:
        seconds, lines = read_until(read_end, b"[sidecar] line ", count, corvel.popen)
    finally:
        corvel.stop(10)
        os.close(read_end)
    return seconds, count - lines


def run_cat(backend, count, mode):
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["/bin/sh", "-c", f"{backend} {count} {mode} 2>&1 >/dev/null | cat >&2"],
                            stderr=write_end)
    os.close(write_end)
    try:
        seconds, _ = read_until(read_end, b"line ", count, proc)
    finally:
        proc.wait(60)
        os.close(read_end)
    return seconds


def main():
    backend = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    mode = sys.argv[4] if len(sys.argv) > 4 else "per-line"
    shell_times, cat_times = [], []
    lost = 0
    with corvel_e2e.Session() as session:
        for _ in range(repeats):
            seconds, missing = run_shell(session, backend, count, mode)
            shell_times.append(seconds)
            lost += missing
            cat_times.append(run_cat(backend, count, mode))
    ratios = [c / s for s, c in zip(shell_times, cat_times)]
    print(f"{count} standard-error lines ({mode} writes) through the shell, {repeats} runs")
    print(f"shell ms: median {statistics.median(shell_times) * 1000:.0f} "
          f"(min {min(shell_times) * 1000:.0f}, max {max(shell_times) * 1000:.0f})")
    print(f"cat ms:   median {statistics.median(cat_times) * 1000:.0f} "
          f"(min {min(cat_times) * 1000:.0f}, max {max(cat_times) * 1000:.0f})")
    print(f"throughput against cat: median {statistics.median(ratios):.2f}x "
          f"(min {min(ratios):.2f}x, max {max(ratios):.2f}x); goal at least 0.80x")
    print(f"lines lost: {lost}")
    return 0 if lost == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
