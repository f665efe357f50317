#!/usr/bin/env python3
"""A page's command round trip: "voice_platform" through the real shell (web-process extension, per-run key
check, access check, dispatcher) against the floor, a bare view with the shell's web settings on the same
transport (a web-process extension sending user messages, answered by the view) with the same object.
Both run the same timing loop (roundtrip_loop.js) and the same page-side wrapper on one private Xvfb, in
interleaved rounds; prints per-call median and range for each, and the ratio shell / floor last. Builds
nothing. Modes: "one" (one call at a time), "inflight" (1,000 calls in flight), "big" (10 MB arguments,
one at a time), "events" (the page emits 10,000 events at once with "plugin:event|emit" and its listener
counts them back; the floor answers each emit and sends its event back as the shell does, a script run in
the view).

usage: run_roundtrip_bench.py <bare_roundtrip> <bundle dir> --floor-extension-dir DIR [--mode M] [--rounds R]
       [--count N] [--warmup W]
The e2e harness (tests/e2e/harness) must be importable; it is found beside this tree when PYTHONPATH
does not name it."""
import argparse
import json
import signal
import statistics
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # leave no cache beside the harness in the source tree
try:
    import corvel_e2e
except ImportError:
    sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e" / "harness"))
    import corvel_e2e

PLATFORM = {"os": "linux", "wayland": False, "mascotSupported": True, "shortcutSupported": True}
REPORT_TIMEOUT = 300  # seconds; generous for a slow machine, bounded so a broken page cannot hang the run
CHECK = "(a) => a && a.os === %s && a.wayland === false" % json.dumps(PLATFORM["os"])


def loop_script():
    return "<script>" + (HERE / "roundtrip_loop.js").read_text(encoding="utf-8") + "</script>"


# The floor's page-side wrapper does what the shell's page API does around its native call.
FLOOR_INVOKE = """<script>
function floorInvoke(cmd, args) {
  if (args === undefined || args === null) args = {};
  return new Promise(function (resolve, reject) {
    var text = JSON.stringify(args);
    window.__floor_ipc(String(cmd), text === undefined ? '{}' : text, function (ok, value) {
      var v = null;
      try { v = JSON.parse(value); } catch (e) { v = value; }
      if (ok) resolve(v); else reject(v);
    });
  });
}
// The page side of the floor's events, as the shell's page API hands them to a listener.
var floorHandlers = new Map();
function floorListen(handler) { floorHandlers.set(1, handler); return Promise.resolve(1); }
window.__floorDeliver = function (ids, message) {
  ids.forEach(function (id) {
    var h = floorHandlers.get(id);
    if (typeof h !== 'function') return;
    try { h({ event: message.event, id: id, payload: message.payload }); } catch (e) { console.error(e); }
  });
};
</script>"""
EVENT = "bench-tick"
EVENTS_PER_BATCH = 10000

BIG = "const BIG = {pad: 'x'.repeat(10 * 1000 * 1000)};"


def runner(mode, invoke, warmup, count, block, report, listen=None):
    if mode == "events":
        emit = f"(i) => {invoke}('plugin:event|emit', {{event: '{EVENT}', payload: {{n: i}}}})"
        return (f"runEventBench({listen}, {emit}, {warmup // EVENTS_PER_BATCH}, {count // EVENTS_PER_BATCH}, "
                f"{EVENTS_PER_BATCH}, {report});")
    if mode == "inflight":
        return (f"runBatchBench(() => {invoke}('voice_platform'), {CHECK}, {max(1, warmup // 100)}, "
                f"{max(3, count // 100)}, 1000, {report});")
    args = ", BIG" if mode == "big" else ""
    return f"{BIG}runRoundtripBench(() => {invoke}('voice_platform'{args}), {CHECK}, {warmup}, {count}, {block}, {report});"


def shell_page(reports, mode, warmup, count, block):
    return (reports.report_script() + loop_script() + "<script>" +
            runner(mode, "window.__QUELT_INTERNALS__.invoke", warmup, count, block,
                   "(s) => report('roundtrip', s)",
                   listen=f"(h) => window.__QUELT_INTERNALS__.listen('{EVENT}', h)") + "</script>")


def floor_page(mode, warmup, count, block):
    return ('<!doctype html><meta charset="utf-8"><title>roundtrip</title>' + loop_script() + FLOOR_INVOKE +
            "<script>" + runner(mode, "floorInvoke", warmup, count, block,
                                "(s) => window.webkit.messageHandlers.report.postMessage(JSON.stringify(s))",
                                listen="floorListen") +
            "</script>")


def checked(stats, who):
    if not isinstance(stats, dict) or "error" in stats or "median_ms" not in stats:
        sys.exit(f"{who}: the page failed: {stats!r}")
    return stats


def run_shell(session, bundle, reports, round_index):
    corvel = session.start_corvel(bundle)
    try:
        stats = reports.wait_for("roundtrip", timeout=REPORT_TIMEOUT, count=round_index + 1)
    except TimeoutError:
        corvel.stop()
        sys.exit("shell: no report from the page\n--- stderr ---\n" + corvel.stderr_text())
    corvel.remember_descendants()
    corvel.send_signal(signal.SIGINT)
    try:
        corvel.wait(30)
    except TimeoutError:
        pass
    corvel.stop()  # ends the shell if it is still up, and any backend it left behind
    return checked(stats, "shell")


def run_floor(session, bare, page_path, extension_dir):
    process = session.spawn([bare, str(page_path), extension_dir], name="bare_roundtrip")
    try:
        match = process.wait_for_stdout(r"^RESULT (.*)$", timeout=REPORT_TIMEOUT)
    except (TimeoutError, corvel_e2e.HarnessError, AssertionError) as error:
        process.stop()
        sys.exit(f"floor: {error}\n--- stderr ---\n" + process.stderr_text())
    process.wait(30)
    return checked(json.loads(match.group(1)), "floor")


def micro(ms):
    return f"{ms * 1000:8.1f} µs"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bare_roundtrip")
    parser.add_argument("bundle_dir")
    parser.add_argument("--floor-extension-dir", required=True)
    parser.add_argument("--mode", choices=("one", "inflight", "big", "events"), default="one")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--warmup", type=int, default=500)
    parser.add_argument("--block", type=int, default=50,
                        help="calls per timed block when the page clock is coarser than 5 µs")
    args = parser.parse_args()
    if args.mode == "big":
        args.count, args.warmup, args.block = min(args.count, 30), min(args.warmup, 3), 1
    if args.mode == "events":
        # Whole batches of 10,000 events: three timed at least, after one at least.
        args.count = max(args.count, 3 * EVENTS_PER_BATCH) // EVENTS_PER_BATCH * EVENTS_PER_BATCH
        args.warmup = max(args.warmup, EVENTS_PER_BATCH) // EVENTS_PER_BATCH * EVENTS_PER_BATCH
    bundle_source = Path(args.bundle_dir)
    if not (bundle_source / "corvel").exists():
        sys.exit(f"no shell at {bundle_source / 'corvel'}: build the bundle first")

    shell_rounds, floor_rounds = [], []
    with corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
        # The overlay windows get empty pages, so only "main" runs the loop.
        routes = {"": shell_page(reports, args.mode, args.warmup, args.count, args.block), "mascot": "", "assistant": ""}
        bundle = session.make_bundle(config={"routes": routes}, source=bundle_source)
        floor_path = session.tmp / "floor.html"
        floor_path.write_text(floor_page(args.mode, args.warmup, args.count, args.block), encoding="utf-8")
        for i in range(args.rounds):
            # Alternate which goes first, so neither always follows the other's clean-up.
            if i % 2 == 0:
                floor_rounds.append(run_floor(session, args.bare_roundtrip, floor_path, args.floor_extension_dir))
                shell_rounds.append(run_shell(session, bundle, reports, i))
            else:
                shell_rounds.append(run_shell(session, bundle, reports, i))
                floor_rounds.append(run_floor(session, args.bare_roundtrip, floor_path, args.floor_extension_dir))
            s, f = shell_rounds[-1], floor_rounds[-1]
            print(f"round {i + 1}: shell median {micro(s['median_ms'])} mean {micro(s['mean_ms'])} | "
                  f"floor median {micro(f['median_ms'])} mean {micro(f['mean_ms'])} | "
                  f"ratio {s['median_ms'] / f['median_ms']:.2f}", flush=True)

    def summary(rounds, key):
        values = [r[key] for r in rounds]
        return statistics.median(values), min(values), max(values)

    what = (f"\"{EVENT}\" events, emitted {EVENTS_PER_BATCH} at once" if args.mode == "events" else
            "\"voice_platform\" round trip")
    print(f"\n{what}, mode {args.mode}, {args.count} calls after {args.warmup} warm-up, "
          f"{args.rounds} round(s); median of rounds [min .. max]:")
    for label, rounds in (("shell", shell_rounds), ("floor", floor_rounds)):
        med, lo, hi = summary(rounds, "median_ms")
        mean, mlo, mhi = summary(rounds, "mean_ms")
        total = statistics.median(r["total_ms"] for r in rounds)
        print(f"  {label}  per-call median {micro(med)} [{lo * 1000:.1f} .. {hi * 1000:.1f}]   "
              f"mean {micro(mean)} [{mlo * 1000:.1f} .. {mhi * 1000:.1f}]   total {total:7.1f} ms")
    first = shell_rounds[0]
    grain = first.get("clock_grain_ms")
    grain_text = f"{grain * 1000:.0f} µs" if grain else "unknown"
    if first["calls_per_sample"] > 1:
        print(f"  (the page clock steps by {grain_text}, so the median is over {first['samples']} blocks of "
              f"{first['calls_per_sample']} calls, each block's time over its calls; the mean is the whole "
              f"run over its calls)")
    else:
        print(f"  (page clock step {grain_text}: each call timed on its own)")

    ratios_median = [s["median_ms"] / f["median_ms"] for s, f in zip(shell_rounds, floor_rounds)]
    ratios_mean = [s["mean_ms"] / f["mean_ms"] for s, f in zip(shell_rounds, floor_rounds)]
    print(f"  ratio shell / floor: median {statistics.median(ratios_median):.2f} "
          f"[{min(ratios_median):.2f} .. {max(ratios_median):.2f}], "
          f"mean {statistics.median(ratios_mean):.2f} [{min(ratios_mean):.2f} .. {max(ratios_mean):.2f}]")


if __name__ == "__main__":
    main()
