#!/usr/bin/env python3
"""Process start to the first finished page load: an app on the framework against a bare GTK + WebKitGTK
window loading the same page, alternating, on a private Xvfb. Prints the medians and their ratio.
usage: run_startup_bench.py <quelt_startup> <bare_startup> <webext dir> [runs]"""
import os, select, signal, statistics, subprocess, sys, tempfile, time


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and not number.endswith(b"\n"):
        ready, _, _ = select.select([read_fd], [], [], 0.5)
        if ready:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_fd)
    if not number.strip():
        proc.kill()
        proc.wait()
        sys.exit("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def one_run(argv, env):
    start = time.monotonic()
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=errors)
    elapsed = None
    deadline = start + 60  # a program that never loads must not hang the benchmark
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if ready:
            line = proc.stdout.readline()
            if not line:
                break
            if line.strip() == b"LOADED":
                elapsed = time.monotonic() - start
                break
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if elapsed is None:
        errors.seek(0)
        sys.stderr.write(f"{argv[0]} ended with {proc.returncode} before its page loaded:\n")
        sys.stderr.write(errors.read().decode(errors="replace"))
    return elapsed


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    quelt_app, bare_app, webext = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
                   "XDG_DATA_HOME": home + "/data", "XDG_RUNTIME_DIR": home + "/run",
                   "XDG_CACHE_HOME": home + "/cache",
                   "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent", "GSETTINGS_BACKEND": "memory",
                   "NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11"}
            os.makedirs(home + "/run", mode=0o700)
            quelt_times, bare_times = [], []
            one_run([bare_app], env)  # warm the file cache for both
            one_run([quelt_app, webext], env)
            for _ in range(runs):
                for argv, times in (([bare_app], bare_times), ([quelt_app, webext], quelt_times)):
                    t = one_run(argv, env)
                    if t is None:
                        sys.exit("a start-up program never finished loading: " + argv[0])
                    times.append(t)
    finally:
        xvfb.terminate()
        xvfb.wait()
    q, b = statistics.median(quelt_times), statistics.median(bare_times)
    print(f"startup to first finished load, median of {runs}:")
    print(f"  quelt app   {q * 1000:8.1f} ms")
    print(f"  bare webkit {b * 1000:8.1f} ms")
    print(f"  ratio       {q / b:8.2f}")


if __name__ == "__main__":
    main()
