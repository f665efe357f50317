"""Shared set-up of the update-flow tests: a session with a fake desktop opener, pages in all three windows
that report every "corvel:update-progress" event as the text they received, a minisign key made here, a
release archive made from a copy of the built bundle with a marker, and the HTTPS server that offers it."""

import base64
import json
import os
import platform
import shutil
import subprocess
import tarfile
import time
from pathlib import Path

import corvel_e2e

MANIFEST_PATH = "/releases/latest.json"
ARCHIVE_PATH = "/corvel-9.9.9.tar.gz"
NEW_VERSION = "9.9.9"
RUNNING_VERSION = "0.1.23"
PLATFORM = "linux-aarch64" if platform.machine() in ("aarch64", "arm64") else "linux-x86_64"
LABELS = ("main", "mascot", "assistant")


def listener_page(reports, label, marker=""):
    return reports.report_script() + """<script>
      var n = 0, label = %s;
      window.__QUELT_INTERNALS__.listen("corvel:update-progress", function (e) {
        report("progress", {label: label, n: n++, at: Date.now(), text: JSON.stringify(e.payload)});
      }).then(function () { report("listening", {label: label, marker: %s}); });
    </script>""" % (json.dumps(label), json.dumps(marker))


class UpdateSession:
    """One shell run against one release offer. Use as a context manager."""

    def __init__(self, test, archive_route=None, stall_seconds=3, pages=None):
        self.test = test
        self.archive_route = archive_route
        self.stall_seconds = stall_seconds
        # (report server) -> {label: markup in place of its listener page, or another route: markup}, or None
        self.pages = pages

    def __enter__(self):
        self.session = corvel_e2e.Session(window_manager=True, env={"LC_ALL": "en_US.UTF-8"}).__enter__()
        self.reports = corvel_e2e.ReportServer().__enter__()
        tmp = self.session.tmp
        # The desktop opener: first on PATH through the login shell's profile, recording each address.
        fake_bin = tmp / "fake-bin"
        fake_bin.mkdir()
        self.opened = tmp / "opened.jsonl"
        opener = fake_bin / "xdg-open"
        opener.write_text("#!/usr/bin/env python3\nimport json, sys\n"
                          f"with open({str(self.opened)!r}, 'a') as f:\n"
                          "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n")
        opener.chmod(0o755)
        (self.session.home / ".bash_profile").write_text(f'export PATH="{fake_bin}:$PATH"\n')

        self.old_record = tmp / "old-backend.jsonl"
        self.new_record = tmp / "new-backend.jsonl"
        pages = self.pages(self.reports) if self.pages else {}
        routes = {("" if l == "main" else l): pages.get(l) or listener_page(self.reports, l) for l in LABELS}
        routes.update({name: page for name, page in pages.items() if name not in LABELS})  # more routes
        self.bundle = self.session.make_bundle(config={"routes": routes, "record": str(self.old_record)})
        self.keys = self._make_keys(tmp)
        return self

    def __exit__(self, *exc):
        self.reports.__exit__(*exc)
        return self.session.__exit__(*exc)

    # ---- the release
    def _make_keys(self, tmp):
        pub, sec = tmp / "minisign.pub", tmp / "minisign.key"
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", str(pub), "-s", str(sec)], check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)
        return pub, sec

    def make_release(self):
        """A tar.gz of a copy of the bundle whose backend records elsewhere and whose page says it is new,
        signed with the test key. Returns (archive path, base64 of the signature file)."""
        tmp = self.session.tmp
        staged = tmp / "new-bundle"
        shutil.copytree(self.bundle.dir, staged, symlinks=True)
        routes = {("" if l == "main" else l): listener_page(self.reports, l, marker="new") for l in LABELS}
        (staged / "corvel-backend.json").write_text(json.dumps({"routes": routes, "record": str(self.new_record)}))
        (staged / "resources" / "NEW_VERSION").write_text(NEW_VERSION + "\n")
        archive = tmp / "release.tar.gz"
        with tarfile.open(archive, "w:gz", compresslevel=1) as tar:
            for entry in sorted(staged.iterdir()):
                tar.add(entry, arcname="./" + entry.name)
        return archive, self.sign(archive)

    def sign(self, path):
        subprocess.run(["minisign", "-S", "-s", str(self.keys[1]), "-m", str(path), "-x", str(path) + ".minisig"],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True)
        return base64.b64encode(Path(str(path) + ".minisig").read_bytes()).decode()

    def serve(self, archive_route, signature, version=NEW_VERSION, manifest_once=True):
        manifest = {"version": "v" + version, "notes": "What's new:\n- Faster start\nNovedades:\n- Arranque",
                    "pub_date": "2026-12-17T08:00:00Z",
                    "platforms": {PLATFORM: {"url": "https://127.0.0.1:{port}" + ARCHIVE_PATH,
                                             "signature": signature}}}
        routes = {MANIFEST_PATH: {"text": json.dumps(manifest), "once": manifest_once}}
        if archive_route is not None:
            routes[ARCHIVE_PATH] = archive_route
        server_dir = self.session.tmp / "https"
        server_dir.mkdir()
        (server_dir / "routes.json").write_text(json.dumps(routes))
        self.server_dir = server_dir
        self.server = self.session.spawn(["python3", os.environ["HTTPS_TEST_SERVER"], str(server_dir),
                                          str(server_dir / "routes.json")], name="https-server")
        corvel_e2e.wait_until(lambda: (server_dir / "port").exists(), 30, what="the HTTPS server")
        self.port = int((server_dir / "port").read_text())

    def sent(self):
        path = self.server_dir / "sent.jsonl"
        return [json.loads(l) for l in path.read_text().splitlines()] if path.exists() else []

    def requests(self):
        path = self.server_dir / "requests.jsonl"
        return [json.loads(l) for l in path.read_text().splitlines()] if path.exists() else []

    # ---- the shell
    def start(self, args=(), env_extra=None):
        pub = base64.b64encode(self.keys[0].read_bytes()).decode()
        env = {"SHELL": "/bin/bash",
               "QUELT_UPDATER_TEST_ENDPOINT": f"https://127.0.0.1:{self.port}{MANIFEST_PATH}",
               "QUELT_UPDATER_TEST_PUBKEY": pub,
               "QUELT_UPDATER_TEST_CA_BUNDLE": str(self.server_dir / "ca.pem"),
               "QUELT_UPDATER_TEST_STALL_SECONDS": str(self.stall_seconds)}
        env.update(env_extra or {})
        self.corvel = self.session.start_corvel(self.bundle, args=args, env=env)
        return self.corvel

    def wait_listening(self, marker="", labels=LABELS):
        for label in labels:
            self.reports.wait_for("listening", timeout=90,
                                  predicate=lambda v, l=label: v["label"] == l and v["marker"] == marker)

    def question(self):
        wid = self.session.wait_for_window(name="^Update available$", only_visible=True, timeout=60)
        self.session.focus_window(wid)
        return wid

    def answer_question(self, *keys):
        wid = self.question()
        self.session.key(*keys)
        # The next question may open at once under the same title, so this one is followed by its id.
        corvel_e2e.wait_until(lambda: wid not in self.session.find_windows(name="^Update available$"),
                              20, what="the question to close")

    def notice(self, timeout=60):
        """The restart or failure notice: a dialog window titled "Corvel" (the main window has that title too)."""
        def find():
            for wid in self.session.find_windows(name="^Corvel$", only_visible=True):
                if "DIALOG" in self.session.window_property(wid, "_NET_WM_WINDOW_TYPE"):
                    return wid
            return None
        corvel_e2e.wait_until(lambda: find() is not None, timeout, what="a notice dialog")
        wid = find()
        self.session.focus_window(wid)
        return wid

    def dismiss_notice(self):
        wid = self.notice()
        self.session.key("Return")
        corvel_e2e.wait_until(lambda: wid not in self.session.find_windows(name="^Corvel$", only_visible=True),
                              20, what="the notice to close")

    def progress(self, label="main"):
        events = [v for v in self.reports.reports("progress") if v["label"] == label]
        return sorted(events, key=lambda v: v["n"])

    def staging_leftovers(self):
        """Directories an installation unpacks into beside the bundle; none may outlive it."""
        bundle = Path(self.bundle.dir)
        return [p.name for p in bundle.parent.iterdir() if p.name.startswith("." + bundle.name + ".update-")]

    def failure_records(self):
        path = self.session.data_home / "com.corvel" / "startup-failures.jsonl"
        return [json.loads(l) for l in path.read_text().splitlines()] if path.exists() else []

    def opened_addresses(self):
        return [json.loads(l) for l in self.opened.read_text().splitlines()] if self.opened.exists() else []


def wire(phase, downloaded=0, total=None):
    return json.dumps({"phase": phase, "version": NEW_VERSION, "downloaded": downloaded, "total": total},
                      separators=(",", ":"))


def settle(seconds=2.0):
    time.sleep(seconds)
