#!/usr/bin/env python3
"""The soak: the real shell runs for MINUTES with a backend that asks for the keep-awake hold and lets it go
5 times a second and writes 100 standard-error lines a second (which the shell echoes). The hold is granted
by a stand-in logind inhibitor on the session's private bus, or, with --refused, refused because no lock
service is on the bus. Prints the shell's PSS and private memory (from /proc/<pid>/smaps_rollup) and its
descriptor count each minute, then each after the first minute, at the end, and the growth in between (goal:
PSS grows by at most 5 MB). Each figure is the median of samples taken every 5 s over the half minute up to
that point, so that a passing spike (WebKit's UI side allocates and frees tens of MB now and then) counts
as what it is. PSS counts a share of every page the shell shares, so other programs that map
the same libraries (WebKit's, GTK's) move it by tens of MB as they come and go; private memory is the
shell's own.

  run_soak_bench.py [--minutes M] [--refused]

MINUTES defaults to $CORVEL_SOAK_MINUTES, else 20. Needs the built bundle (build/bundle), the stand-in
inhibitor ($CORVEL_FAKE_INHIBITOR, else build/tests/e2e/power_assertion/fake_inhibitor) and the end-to-end
harness (Xvfb and friends). Exits 1 when the shell or its backend ends early."""

import argparse
import contextlib
import os
import signal
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/e2e/harness"))
import corvel_e2e  # noqa: E402

PAIRS_PER_SECOND = 5
STDERR_LINES_PER_SECOND = 100
GOAL_KIB = 5 * 1024
WARM_UP_SECONDS = 60
SAMPLE_SECONDS = 5
WINDOW_SAMPLES = 6


@contextlib.contextmanager
def lock_service(session, refused):
    """Points the system bus at the private one; with a stand-in logind there unless refused."""
    session.env["DBUS_SYSTEM_BUS_ADDRESS"] = session.bus_address
    if refused:
        yield None
        return
    program = os.environ.get("CORVEL_FAKE_INHIBITOR") or (
        corvel_e2e.build_dir() / "tests/e2e/power_assertion/fake_inhibitor")
    inhibitor = session.spawn([str(program), session.bus_address, "logind"], name="fake-inhibitor")
    inhibitor.wait_for_stdout(r"^ready$", 30)
    try:
        yield inhibitor
    finally:
        inhibitor.stop(5)


def sample(pid):
    """(PSS KiB, private KiB, descriptors) of the shell now."""
    return corvel_e2e.pss_kib(pid), corvel_e2e.private_kib(pid), len(corvel_e2e.open_descriptors(pid))


def median_sample(samples):
    """The median of each figure over the last WINDOW_SAMPLES samples."""
    window = samples[-WINDOW_SAMPLES:]
    return tuple(statistics.median(s[i] for s in window) for i in range(3))


def growth_line(name, first, last, minutes):
    growth = last - first
    return (f"shell {name} after the first minute {first / 1024:.1f} MB, at the end {last / 1024:.1f} MB, "
            f"growth {growth / 1024:+.2f} MB over {minutes:g} min ({growth / 1024 / minutes * 60:+.2f} MB/h)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=float(os.environ.get("CORVEL_SOAK_MINUTES", 20)))
    parser.add_argument("--refused", action="store_true", help="no lock service on the bus")
    options = parser.parse_args()
    if options.minutes * 60 <= WARM_UP_SECONDS:
        parser.error("the soak must last longer than its first minute")
    config = {"forever": True, "pairs_per_second": PAIRS_PER_SECOND,
              "stderr_lines_per_second": STDERR_LINES_PER_SECOND}
    with corvel_e2e.Session() as session, lock_service(session, options.refused):
        bundle = session.make_bundle(backend_script=corvel_e2e.KEEP_AWAKE_BACKEND, config=config)
        corvel = session.start_corvel(bundle)
        started = time.monotonic()
        print(f"soak: {options.minutes:g} min, {PAIRS_PER_SECOND} keep-awake pairs/s "
              f"({'refused' if options.refused else 'granted'}), {STDERR_LINES_PER_SECOND} stderr lines/s",
              flush=True)
        first = last = None
        samples = []
        minute = 0
        end = started + options.minutes * 60
        while time.monotonic() < end:
            next_minute = min(end, started + (minute + 1) * 60)
            while time.monotonic() < next_minute - 0.5 and corvel.running():
                time.sleep(max(0.0, min(next_minute, time.monotonic() + SAMPLE_SECONDS) - time.monotonic()))
                if corvel.running():
                    samples.append(sample(corvel.pid))
            if not corvel.running():
                print(f"soak: the shell ended early (status {corvel.returncode}); its stderr ends:\n" +
                      "\n".join(corvel.stderr_lines()[-20:]))
                return 1
            if "no answer from the shell" in corvel.stderr_text()[-4096:]:
                print("soak: the backend heard no answer from the shell")
                return 1
            minute += 1
            last = median_sample(samples)
            first = first or last
            echoed = sum(1 for line in corvel.stderr_lines() if line.startswith("[sidecar] soak line"))
            print(f"  {minute:3d} min  PSS {last[0] / 1024:7.1f} MB  private {last[1] / 1024:7.1f} MB  "
                  f"descriptors {last[2]:4g}  echoed lines {echoed}", flush=True)
        corvel.send_signal(signal.SIGTERM)
        status = corvel.wait(30)
    minutes = options.minutes - WARM_UP_SECONDS / 60
    print(growth_line("PSS", first[0], last[0], minutes) +
          f"; goal at most {GOAL_KIB / 1024:.0f} MB: {'met' if last[0] - first[0] <= GOAL_KIB else 'missed'}")
    print(growth_line("private memory", first[1], last[1], minutes))
    print(f"shell descriptors after the first minute {first[2]:g}, at the end {last[2]:g}; exit status {status}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
