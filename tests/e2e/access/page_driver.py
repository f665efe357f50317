"""Remote control of the shell's pages for end-to-end tests.

Each page built by `PageDriver.page(channel)` polls the report server for numbered snippets of script
(`/cmd/<channel>/1`, `/2`, ...) and runs each once, in order. The test serves a snippet and waits for the
report it sends back, so a page call can be made from any window at the moment the test chooses, and the
answer comes back as `Answer(ok, value)`.
"""

import dataclasses
import http.server
import itertools
import json
import threading

ACL_REFUSAL = "Command {} not allowed by ACL"
NO_ARGS = object()

# The page's half: reports it is ready, then fetches and runs snippets forever. A page that is loaded again
# starts from snippet 1, so a new page load must use a new channel.
_POLL_SCRIPT = """<script>(function(){
  var channel = %(channel)s, base = %(base)s, n = 1;
  var api = window.__QUELT_INTERNALS__;
  report('ready-' + channel, {label: api ? api.metadata.currentWindow.label : null, href: location.href});
  function again(ms){ setTimeout(poll, ms); }
  function poll(){
    fetch(base + '/cmd/' + channel + '/' + n, {cache: 'no-store'}).then(function(r){
      if (r.status !== 200) { again(50); return; }
      return r.text().then(function(code){
        n++;
        try { (0, eval)(code); } catch (e) { report('page-error', channel + ': ' + String(e)); }
        again(0);
      });
    }, function(){ again(200); });
  }
  poll();
})();</script>"""


@dataclasses.dataclass
class Answer:
    ok: bool
    value: object  # the result when ok, else the error value the call was rejected with

    def refused_by_acl(self, command):
        return not self.ok and self.value == ACL_REFUSAL.format(command)


def _js(value):
    return json.dumps(value).replace("<", "\\u003c")


def invoke_snippet(report_name, command, args=NO_ARGS):
    """Script that calls a command through the page API and reports Answer fields under report_name."""
    call_args = "" if args is NO_ARGS else ", " + _js(args)
    name = _js(report_name)
    return ("(function(){var p;"
            f"try {{ p = window.__QUELT_INTERNALS__.invoke({_js(command)}{call_args}); }}"
            f" catch (e) {{ report({name}, {{ok: false, error: 'threw: ' + String(e)}}); return; }}"
            f"p.then(function(v){{ report({name}, {{ok: true, value: v === undefined ? null : v}}); }},"
            f" function(e){{ report({name}, {{ok: false, error: e === undefined ? null : e}}); }});"
            "})();")


class PageDriver:
    def __init__(self, reports):
        self.reports = reports
        self._next = {}
        self._ids = itertools.count(1)
        self._lock = threading.Lock()

    def page(self, channel):
        """The markup of a page that reports "ready-<channel>" and then runs what run(channel, ...) serves."""
        return self.reports.report_script() + _POLL_SCRIPT % {"channel": _js(channel),
                                                               "base": _js(self.reports.url)}

    def wait_ready(self, channel, timeout=60):
        return self.reports.wait_for("ready-" + channel, timeout)

    def run(self, channel, script):
        with self._lock:
            n = self._next.get(channel, 1)
            self._next[channel] = n + 1
        self.reports.serve(f"/cmd/{channel}/{n}", script, "text/javascript; charset=utf-8")

    def unique(self, stem):
        return f"{stem}-{next(self._ids)}"

    def call(self, channel, command, args=NO_ARGS, timeout=30):
        """Calls command from the page of channel and waits for its answer."""
        name = self.unique("answer")
        self.run(channel, invoke_snippet(name, command, args))
        report = self.reports.wait_for(name, timeout)
        ok = bool(report.get("ok"))
        return Answer(ok, report.get("value") if ok else report.get("error"))

    def listen(self, channel, event):
        """Makes the page report every delivery of event as "event-<channel>" (payload); waits until it
        listens."""
        name = self.unique("listening")
        script = ("window.__QUELT_INTERNALS__.listen(%s, function(e){ report(%s, e.payload); })"
                  ".then(function(){ report(%s, true); }, function(e){ report(%s, {error: e}); });"
                  % (_js(event), _js("event-" + channel), _js(name), _js(name)))
        self.run(channel, script)
        answer = self.reports.wait_for(name)
        if answer is not True:
            raise AssertionError(f"{channel} could not listen to {event}: {answer!r}")


class PageHost:
    """A small HTTP server for pages of another origin (bind it to a host the access table does not grant,
    such as 127.0.0.2). Context manager; serves fixed paths."""

    def __init__(self, host, pages):
        encoded = {path: body.encode() for path, body in pages.items()}

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                body = encoded.get(self.path.split("?", 1)[0])
                self.send_response(200 if body is not None else 404)
                body = body or b""
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer((host, 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://{host}:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, name="page-host", daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        return False
