#!/usr/bin/env python3
"""The real shell against a bare GTK + WebKitGTK window with the shell's web settings (bench_bare_startup), on
a private X display (the e2e harness's Session). Shell and floor alternate within each round.

  startup    process start to the first paint of the page background (#0a0a0a) in the window: the shell with
             its loading page against the bare window with the same-looking page; once with an empty home,
             once with a login profile (a zsh .zprofile) that takes about 250 ms.
  cpu        cores used by the whole process tree while the loading page shows (a backend that never
             announces its port), against the bare window showing a page without animation.
  memory     proportional set size of the shell and its WebKit processes with its three windows open (the
             demo backend's pages, the overlays hidden), against a bare app showing the same three pages
             from the same backend in hidden overlays of the same kind, the two sharing one web process (two
             web processes in all, as the shell's).
  listening  the backend's listening line to the first paint of the backend's page in "main", against the
             bare window told the same address on its standard input at the same point (its page painted).
             The floor shows the shell's own loading page (loading-dist/index.html, the bytes the shell
             embeds) until then: its pulsing dot repaints a small area every few frames, each repaint
             taking a piece of the drawing library's shared-memory pool, so the backend page's full
             repaint lands on pages of the pool not touched before and faults them in, in the app and in
             the X server alike (12 to 25 ms). A floor showing a still page reused the pages of its last
             full repaint and was spared that cost, which belongs to the page, not to the shell.
             Unlike the shell, the floor loads no web-process extension and gives its documents no page
             script, and makes no overlay windows: the floor is the least any app showing that page
             does, so those costs of the shell's count against it.

Each figure is the median over the runs with its range; the ratio (shell / floor) comes last.
usage: run_shell_bench.py <startup|cpu|memory|listening> <bundle dir> <bare_startup> [runs]"""
import contextlib
import json
import os
import subprocess
import urllib.request
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e" / "harness"))
import corvel_e2e  # noqa: E402
import corvel_xlib  # noqa: E402

LOADING_PAGE = Path(__file__).resolve().parents[2] / "loading-dist" / "index.html"  # as the shell embeds it
BACKGROUND = (10, 10, 10)  # #0a0a0a, the background of the loading page and of the bare page
PROBE = (100, 100)  # a screen point inside the window and away from the dot and the text
PROFILE_SLEEP = 0.25
QUIET_BACKEND = {"steps": []}  # serves nothing it announces: "main" keeps the loading page


def first_paint(session, argv, env, timeout=60):
    """Seconds from the start of argv to the background colour at PROBE; the process is stopped after."""
    start = time.monotonic()
    process = session.spawn(argv, env=env, name=Path(argv[0]).name, cwd=session.home)
    try:
        with corvel_xlib.PixelProbe(session.display) as probe:
            while time.monotonic() - start < timeout:
                if probe.rgb(*PROBE) == BACKGROUND:
                    return time.monotonic() - start
                if not process.running():
                    break
                time.sleep(0.002)
        sys.exit(f"{argv[0]} never painted its page:\n{process.stderr_text()}")
    finally:
        process.stop(timeout=10)
        session.processes.remove(process)


def tree_pids(root):
    return [root, *corvel_e2e.descendant_pids(root)]


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total


def report(title, unit, ours, floor, runs):
    print(f"{title}, median of {runs}:")
    print(f"  shell  {statistics.median(ours):9.1f} {unit}  (range {min(ours):.1f}-{max(ours):.1f})")
    print(f"  floor  {statistics.median(floor):9.1f} {unit}  (range {min(floor):.1f}-{max(floor):.1f})")
    # An idle floor can measure zero (the clock counts in ticks of 10 ms): no ratio for such runs.
    ratios = [a / b for a, b in zip(ours, floor) if b > 0]
    if statistics.median(floor) > 0 and ratios:
        print(f"  ratio  {statistics.median(ours) / statistics.median(floor):9.2f}     "
              f"(per run {min(ratios):.2f}-{max(ratios):.2f})")
    else:
        print("  ratio        n/a     (the floor measured zero)")


def bench_startup(bundle_dir, bare, runs):
    with corvel_e2e.Session(private_bus=False) as session:
        bundle = session.make_bundle(config=QUIET_BACKEND, source=bundle_dir)
        zsh = {"SHELL": "/usr/bin/zsh"}
        first_paint(session, [bare, "--stay"], {})  # warm the file cache for both
        first_paint(session, [str(bundle.program)], zsh)
        cases = {"empty home": "", "login profile": f"sleep {PROFILE_SLEEP}\n"}
        for case, profile in cases.items():
            (session.home / ".zprofile").write_text(profile)
            ours, floor = [], []
            for _ in range(runs):
                floor.append(first_paint(session, [bare, "--stay"], {}) * 1000)
                ours.append(first_paint(session, [str(bundle.program)], zsh) * 1000)
            report(f"start to first paint, {case}", "ms", ours, floor, runs)


def steady_cpu(session, argv, env, settle=3.0, window=5.0):
    """Cores the process tree uses over `window` seconds once the page has been shown `settle` seconds."""
    first_paint_process = session.spawn(argv, env=env, name=Path(argv[0]).name, cwd=session.home)
    try:
        with corvel_xlib.PixelProbe(session.display) as probe:
            corvel_e2e.wait_until(lambda: probe.rgb(*PROBE) == BACKGROUND, 60, interval=0.01,
                                  what=f"{argv[0]} to paint its page")
        time.sleep(settle)
        pids = tree_pids(first_paint_process.pid)
        before, t0 = cpu_seconds(pids), time.monotonic()
        time.sleep(window)
        return (cpu_seconds(pids) - before) / (time.monotonic() - t0)
    finally:
        first_paint_process.stop(timeout=10)
        session.processes.remove(first_paint_process)


def bench_cpu(bundle_dir, bare, runs):
    with corvel_e2e.Session(private_bus=False) as session:
        bundle = session.make_bundle(config=QUIET_BACKEND, source=bundle_dir)
        ours, floor = [], []
        for _ in range(runs):
            floor.append(steady_cpu(session, [bare, "--stay"], {}) * 100)
            ours.append(steady_cpu(session, [str(bundle.program)], {}) * 100)
        report("cores while the loading page shows", "% of a core", ours, floor, runs)
        print(f"  goal: under 10% of a core; the shell's worst run {max(ours):.1f}%")


def app_pids(root):
    """The process and its descendants, without the backend and what it started."""
    backend = set()
    for pid in corvel_e2e.descendant_pids(root):
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() == "corvel-backend":
                backend.update([pid, *corvel_e2e.descendant_pids(pid)])
        except OSError:
            continue
    return [pid for pid in tree_pids(root) if pid not in backend]


def app_pss(session, argv, windows, settle=8.0):
    """PSS in MiB of the app's processes once `windows` windows named Corvel (0: any one window) exist and
    their pages have had `settle` seconds to load."""
    process = session.spawn(argv, name=Path(argv[0]).name, cwd=session.home)
    try:
        if windows:
            corvel_e2e.wait_until(lambda: len(session.find_windows(name="^Corvel$")) >= windows, 60,
                                  what=f"{windows} windows")
        else:
            corvel_e2e.wait_until(lambda: session.find_windows(pid=process.pid), 60, what="a window")
        time.sleep(settle)
        return pss_kib(app_pids(process.pid)) / 1024
    finally:
        process.stop(timeout=10)
        session.processes.remove(process)


def start_backend(bundle_dir):
    """The bundle's backend on a free port, as the shell starts it; returns (process, port)."""
    env = dict(os.environ, TORVA_AGENT_PORT="0")
    backend = subprocess.Popen([str(Path(bundle_dir) / "corvel-backend")], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        line = backend.stdout.readline().decode()
        if not line:
            break
        if line.startswith("TORVA_AGENT_LISTENING port="):
            return backend, int(line.split("=", 1)[1])
    backend.kill()
    backend.wait()
    sys.exit("the backend did not announce its port")


def bench_memory(bundle_dir, bare, runs):
    with corvel_e2e.Session(private_bus=False) as session:
        program = str(Path(bundle_dir) / "corvel")
        ours, floor = [], []
        for _ in range(runs):
            backend, port = start_backend(bundle_dir)
            try:
                base = f"http://127.0.0.1:{port}"
                floor.append(app_pss(session, [bare, "--stay", "--url", base + "/", "--overlay",
                                               base + "/#/mascot", "--overlay", base + "/#/assistant"], 0))
            finally:
                backend.terminate()
                backend.wait(10)
            ours.append(app_pss(session, [program], 3))
        report("PSS with the app's three windows open, overlays hidden", "MiB", ours, floor, runs)
        print(f"  goal: at most 1.05x; the shell's worst run {max(ours):.1f} MiB")


BACKEND_PAGE = (18, 52, 86)  # #123456, the backend page's background: unlike the loading page's
BACKEND_ROUTES = {"": "<!doctype html><style>html,body{margin:0;height:100%;background:#123456}</style>"
                      "<body><p>backend</p></body>",
                  "mascot": "", "assistant": ""}


def until_colour(probe, colour, process, start, timeout=60):
    while time.monotonic() - start < timeout:
        if probe.rgb(*PROBE) == colour:
            return time.monotonic() - start
        if not process.running():
            break
        time.sleep(0.001)
    sys.exit(f"{process.name} never painted the colour {colour}:\n{process.stderr_text()}")


def listening_shell(session, bundle, record):
    process = session.start_corvel(bundle)
    try:
        with corvel_xlib.PixelProbe(session.display) as probe:
            until_colour(probe, BACKGROUND, process, time.monotonic())
            port = None
            deadline = time.monotonic() + 30
            while port is None and time.monotonic() < deadline:
                with contextlib.suppress(OSError):
                    for line in record.read_text().splitlines():
                        event = json.loads(line)
                        if event.get("event") == "listening":
                            port = event["port"]
                time.sleep(0.01)
            time.sleep(1.0)  # the loading page settles, as the floor's does
            request = urllib.request.Request(f"http://127.0.0.1:{port}/stdout", method="POST",
                                             data=f"TORVA_AGENT_LISTENING port={port}".encode())
            # The backend prints the line before it answers: the answer's arrival is the line's time at the
            # latest, which leans (by far less than a millisecond) towards the shell.
            urllib.request.urlopen(request, timeout=10).read()
            return until_colour(probe, BACKEND_PAGE, process, time.monotonic()) * 1000
    finally:
        process.stop(timeout=10)
        session.processes.remove(process)


def listening_floor(session, bare, port):
    process = session.spawn([bare, "--page", str(LOADING_PAGE), "--url-from-stdin"], name="bare_startup",
                            cwd=session.home)
    try:
        with corvel_xlib.PixelProbe(session.display) as probe:
            until_colour(probe, BACKGROUND, process, time.monotonic())
            time.sleep(1.0)
            start = time.monotonic()
            process.write_stdin(f"http://127.0.0.1:{port}/\n")
            return until_colour(probe, BACKEND_PAGE, process, start) * 1000
    finally:
        process.stop(timeout=10)
        session.processes.remove(process)


def bench_listening(bundle_dir, bare, runs):
    with corvel_e2e.Session(private_bus=False) as session:
        record = session.tmp / "backend-record.jsonl"
        bundle = session.make_bundle(config={"routes": BACKEND_ROUTES, "steps": [], "record": str(record)},
                                     source=bundle_dir)
        served = session.tmp / "floor-backend.json"
        served.write_text(json.dumps({"routes": BACKEND_ROUTES}))
        server = session.spawn([sys.executable, str(corvel_e2e.SCRIPTED_BACKEND)], name="floor-backend",
                               env={"CORVEL_SCRIPTED_BACKEND_CONFIG": str(served), "TORVA_AGENT_PORT": "0"})
        port = int(server.wait_for_stdout(r"^TORVA_AGENT_LISTENING port=(\d+)$", 30).group(1))
        ours, floor = [], []
        for _ in range(runs):
            record.unlink(missing_ok=True)
            floor.append(listening_floor(session, bare, port))
            ours.append(listening_shell(session, bundle, record))
        report("listening line to the backend page painted in main", "ms", ours, floor, runs)


def main():
    modes = {"startup": bench_startup, "cpu": bench_cpu, "memory": bench_memory, "listening": bench_listening}
    if len(sys.argv) < 4 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    mode, bundle_dir, bare = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    # On a busy machine a raised priority (when allowed) keeps other work from dominating the figures;
    # every program measured inherits it, so the floor gets the same.
    with contextlib.suppress(PermissionError):
        os.nice(-10)
    modes[mode](bundle_dir, bare, runs)


if __name__ == "__main__":
    main()
