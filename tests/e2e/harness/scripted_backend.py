#!/usr/bin/python3
"""A scripted stand-in for corvel-backend, driven by a JSON file.

The configuration is read from $CORVEL_SCRIPTED_BACKEND_CONFIG when set, else from the file beside this
program named after it plus ".json" (make_bundle writes corvel-backend.json). Every key is optional:

  "serve": true          serve HTTP on 127.0.0.1 at TORVA_AGENT_PORT ("0" or unset: a free port)
  "html": "..."          the document served at "/"
  "routes": {"": "...", "mascot": "...", "assistant": "..."}
                         instead of "html": "/" picks the markup by location.hash ("#/mascot" ...), see
                         corvel_e2e.routes_document
  "files": {"/a.js": "text" or {"body": "...", "type": "text/javascript", "headers": {"Name": "value"}}}
                                                                           more paths to serve
  "steps": [...]         run in order at start; default [{"stdout": "TORVA_AGENT_LISTENING port={port}"}]
      {"stdout": "line"} / {"stderr": "line"}   one line ("{port}" is replaced by the served port)
      {"stdout_hex": "ff0a"} / {"stderr_hex": "..."}  raw bytes, written as they are (no line break added)
      {"sleep": seconds}
      {"wait_stdin": "regex", "timeout": 30}    until a line from the shell matches (fails: exit 3)
      {"close": "stdout" | "stderr"}
      {"exit": code}
  "on_stdin": [{"match": "regex", "stdout": "line", "stderr": "line", "once": false}]
                         answers to lines from the shell, written when a line matches
  "ignore_sigterm": false   record SIGTERM and go on (the shell then has to kill)
  "watch_stdin": null    true/false overrides TORVA_AGENT_WATCH_STDIN ("1": exit when stdin closes)
  "exit_code": 0         status when ending on SIGTERM or closed stdin
  "record": "/path"      append JSON lines: {"event": "start", "pid", "argv", "env"}, {"event": "listening",
                         "port"}, {"event": "stdin", "line"}, {"event": "stdin_closed"}, {"event": "signal",
                         "signal": "SIGTERM"}, {"event": "http", "method", "path"}, {"event": "exit", "code"};
                         each with "t" (time.time()). Environment values that are not UTF-8 keep their bytes
                         as surrogate escapes (value.encode("utf-8", "surrogateescape") gives them back).

HTTP besides the pages: POST /stdout and POST /stderr print the request body as one line; GET /stdin
answers the shell's lines so far as a JSON array; GET /env answers the environment as a JSON object.
"""

import http.server
import json
import os
import re
import signal
import sys
import threading
import time
import urllib.parse


def load_config():
    path = os.environ.get("CORVEL_SCRIPTED_BACKEND_CONFIG") or os.path.abspath(sys.argv[0]) + ".json"
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


CONFIG = load_config()
LOCK = threading.Condition()
STDIN_LINES = []
STOP = threading.Event()
STATE = {"port": 0, "stdin_closed": False, "exit_code": int(CONFIG.get("exit_code", 0))}


def record(event, **fields):
    path = CONFIG.get("record")
    if not path:
        return
    entry = {"t": time.time(), "event": event, **fields}
    with LOCK:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=True) + "\n")


def write(stream, data):
    with LOCK:
        try:
            stream.write(data)
            stream.flush()
        except (OSError, ValueError):
            pass


def print_line(which, text):
    text = str(text).replace("{port}", str(STATE["port"]))
    write(sys.stdout.buffer if which == "stdout" else sys.stderr.buffer, text.encode("utf-8") + b"\n")


def routes_document(routes):
    data = json.dumps(routes).replace("<", "\\u003c")
    return ('<!doctype html><meta charset="utf-8"><script>(function(){var r=' + data + ';'
            'var k=location.hash.replace(/^#\\/?/,"");'
            'document.write(Object.prototype.hasOwnProperty.call(r,k)?r[k]:(r[""]||""));})();</script>')


def page_for(path):
    files = CONFIG.get("files", {})
    if path in files:
        entry = files[path]
        if isinstance(entry, str):
            return entry.encode("utf-8"), "text/html; charset=utf-8", {}
        return (entry.get("body", "").encode("utf-8"), entry.get("type", "text/html; charset=utf-8"),
                entry.get("headers", {}))
    if path == "/":
        if "routes" in CONFIG:
            return routes_document(CONFIG["routes"]).encode("utf-8"), "text/html; charset=utf-8", {}
        html = CONFIG.get("html", "<!doctype html><title>Corvel</title><p>scripted backend</p>")
        return html.encode("utf-8"), "text/html; charset=utf-8", {}
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=None):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if "Cache-Control" not in (headers or {}):
            self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        record("http", method="GET", path=path)
        if path == "/stdin":
            with LOCK:
                body = json.dumps(STDIN_LINES).encode()
            self.reply(200, body, "application/json")
            return
        if path == "/env":
            self.reply(200, json.dumps(dict(os.environ)).encode(), "application/json")
            return
        page = page_for(path)
        if page is None:
            self.reply(404)
        else:
            self.reply(200, *page)

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        record("http", method="POST", path=path)
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0)).decode("utf-8", "replace")
        if path in ("/stdout", "/stderr"):
            print_line(path[1:], body)
            self.reply(204)
        else:
            self.reply(404)


def serve():
    setting = os.environ.get("TORVA_AGENT_PORT", "0") or "0"
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(setting)), Handler)
    server.daemon_threads = True
    STATE["port"] = server.server_address[1]
    threading.Thread(target=server.serve_forever, name="http", daemon=True).start()


def react(line):
    for reaction in CONFIG.get("on_stdin", []):
        if reaction.get("_done") or not re.search(reaction["match"], line):
            continue
        for which in ("stdout", "stderr"):
            if which in reaction:
                print_line(which, reaction[which])
        if reaction.get("once"):
            reaction["_done"] = True


def read_stdin():
    for raw in sys.stdin.buffer:
        line = raw.rstrip(b"\n").decode("utf-8", "surrogateescape")
        record("stdin", line=line)
        with LOCK:
            STDIN_LINES.append(line)
            LOCK.notify_all()
        react(line)
    record("stdin_closed")
    with LOCK:
        STATE["stdin_closed"] = True
        LOCK.notify_all()
    watch = CONFIG.get("watch_stdin")
    if watch is None:
        watch = os.environ.get("TORVA_AGENT_WATCH_STDIN") == "1"
    if watch:
        STOP.set()


def on_sigterm(signum, _frame):
    record("signal", signal=signal.Signals(signum).name)
    if not CONFIG.get("ignore_sigterm"):
        STOP.set()


def wait_stdin(pattern, timeout):
    regex = re.compile(pattern)
    deadline = time.monotonic() + timeout
    seen = 0
    with LOCK:
        while True:
            for line in STDIN_LINES[seen:]:
                if regex.search(line):
                    return True
            seen = len(STDIN_LINES)
            left = deadline - time.monotonic()
            if left <= 0 or STATE["stdin_closed"] or STOP.is_set():
                return False
            LOCK.wait(min(left, 0.2))


def run_step(step):
    """Runs one step; returns an exit status to end with, or None to go on."""
    for which in ("stdout", "stderr"):
        if which in step:
            print_line(which, step[which])
        if which + "_hex" in step:
            stream = sys.stdout.buffer if which == "stdout" else sys.stderr.buffer
            write(stream, bytes.fromhex(step[which + "_hex"]))
    if "sleep" in step:
        STOP.wait(float(step["sleep"]))
    if "wait_stdin" in step and not wait_stdin(step["wait_stdin"], float(step.get("timeout", 30))):
        print_line("stderr", "scripted backend: no stdin line matched " + step["wait_stdin"])
        return 3
    if "close" in step:
        stream = sys.stdout if step["close"] == "stdout" else sys.stderr
        with LOCK:
            stream.close()
    if "exit" in step:
        return int(step["exit"])
    return None


def finish(code):
    record("exit", code=code)
    os._exit(code)


def main():
    signal.signal(signal.SIGTERM, on_sigterm)
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)
    env = {k.decode("utf-8", "surrogateescape"): v.decode("utf-8", "surrogateescape")
           for k, v in os.environb.items()}
    record("start", pid=os.getpid(), argv=sys.argv, env=env)
    if CONFIG.get("serve", True):
        serve()
        record("listening", port=STATE["port"])
    threading.Thread(target=read_stdin, name="stdin", daemon=True).start()
    steps = CONFIG.get("steps", [{"stdout": "TORVA_AGENT_LISTENING port={port}"}])
    for step in steps:
        if STOP.is_set():
            break
        code = run_step(step)
        if code is not None:
            finish(code)
    # Each wait is short so that SIGTERM's handler runs promptly; the loop ends only through STOP.
    while not STOP.wait(0.2):
        pass
    finish(STATE["exit_code"])


if __name__ == "__main__":
    main()
