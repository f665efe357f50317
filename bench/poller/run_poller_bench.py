#!/usr/bin/env python3
"""The CPU the mascot's 60 ms pointer poller costs while it runs, as a share of one core, with the pointer still
and with the pointer moving in and out of the mascot's rectangle: the shell's process and the X server it asks
(the private Xvfb, which serves nothing else while a phase is measured). The floor is the same shell in the
same run with no rectangles (no poller), under the same pointer: phases alternate within each round, so the
poller's cost is the difference of two neighbouring phases. CPU time is utime + stime from /proc/<pid>/stat,
ended threads included. The poller's cost with the pointer still comes last (goal: at most 0.3% of a core).
Builds nothing.

usage: run_poller_bench.py <bundle dir> [--rounds R] [--seconds S]
The e2e harness (tests/e2e/harness) and the shell tests' helpers (tests/e2e/shell) must be importable; both
are found beside this tree when PYTHONPATH does not name them."""
import argparse
import json
import os
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
try:
    import corvel_e2e
    import shell_e2e
except ImportError:
    sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e" / "harness"))
    sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e" / "shell"))
    import corvel_e2e
    import shell_e2e

SCREEN = (1920, 1080, 24)
MASCOT_AT = (1700, 850)  # beside "main" (1280x800), so the pointer can leave every window of the shell
RECT = {"x": 0, "y": 0, "width": 64, "height": 64}
INSIDE = (MASCOT_AT[0] + 20, MASCOT_AT[1] + 20)
OFF_WINDOWS = (1900, 1060)


def cpu_ns(pid):
    """The process's CPU time, its ended threads included (utime + stime, which the kernel scales to the
    exact run time)."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1_000_000_000 // os.sysconf("SC_CLK_TCK")


def measure(pids, seconds):
    start_cpu, start = sum(cpu_ns(pid) for pid in pids), time.monotonic_ns()
    time.sleep(seconds)
    return (sum(cpu_ns(pid) for pid in pids) - start_cpu) / (time.monotonic_ns() - start)


def mascot_page(reports):
    """Places and shows the mascot, then asks for its next command once a second, so that the floor is a
    quiet shell: a page that polled faster would cost the shell more than the poller does."""
    base = json.dumps(reports.url)
    return reports.report_script() + """<script>
var q = window.__QUELT_INTERNALS__, seen = 0;
q.invoke('plugin:window|set_position', {value: {x: %d, y: %d}})
  .then(function () { return q.invoke('plugin:window|show'); })
  .then(function () { report('shown', true); }, function (e) { report('shown', String(e)); });
function poll() {
  fetch(""" % MASCOT_AT + base + """ + '/bench/cmd', {cache: 'no-store'}).then(function (r) {
    return r.ok ? r.json() : null;
  }).then(function (c) {
    if (!c || c.id <= seen) return;
    seen = c.id;
    return q.invoke(c.cmd, c.args).then(function (v) { report('result', {id: c.id, ok: true, value: v}); },
                                        function (e) { report('result', {id: c.id, ok: false, value: e}); });
  }).catch(function () {}).then(function () { setTimeout(poll, 1000); });
}
poll();
</script>"""


class Mascot:
    def __init__(self, reports):
        self.reports = reports
        self.next_id = 0

    def invoke(self, cmd, args):
        self.next_id += 1
        ident = self.next_id
        self.reports.serve("/bench/cmd", json.dumps({"id": ident, "cmd": cmd, "args": args}), "application/json")
        result = self.reports.wait_for("result", 30, predicate=lambda r: r.get("id") == ident)
        if not result["ok"]:
            sys.exit(f"{cmd} failed in the mascot page: {result['value']!r}")


class Pointer:
    """Still at one place, or moving between the rectangle and a place off every window of the shell."""

    def __init__(self, session):
        self.session = session
        self.mover = None

    def still(self, at):
        self.stop()
        self.session.xrun(["xdotool", "mousemove", "--sync", str(at[0]), str(at[1])])

    def moving(self, period=0.25):
        self.stop()
        script = ("while :; do xdotool mousemove %d %d; sleep %s; xdotool mousemove %d %d; sleep %s; done"
                  % (*INSIDE, period / 2, *OFF_WINDOWS, period / 2))
        self.mover = self.session.spawn(["sh", "-c", script], name="pointer-mover")

    def stop(self):
        if self.mover:
            self.mover.stop(5)
            self.mover = None


def percent(share):
    return f"{share * 100:6.3f}%"


def spread(values):
    return f"{percent(statistics.median(values))} [{percent(min(values)).strip()} .. {percent(max(values)).strip()}]"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bundle_dir")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()
    source = Path(args.bundle_dir)
    if not (source / "corvel").exists():
        sys.exit(f"no shell at {source / 'corvel'}: build the bundle first")

    phases = {key: [] for key in ("idle still", "poller still", "idle moving", "poller moving")}
    with corvel_e2e.Session(window_manager=True, screen=SCREEN) as session, \
            corvel_e2e.ReportServer() as reports:
        routes = {"": "", "assistant": "", "mascot": mascot_page(reports)}
        bundle = session.make_bundle(config={"routes": routes}, source=source)
        corvel = session.start_corvel(bundle, env={"CORVEL_VOICE_CLICK_THROUGH": "1"})
        if reports.wait_for("shown", shell_e2e.START_TIMEOUT) is not True:
            sys.exit(f"the mascot was not shown: {reports.reports('shown')!r}")
        mascot = Mascot(reports)
        pointer = Pointer(session)
        time.sleep(3)  # let start-up work settle
        xvfb = next(p for p in session.processes if p.name == "Xvfb")

        def phase(key, poller):
            mascot.invoke("voice_set_mascot_hit_rects", {"rects": [RECT] if poller else []})
            time.sleep(1)
            phases[key].append(measure((corvel.pid, xvfb.pid), args.seconds))

        try:
            for round_index in range(args.rounds):
                pointer.still(OFF_WINDOWS)
                order = [("idle still", False), ("poller still", True)]
                for key, poller in order if round_index % 2 == 0 else reversed(order):
                    phase(key, poller)
                pointer.moving()
                order = [("idle moving", False), ("poller moving", True)]
                for key, poller in order if round_index % 2 == 0 else reversed(order):
                    phase(key, poller)
                pointer.stop()
                print(f"round {round_index + 1}: " + ", ".join(f"{k} {percent(v[-1])}" for k, v in phases.items()),
                      flush=True)
        finally:
            pointer.stop()
        switches = sum(1 for line in corvel.stderr_lines() if line.startswith("[voice] mascot hit:"))

    print(f"\nshell + X server CPU as a share of one core, {args.rounds} round(s) of {args.seconds:.0f} s a phase; "
          f"median [min .. max]:")
    for key, values in phases.items():
        print(f"  {key:14s} {spread(values)}")
    costs = {}
    for mode in ("moving", "still"):
        cost = [p - i for p, i in zip(phases[f"poller {mode}"], phases[f"idle {mode}"])]
        ratio = [p / i for p, i in zip(phases[f"poller {mode}"], phases[f"idle {mode}"]) if i > 0]
        costs[mode] = cost
        print(f"  pointer {mode:6s}: shell + X with poller / without: "
              f"{statistics.median(ratio):.2f} [{min(ratio):.2f} .. {max(ratio):.2f}]")
    print(f"  ({switches} click-through switches in the moving phases)")
    print(f"  poller cost, pointer moving: {spread(costs['moving'])} of a core")
    print(f"  poller cost, pointer still:  {spread(costs['still'])} of a core; goal at most 0.300%")


if __name__ == "__main__":
    main()
