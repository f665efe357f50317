#!/usr/bin/env python3
"""The backend's standard error echoed end to end through the real shell, next to cat on the same kind of
pipe: the same backend writes COUNT lines; this program reads the shell's (or cat's) standard error from a
pipe and times the first byte to the last line. The backend starts writing once the shell's window is up.
The shell writes more than cat (each line gets its prefix), so throughput is compared in bytes a second.
Shell and cat alternate; for each mode (64 KiB blocks, then one write a line) prints the medians and ranges,
the lines lost, and the ratio (shell / cat bytes a second) last.

  run_shell_echo_bench.py STDERR_ECHO_BACKEND [COUNT] [REPEATS] [per-line|buffered|both]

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

SETTLE_SECONDS = 2


def read_until(fd, prefix, count, proc, limit=120):
    """Reads fd until the line prefix + str(count) has arrived; returns (seconds from the first byte, the
    number of lines that start with prefix, the bytes read).

    The reader is the instrument, so it costs little per byte: it reads into one buffer and counts there,
    without allocating or copying what it reads. (Allocating a fresh bytes object per read made it slower
    on the shell's side, whose lines are longer and whose pipe is larger, than anything it measured.)"""
    last_line = b"\n" + prefix + b"%d\n" % count
    pattern = b"\n" + prefix
    # Carried from one read to the next: enough to see the last line, or a pattern cut in two, whole.
    keep = max(len(last_line), len(pattern))
    buffer = bytearray(keep + (1 << 20))
    view = memoryview(buffer)
    buffer[0:1] = b"\n"  # so that a first line with the prefix counts like every other
    held = 1
    first = None
    matching = 0
    total = 0
    give_up = time.monotonic() + limit
    while time.monotonic() < give_up:
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            if proc.poll() is not None and first is None:
                raise RuntimeError("the process ended before any output")
            continue
        got = os.readv(fd, [view[held:]])
        if not got:
            break
        if first is None:
            first = time.monotonic()
        total += got
        end = held + got
        # Patterns wholly inside the carried bytes were counted by the previous read.
        matching += buffer.count(pattern, max(0, held - len(pattern) + 1), end)
        if end >= len(last_line) and buffer.endswith(last_line, 0, end):
            return time.monotonic() - first, matching, total
        held = min(keep, end)
        buffer[0:held] = bytes(view[end - held:end])
    raise RuntimeError(f"the last line never came ({matching} lines with the prefix; "
                       f"the tail: {bytes(view[:held])!r})")


def run_shell(session, backend, count, mode):
    # The flood starts once the window is up and has settled: the shell's start-up shares the machine
    # with the echo, and is measured by a benchmark of its own.
    trigger = session.tmp / f"echo-start-{time.monotonic_ns()}"
    script = session.tmp / f"echo-backend-{time.monotonic_ns()}"
    script.write_text(f"#!/bin/sh\nwhile [ ! -e {trigger} ]; do sleep 0.05; done\n"
                      f"{backend} {count} {mode}\nexec sleep 600\n")
    bundle = session.make_bundle(backend_script=script)
    read_end, write_end = os.pipe()
    corvel = session.start_corvel(bundle, stderr=write_end)
    os.close(write_end)
    try:
        session.wait_for_window(name="^Corvel$", only_visible=True, timeout=60)
        time.sleep(SETTLE_SECONDS)
        trigger.touch()
        seconds, lines, total = read_until(read_end, b"[sidecar] line ", count, corvel.popen)
    finally:
        corvel.stop(10)
        os.close(read_end)
    return total / seconds, count - lines


def run_cat(backend, count, mode):
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["/bin/sh", "-c", f"{backend} {count} {mode} 2>&1 >/dev/null | cat >&2"],
                            stderr=write_end)
    os.close(write_end)
    try:
        seconds, _, total = read_until(read_end, b"line ", count, proc)
    finally:
        proc.wait(60)
        os.close(read_end)
    return total / seconds


def mib(rate):
    return rate / (1 << 20)


def main():
    backend = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    mode_arg = sys.argv[4] if len(sys.argv) > 4 else "both"
    modes = ("buffered", "per-line") if mode_arg == "both" else (mode_arg,)
    lost = 0
    with corvel_e2e.Session() as session:
        for mode in modes:
            shell_rates, cat_rates = [], []
            for i in range(repeats):
                for who in (("shell", "cat") if i % 2 == 0 else ("cat", "shell")):
                    if who == "shell":
                        rate, missing = run_shell(session, backend, count, mode)
                        shell_rates.append(rate)
                        lost += missing
                    else:
                        cat_rates.append(run_cat(backend, count, mode))
            ratios = [s / c for s, c in zip(shell_rates, cat_rates)]
            print(f"{count} standard-error lines ({mode} writes), {repeats} runs, MiB/s median [range]:")
            print(f"  shell {mib(statistics.median(shell_rates)):8.1f} "
                  f"[{mib(min(shell_rates)):.1f}-{mib(max(shell_rates)):.1f}]")
            print(f"  cat   {mib(statistics.median(cat_rates)):8.1f} "
                  f"[{mib(min(cat_rates)):.1f}-{mib(max(cat_rates)):.1f}]")
            print(f"  lines lost so far: {lost}")
            print(f"  ratio shell / cat in bytes a second: "
                  f"{statistics.median(shell_rates) / statistics.median(cat_rates):.2f} "
                  f"(per run {min(ratios):.2f}-{max(ratios):.2f}); goal at least 1.00")
    return 0 if lost == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
