#!/usr/bin/env python3
"""An X11 global shortcut from the key press to its handler. The driver presses Super+F12 through XTest
(libXtst, in this process) and takes the time the X server has the request; the handler reports back over a
TCP connection the driver listens on, and the time it is read ends the sample.

- shell: the real shell; its main page registers the shortcut with "voice_set_shortcut" and its
  "corvel:voice-activate" listener sends the state over a WebSocket to the driver.
- floor: bench_bare_shortcut, a bare GTK window with a web view that grabs the same combination and hands the
  state from its native event filter to its page, which sends it over a WebSocket to the driver the same way.

Both reach the driver through WebKit's network process, so the hop is in both. Median over N presses per
round, rounds alternating; the ratio (shell / floor) comes last.

usage: run_shortcut_bench.py <bench_bare_shortcut> <bundle dir> [--rounds R] [--presses N] [--warmup W]"""
import argparse
import base64
import ctypes
import ctypes.util
import hashlib
import json
import select
import signal
import socket
import statistics
import struct
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
try:
    import corvel_e2e
except ImportError:
    sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e" / "harness"))
    import corvel_e2e

TIMEOUT = 60.0
# Not Ctrl+Alt+F12: the X server keeps Ctrl+Alt+Fn for switching virtual terminals.
KEYSYMS = ("Super_L",)
KEY = "F12"
MASK = 64  # Mod4Mask, Super here


class XTest:
    def __init__(self, display_name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            sys.exit("cannot open the X display")

    def code(self, name):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))

    def key(self, name, down):
        self.xtst.XTestFakeKeyEvent(self.display, self.code(name), 1 if down else 0, 0)
        # A round trip: the press is in the server's hands when it returns.
        self.x11.XSync(self.display, 0)


def read_line(conn, buffer, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while b"\n" not in buffer:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([conn], [], [], left)[0]:
            raise TimeoutError("no answer from the handler")
        chunk = conn.recv(4096)
        if not chunk:
            raise ConnectionError("the handler closed its connection")
        buffer += chunk
    line, _, rest = buffer.partition(b"\n")
    return line.decode(), rest


class WebSocket:
    """The server end of one WebSocket (text frames only, as much as the page sends)."""

    def __init__(self, conn):
        self.conn = conn
        self.buffer = b""
        request, self.buffer = self._until(b"\r\n\r\n")
        key = next(line.split(":", 1)[1].strip() for line in request.decode().split("\r\n")
                   if line.lower().startswith("sec-websocket-key:"))
        accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode())
                                  .digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())

    def _until(self, marker):
        while marker not in self.buffer:
            self._fill()
        head, _, rest = self.buffer.partition(marker)
        return head, rest

    def _fill(self, timeout=TIMEOUT):
        if not select.select([self.conn], [], [], timeout)[0]:
            raise TimeoutError("no message from the page")
        chunk = self.conn.recv(65536)
        if not chunk:
            raise ConnectionError("the page closed its WebSocket")
        self.buffer += chunk

    def _take(self, n):
        while len(self.buffer) < n:
            self._fill()
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self):
        first, second = self._take(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._take(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._take(8))[0]
        mask = self._take(4) if second & 0x80 else b"\0\0\0\0"
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(self._take(length)))
        if first & 0x0F == 0x8:
            raise ConnectionError("the page closed its WebSocket")
        return payload.decode()

    def send(self, text):
        data = text.encode()
        self.conn.sendall(bytes([0x81, len(data)]) + data)


def page(port):
    return """<!doctype html><meta charset="utf-8"><title>shortcut bench</title><script>
const q = window.__QUELT_INTERNALS__;
const ws = new WebSocket("ws://127.0.0.1:%d/");
ws.onmessage = (m) => ws.send("echo " + m.data);
q.listen("corvel:voice-activate", (e) => ws.send(e.payload.state));
ws.onopen = () => q.invoke("voice_set_shortcut", {accelerator: "Super+F12"})
  .then(() => ws.send("ready"), (e) => ws.send("error " + e));
</script>""" % port


def floor_page(port):
    return """<!doctype html><meta charset="utf-8"><title>shortcut bench</title><script>
const ws = new WebSocket("ws://127.0.0.1:%d/");
ws.onmessage = (m) => ws.send("echo " + m.data);
window.__key = (state) => ws.send(state);
ws.onopen = () => ws.send("ready");
</script>""" % port


def run_presses(xtest, receive, presses, warmup):
    samples = []
    for name in KEYSYMS:
        xtest.key(name, True)
    try:
        for i in range(warmup + presses):
            start = time.perf_counter_ns()
            xtest.key(KEY, True)
            state = receive()
            elapsed = time.perf_counter_ns() - start
            if state != "pressed":
                raise AssertionError(f"expected pressed, got {state!r}")
            xtest.key(KEY, False)
            if receive() != "released":
                raise AssertionError("expected released")
            if i >= warmup:
                samples.append(elapsed / 1000.0)
            time.sleep(0.005)
    finally:
        for name in reversed(KEYSYMS):
            xtest.key(name, False)
    return samples


def run_floor(session, bare, listener, xtest, presses, warmup):
    page_file = session.tmp / "bare-shortcut.html"
    page_file.write_text(floor_page(listener.getsockname()[1]))
    process = session.spawn([bare, str(page_file), KEY, str(MASK)], name="bare_shortcut")
    try:
        listener.settimeout(TIMEOUT)
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        ws = WebSocket(conn)
        if ws.receive() != "ready":
            sys.exit("floor: the page did not start")
        samples = run_presses(xtest, ws.receive, presses, warmup)
        conn.close()
        return samples
    finally:
        process.stop()


def run_shell(session, bundle, listener, xtest, presses, warmup):
    corvel = session.start_corvel(bundle)
    try:
        listener.settimeout(TIMEOUT)
        conn, _ = listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        ws = WebSocket(conn)
        first = ws.receive()
        if first != "ready":
            sys.exit(f"shell: the page could not register the shortcut: {first}")
        samples = run_presses(xtest, ws.receive, presses, warmup)
        conn.close()
        return samples
    finally:
        corvel.remember_descendants()
        corvel.send_signal(signal.SIGINT)
        try:
            corvel.wait(30)
        except TimeoutError:
            pass
        corvel.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bare_shortcut")
    parser.add_argument("bundle_dir")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--presses", type=int, default=200)
    parser.add_argument("--warmup", type=int, default=20)
    args = parser.parse_args()
    bundle_source = Path(args.bundle_dir)
    if not (bundle_source / "corvel").exists():
        sys.exit(f"no shell at {bundle_source / 'corvel'}: build the bundle first")

    shell_rounds, floor_rounds = [], []
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    with listener, corvel_e2e.Session() as session:
        xtest = XTest(session.display)
        routes = {"": page(listener.getsockname()[1]), "mascot": "", "assistant": ""}
        bundle = session.make_bundle(config={"routes": routes}, source=bundle_source)
        for i in range(args.rounds):
            order = ("floor", "shell") if i % 2 == 0 else ("shell", "floor")
            for who in order:
                if who == "floor":
                    floor_rounds.append(statistics.median(
                        run_floor(session, args.bare_shortcut, listener, xtest, args.presses, args.warmup)))
                else:
                    samples = run_shell(session, bundle, listener, xtest, args.presses, args.warmup)
                    shell_rounds.append(statistics.median(samples))
            s, f = shell_rounds[-1], floor_rounds[-1]
            print(f"round {i + 1}: shell median {s:8.1f} µs | floor median {f:8.1f} µs | ratio {s / f:.2f}",
                  flush=True)

    ratios = [s / f for s, f in zip(shell_rounds, floor_rounds)]
    print(f"\nSuper+F12 from XTest press to handler, median of {args.presses} presses per round, "
          f"{args.rounds} round(s); median of rounds [min .. max]:")
    for label, rounds in (("shell", shell_rounds), ("floor", floor_rounds)):
        print(f"  {label}  {statistics.median(rounds):8.1f} µs [{min(rounds):.1f} .. {max(rounds):.1f}]")
    print(json.dumps({"shell_us": shell_rounds, "floor_us": floor_rounds}))
    print(f"  ratio shell / floor: {statistics.median(shell_rounds) / statistics.median(floor_rounds):.2f} "
          f"(per round {min(ratios):.2f} .. {max(ratios):.2f})")


if __name__ == "__main__":
    main()
