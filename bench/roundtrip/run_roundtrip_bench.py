#!/usr/bin/env python3
"""A page's command round trip: "voice_platform" through the real shell (web-process extension, per-run key
check, access check, dispatcher) against the floor, a bare view with the shell's web settings on the same
transport (a web-process extension sending user messages, answered by the view) with the same object.
The floor also has the shell's windows: once its page has loaded, two hidden windows whose views share a
second web process, as the shell's overlays do (the shell's UI process serves that process's connection and
those views' sources on every call, so a floor without them would measure less than the shell's path).
Both run the same timing loop (roundtrip_loop.js) and the same page-side wrapper on one private Xvfb.
With the page clock's 1 ms steps, one-at-a-time calls are timed in blocks that last at least 100 steps
(about 250 calls), so that the clock's rounding moves a block's figure by 1% at most.

Each round starts the shell and the floor together and waits until both have gone quiet (the shell's
overlay windows start their own web processes after its main page has loaded; measured before that, the
figure would be the shell's start-up sharing the cores with the calls). Then the two pages take turns,
one timing its share of calls while the other waits, the first alternating from turn to turn. A shell turn
is compared with the floor turn beside it, so load that comes and goes on a shared machine weighs on both
alike. Prints each round's per-call medians and the median of its paired turn ratios, then the median and
range over the rounds, and the ratio shell / floor last. Builds nothing. Modes: "one" (one call at a time),
"inflight" (1,000 calls in flight), "big" (10 MB arguments, one at a time), "events" (the page emits
10,000 events at once with "plugin:event|emit" and its listener counts them back; the floor answers each
emit and sends its event back as the shell does, a script run in the view).

usage: run_roundtrip_bench.py <bare_roundtrip> <bundle dir> --floor-extension-dir DIR [--mode M]
       [--rounds R] [--turns T] [--count N] [--warmup W]
The e2e harness (tests/e2e/harness) must be importable; it is found beside this tree when PYTHONPATH
does not name it."""
import argparse
import http.server
import json
import os
import signal
import statistics
import sys
import threading
import time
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
WHO = ("shell", "floor")

# The programs count as quiet once their processes together want less than this share of one core (the CPU
# they use plus the time they wait for one) over QUIET_INTERVALS intervals in a row: at rest the shell with
# its three web processes and the scripted backend wants about a tenth of a core, the floor less.
QUIET_SHARE = 0.3
QUIET_INTERVAL = 0.25  # seconds
QUIET_INTERVALS = 2
QUIET_LIMIT = 30  # seconds; past it the round starts anyway and says so
TURN_HOLD = 20  # seconds a page's request for its turn is held before it is told to ask again

# Per turn, by mode: what --count counts and its default, and the warm-up before the first turn.
COUNTS = {"one": ("calls", 4000, 500), "big": ("calls", 3, 1), "inflight": ("batches of 1,000 calls", 2, 1),
          "events": ("batches of 10,000 events", 1, 1)}
EVENT = "bench-tick"
EVENTS_PER_BATCH = 10000
INFLIGHT = 1000

BIG = "const BIG = {pad: 'x'.repeat(10 * 1000 * 1000)};"


class TurnGate:
    """HTTP on 127.0.0.1: GET /<who>/<round>/<turn> answers once the runner has opened that turn. The request
    is held until then (up to TURN_HOLD seconds, then 404 and the page asks again)."""

    def __init__(self):
        self._open = set()
        self._cond = threading.Condition()
        gate = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                key = self.path.split("?", 1)[0]
                with gate._cond:
                    opened = gate._cond.wait_for(lambda: key in gate._open, timeout=TURN_HOLD)
                body = b"go" if opened else b""
                self.send_response(200 if opened else 404)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, name="turn-gate", daemon=True).start()

    def open(self, who, round_index, turn):
        with self._cond:
            self._open.add(f"/{who}/{round_index}/{turn}")
            self._cond.notify_all()

    def close(self):
        # A request still held ends with its daemon thread; no page waits for it any more.
        self.httpd.shutdown()
        self.httpd.server_close()


def wanted_ns(pids):
    """Per thread of pids: nanoseconds on a CPU plus nanoseconds waiting for one (schedstat)."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                fields = Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()
            except OSError:
                continue
            out[int(tid)] = int(fields[0]) + int(fields[1])
    return out


def tree(processes):
    pids = []
    for process in processes:
        pids += [process.pid] + corvel_e2e.descendant_pids(process.pid)
    return pids


def wait_until_quiet(processes):
    """Seconds until the processes and their descendants went quiet, or None when they had not within
    QUIET_LIMIT. A thread that appears between two looks counts with all it has wanted so far."""
    start = time.monotonic()
    last = wanted_ns(tree(processes))
    quiet = 0
    while time.monotonic() - start < QUIET_LIMIT:
        time.sleep(QUIET_INTERVAL)
        now = wanted_ns(tree(processes))
        wanted = sum(max(0, ns - last.get(tid, 0)) for tid, ns in now.items())
        last = now
        quiet = quiet + 1 if wanted < QUIET_SHARE * QUIET_INTERVAL * 1e9 else 0
        if quiet >= QUIET_INTERVALS:
            return time.monotonic() - start
    return None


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


def measure_script(mode, invoke, count, block, listen):
    """The expression answering the page's turn function (see roundtrip_loop.js)."""
    if mode == "events":
        emit = f"(i) => {invoke}('plugin:event|emit', {{event: '{EVENT}', payload: {{n: i}}}})"
        return f"eventTurns({listen}, {emit}, {count}, {EVENTS_PER_BATCH})"
    if mode == "inflight":
        return f"inflightTurns(() => {invoke}('voice_platform'), {CHECK}, {count}, {INFLIGHT})"
    args = ", BIG" if mode == "big" else ""
    return f"roundtripTurns(() => {invoke}('voice_platform'{args}), {CHECK}, {count}, {block})"


def page_script(who, gate, args, round_index, invoke, listen, report):
    """Runs the round's turns; `report` is a JS function (turn, stats) -> Promise."""
    measure = measure_script(args.mode, invoke, args.count, args.block, listen)
    turn_url = json.dumps(f"{gate.url}/{who}/{round_index}/")
    return ("<script>" + (BIG if args.mode == "big" else "") +
            f"takeTurns({measure}, {args.warmup}, {args.turns}, {turn_url}, {report});</script>")


def shell_page(reports, gate, args, round_index):
    report = "(turn, s) => report('turn-shell', {turn: turn, stats: s})"
    return (reports.report_script() + loop_script() +
            page_script("shell", gate, args, round_index, "window.__QUELT_INTERNALS__.invoke", report=report,
                        listen=f"(h) => window.__QUELT_INTERNALS__.listen('{EVENT}', h)"))


def floor_page(reports, gate, args, round_index):
    # After its last turn (or a failure) the page tells the floor program, which then ends.
    report = ("(turn, s) => report('turn-floor', {turn: turn, stats: s}).then(() => { "
              f"if (turn === {args.turns - 1} || s.error) "
              "window.webkit.messageHandlers.report.postMessage(JSON.stringify(s)); })")
    return ('<!doctype html><meta charset="utf-8"><title>roundtrip</title>' + reports.report_script() +
            loop_script() + FLOOR_INVOKE +
            page_script("floor", gate, args, round_index, "floorInvoke", report=report, listen="floorListen"))


def turn_stats(value, who):
    stats = value.get("stats") if isinstance(value, dict) else None
    if not isinstance(stats, dict) or "error" in stats or "median_ms" not in stats:
        sys.exit(f"{who}: the page failed: {value!r}")
    return stats


def stop_shell(corvel):
    corvel.remember_descendants()
    corvel.send_signal(signal.SIGINT)
    try:
        corvel.wait(30)
    except TimeoutError:
        pass
    corvel.stop()  # ends the shell if it is still up, and any backend it left behind


def run_round(session, bundles, reports, gate, args, round_index):
    """Both programs, started together, their turns interleaved; answers {who: [turn stats]} and the
    seconds they took to go quiet."""
    floor = session.spawn([args.bare_roundtrip, str(bundles["floor"]), args.floor_extension_dir],
                          name="bare_roundtrip")
    corvel = session.start_corvel(bundles["shell"])
    turns = {who: [] for who in WHO}
    try:
        quiet_after = wait_until_quiet([floor, corvel])
        if quiet_after is None:
            print(f"  (still busy after {QUIET_LIMIT} s; the round starts anyway)", flush=True)
        for turn in range(args.turns):
            order = WHO if (turn + round_index) % 2 == 0 else WHO[::-1]
            for who in order:
                gate.open(who, round_index, turn)
                try:
                    value = reports.wait_for(f"turn-{who}", timeout=REPORT_TIMEOUT,
                                             count=round_index * args.turns + turn + 1)
                except TimeoutError:
                    log = corvel.stderr_text() if who == "shell" else floor.stderr_text()
                    sys.exit(f"{who}: no report from the page for turn {turn + 1}\n--- stderr ---\n{log}")
                turns[who].append(turn_stats(value, who))
        try:
            floor.wait(30)
        except TimeoutError:
            pass
    finally:
        stop_shell(corvel)
        floor.stop()
    return turns, quiet_after


def micro(ms):
    return f"{ms * 1000:8.1f} µs"


def round_figures(turns):
    """The round's per-call median (the median of its turns') and mean (all its calls' time over them)."""
    median = statistics.median(t["median_ms"] for t in turns)
    mean = sum(t["total_ms"] for t in turns) / sum(t["count"] for t in turns)
    return median, mean


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bare_roundtrip")
    parser.add_argument("bundle_dir")
    parser.add_argument("--floor-extension-dir", required=True)
    parser.add_argument("--mode", choices=tuple(COUNTS), default="one")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--turns", type=int, default=10, help="turns of each program in a round")
    parser.add_argument("--count", type=int, default=None,
                        help="per turn: calls (one, big) or batches (inflight, events); default by mode")
    parser.add_argument("--warmup", type=int, default=None,
                        help="before the first turn, in the same unit as --count; default by mode")
    parser.add_argument("--block", type=int, default=0,
                        help="calls per timed block when the page clock is coarser than 5 µs; 0 (the default) "
                             "sizes a block to last 100 clock steps")
    args = parser.parse_args()
    unit, default_count, default_warmup = COUNTS[args.mode]
    args.count = max(1, args.count if args.count is not None else default_count)
    args.warmup = max(0, args.warmup if args.warmup is not None else default_warmup)
    if args.mode == "big":
        args.block = 1
    bundle_source = Path(args.bundle_dir)
    if not (bundle_source / "corvel").exists():
        sys.exit(f"no shell at {bundle_source / 'corvel'}: build the bundle first")

    rounds = []
    with corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
        gate = TurnGate()
        try:
            # The overlay windows get empty pages, so only "main" runs the loop.
            bundles = {"floor": session.tmp / "floor.html"}
            for round_index in range(args.rounds):
                # Each round's pages open that round's turns.
                bundles["shell"] = session.make_bundle(
                    config={"routes": {"": shell_page(reports, gate, args, round_index), "mascot": "",
                                       "assistant": ""}}, source=bundle_source)
                bundles["floor"].write_text(floor_page(reports, gate, args, round_index), encoding="utf-8")
                turns, quiet_after = run_round(session, bundles, reports, gate, args, round_index)
                ratios = [s["median_ms"] / f["median_ms"] for s, f in zip(turns["shell"], turns["floor"])]
                (s_med, s_mean), (f_med, f_mean) = round_figures(turns["shell"]), round_figures(turns["floor"])
                rounds.append({"shell": (s_med, s_mean), "floor": (f_med, f_mean),
                               "ratio": statistics.median(ratios), "mean_ratio": s_mean / f_mean,
                               "first": turns["shell"][0]})
                print(f"round {round_index + 1}: shell median {micro(s_med)} mean {micro(s_mean)} | "
                      f"floor median {micro(f_med)} mean {micro(f_mean)} | paired turns' ratio "
                      f"{rounds[-1]['ratio']:.2f} [{min(ratios):.2f} .. {max(ratios):.2f}] | "
                      f"quiet after {quiet_after if quiet_after is not None else QUIET_LIMIT:.1f} s", flush=True)
        finally:
            gate.close()

    def summary(key, index):
        values = [r[key][index] for r in rounds]
        return statistics.median(values), min(values), max(values)

    what = (f"\"{EVENT}\" events, emitted {EVENTS_PER_BATCH} at once" if args.mode == "events" else
            "\"voice_platform\" round trip")
    print(f"\n{what}, mode {args.mode}, {args.turns} turns of {args.count} {unit} each after {args.warmup} "
          f"warm-up, {args.rounds} round(s); median of rounds [min .. max]:")
    for label in WHO:
        med, lo, hi = summary(label, 0)
        mean, mlo, mhi = summary(label, 1)
        print(f"  {label}  per-call median {micro(med)} [{lo * 1000:.1f} .. {hi * 1000:.1f}]   "
              f"mean {micro(mean)} [{mlo * 1000:.1f} .. {mhi * 1000:.1f}]")
    first = rounds[0]["first"]
    grain = first.get("clock_grain_ms")
    grain_text = f"{grain * 1000:.0f} µs" if grain else "unknown"
    if args.mode in ("inflight", "events"):
        print(f"  (each sample is a batch's time over its size; a round's median is the median of its turns')")
    elif first["calls_per_sample"] > 1:
        print(f"  (the page clock steps by {grain_text}, so each turn's median is over blocks of "
              f"{first['calls_per_sample']} calls, each block's time over its calls; the mean is the whole "
              f"run over its calls)")
    else:
        print(f"  (page clock step {grain_text}: each call timed on its own)")

    ratios = [r["ratio"] for r in rounds]
    mean_ratios = [r["mean_ratio"] for r in rounds]
    print(f"  ratio shell / floor (each round the median of its paired turns): median "
          f"{statistics.median(ratios):.2f} [{min(ratios):.2f} .. {max(ratios):.2f}], "
          f"mean {statistics.median(mean_ratios):.2f} [{min(mean_ratios):.2f} .. {max(mean_ratios):.2f}]")


if __name__ == "__main__":
    main()
