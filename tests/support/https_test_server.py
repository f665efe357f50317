#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the updater's tests and benchmark, with a certificate it makes itself.

Usage: https_test_server.py DIR ROUTES.json
Makes DIR/ca.pem (self-signed, CN and IP SAN 127.0.0.1) and its key, serves the routes of ROUTES.json,
then writes DIR/port once it listens. ROUTES.json maps a path to a route:
  {"file": path} or {"text": body}          the body (files are sent in 1 MiB pieces; "{port}" in a text
                                           becomes the server's port)
  "status": N                              default 200
  "headers": {name: value}                 added to the response
  "no_length": true                        no Content-Length; the body ends with the connection
  "stall_after": N                         send N body bytes, then stay silent ("stall_seconds", default 120)
  "redirect": "url"                        302 to that address
  "once": true                             served to the first request only; later ones get 404
  "piece_bytes": N, "piece_delay": S       send the body N bytes at a time, S seconds apart
Every request is appended to DIR/requests.jsonl as {"path", "accept", "headers"}, and every body sent in full to
DIR/sent.jsonl as {"path", "bytes", "seconds"} (from the first byte to the last). Ends on SIGTERM.
"""
import http.server
import json
import os
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
import time


def make_certificate(directory):
    cert, key = os.path.join(directory, "ca.pem"), os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    return cert, key


def main():
    directory, routes_path = sys.argv[1], sys.argv[2]
    with open(routes_path) as f:
        routes = json.load(f)
    cert, key = make_certificate(directory)
    log_lock = threading.Lock()
    served = set()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with log_lock, open(os.path.join(directory, "requests.jsonl"), "a") as log:
                log.write(json.dumps({"path": self.path, "accept": self.headers.get("Accept"),
                                      "headers": dict(self.headers.items())}) + "\n")
            path = self.path.split("?")[0]
            route = routes.get(path)
            with log_lock:
                if route is not None and route.get("once") and path in served:
                    route = None
                served.add(path)
            if route is None:
                return self.respond(404, b"not found")
            if "redirect" in route:
                self.send_response(302)
                self.send_header("Location", route["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "file" in route:
                size = os.path.getsize(route["file"])
                body = open(route["file"], "rb")
            else:
                data = route.get("text", "").replace("{port}", str(self.server.server_address[1])).encode()
                size = len(data)
                body = None
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if route.get("no_length"):
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(size))
            self.end_headers()
            limit = route.get("stall_after")
            piece_bytes = route.get("piece_bytes", 1 << 20)
            sent = 0
            started = time.monotonic()
            try:
                while True:
                    piece = body.read(piece_bytes) if body else data[sent:sent + piece_bytes]
                    if limit is not None:
                        piece = piece[:max(0, limit - sent)]
                    if not piece:
                        break
                    self.wfile.write(piece)
                    sent += len(piece)
                    if route.get("piece_delay"):
                        self.wfile.flush()
                        time.sleep(route["piece_delay"])
                self.wfile.flush()
                with log_lock, open(os.path.join(directory, "sent.jsonl"), "a") as log:
                    log.write(json.dumps({"path": path, "bytes": sent, "seconds": time.monotonic() - started}) + "\n")
                if limit is not None:
                    # Holds the connection open and silent; the client gives up long before this ends.
                    time.sleep(route.get("stall_seconds", 120))
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                pass
            finally:
                if body:
                    body.close()

        def respond(self, status, body):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    with open(os.path.join(directory, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(os.path.join(directory, "port.tmp"), os.path.join(directory, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
