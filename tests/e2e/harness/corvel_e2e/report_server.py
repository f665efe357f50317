"""The HTTP server on 127.0.0.1 that test pages report their results to."""

import http.server
import json
import threading
import time
import urllib.parse

from .waiting import DEFAULT_TIMEOUT


class _QuietHTTPServer(http.server.ThreadingHTTPServer):
    # A page that goes away mid-request (its window closed) is normal here, not worth a traceback.
    def handle_error(self, request, client_address):
        pass


class ReportServer:
    """A small HTTP server on 127.0.0.1 that pages POST results to.

    Pages call POST {url}/report/<name> with any body (JSON is decoded, other text kept as text). Answers
    carry permissive CORS headers, so pages of any origin can report. GET {url}/<path> serves what serve()
    registered. Use report_script() in a page for a ready-made window.report(name, value).
    """

    def __init__(self):
        self._lock = threading.Condition()
        self._reports = []  # (name, value) in arrival order
        self._files = {}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
                self.send_header("Access-Control-Allow-Headers", "*")

            def _reply(self, status, body=b"", content_type="text/plain"):
                self.send_response(status)
                self._cors()
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_OPTIONS(self):
                self._reply(204)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                path = urllib.parse.urlsplit(self.path).path
                if not path.startswith("/report/"):
                    self._reply(404)
                    return
                server._add(urllib.parse.unquote(path[len("/report/"):]), body)
                self._reply(204)

            def do_GET(self):
                split = urllib.parse.urlsplit(self.path)
                if split.path.startswith("/report/"):
                    value = urllib.parse.parse_qs(split.query).get("value", [""])[0]
                    server._add(urllib.parse.unquote(split.path[len("/report/"):]), value.encode())
                    self._reply(204)
                    return
                with server._lock:
                    entry = server._files.get(split.path)
                if entry is None:
                    self._reply(404)
                else:
                    self._reply(200, entry[0], entry[1])

        self.httpd = _QuietHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self.httpd.serve_forever, name="report-server", daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def _add(self, name, body):
        text = body.decode("utf-8", "replace")
        try:
            value = json.loads(text)
        except json.JSONDecodeError:
            value = text
        with self._lock:
            self._reports.append((name, value))
            self._lock.notify_all()

    def serve(self, path, body, content_type="text/html; charset=utf-8"):
        """Serves body at GET path (e.g. a page for a window to navigate to)."""
        data = body.encode() if isinstance(body, str) else body
        with self._lock:
            self._files[path] = (data, content_type)

    def report_url(self, name):
        return f"{self.url}/report/{urllib.parse.quote(name)}"

    def reports(self, name=None):
        """Every value reported (under name, when given), oldest first."""
        with self._lock:
            return [v for n, v in self._reports if name is None or n == name]

    def wait_for(self, name, timeout=DEFAULT_TIMEOUT, count=1, predicate=None):
        """The count-th value reported under name that satisfies predicate (any, when None)."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                values = [v for n, v in self._reports if n == name and (predicate is None or predicate(v))]
                if len(values) >= count:
                    return values[count - 1]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no report {name!r} (#{count}) within {timeout} s; "
                                       f"got {self._reports!r}")
                self._lock.wait(left)

    def report_script(self):
        """A <script> element defining window.report(name, value) -> Promise, and sending uncaught errors
        and unhandled rejections as the report "page-error"."""
        base = json.dumps(self.url)
        return ("<script>(function(){var base=" + base + ";"
                "window.report=function(name,value){return fetch(base+'/report/'+encodeURIComponent(name),"
                "{method:'POST',mode:'cors',headers:{'Content-Type':'text/plain'},"
                "body:JSON.stringify(value===undefined?null:value)});};"
                "window.addEventListener('error',function(e){"
                "window.report('page-error',String(e.message));});"
                "window.addEventListener('unhandledrejection',function(e){"
                "window.report('page-error','unhandled rejection: '+JSON.stringify(e.reason));});"
                "})();</script>")
