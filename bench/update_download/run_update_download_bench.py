#!/usr/bin/env python3
"""The updater's download of a 200 MiB body from a local HTTPS server against `curl -o /dev/null` of the same
address, runs interleaved. Prints each throughput, the median ratio (updater / curl) with its spread, and the
throttled event rate.
usage: run_update_download_bench.py <bench_update_download> <https_test_server.py> [runs]"""
import json, os, shutil, signal, statistics, subprocess, sys, tempfile, time

SIZE = 200 * 1024 * 1024


def main():
    program, server_script = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    work = tempfile.mkdtemp(prefix="bench-update-download-")
    server = None
    try:
        body = os.path.join(work, "body")
        with open(body, "wb") as f:
            chunk = os.urandom(1 << 20)
            for _ in range(SIZE >> 20):
                f.write(chunk)
        with open(os.path.join(work, "routes.json"), "w") as f:
            json.dump({"/body": {"file": body}}, f)
        server = subprocess.Popen([sys.executable, server_script, work, os.path.join(work, "routes.json")])
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(work, "port")):
            if time.monotonic() > deadline or server.poll() is not None:
                sys.exit("the HTTPS server did not start")
            time.sleep(0.1)
        port = open(os.path.join(work, "port")).read().strip()
        url, ca = f"https://127.0.0.1:{port}/body", os.path.join(work, "ca.pem")
        ours, theirs, ratios, gaps, events = [], [], [], [], []
        for i in range(runs):
            out = subprocess.run([program, url, ca], capture_output=True, text=True, check=True, timeout=300)
            seconds, size, count, gap = out.stdout.split()
            assert int(size) == SIZE, size
            a = SIZE / float(seconds) / 2**20
            out = subprocess.run(["curl", "-sS", "--cacert", ca, "-o", "/dev/null", "-w", "%{time_total}", url],
                                 capture_output=True, text=True, check=True, timeout=300)
            b = SIZE / float(out.stdout) / 2**20
            ours.append(a)
            theirs.append(b)
            ratios.append(a / b)
            events.append((int(count), float(seconds)))
            gaps.append(float(gap))
            print(f"run {i + 1}: updater {a:.0f} MiB/s, curl {b:.0f} MiB/s, ratio {a / b:.2f}, "
                  f"{count} downloading events in {float(seconds):.2f} s, shortest gap {float(gap):.1f} ms",
                  flush=True)
        print(f"updater median {statistics.median(ours):.0f} MiB/s, curl median {statistics.median(theirs):.0f} MiB/s")
        print(f"ratio median {statistics.median(ratios):.2f} (min {min(ratios):.2f}, max {max(ratios):.2f}) "
              f"goal >= 0.80")
        rate = max(c / (s / 0.2) for c, s in events)
        print(f"downloading events: at most {rate:.2f} per 200 ms over a run (first and last included); "
              f"shortest gap between throttled events {min(gaps):.1f} ms, goal >= 200 ms")
    finally:
        if server:
            server.send_signal(signal.SIGTERM)
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
