"""scripts/release: bad input fails clearly and leaves dist/ alone; a good run writes the archive, its
signature and the manifest, and the test build, running as an older version against a local HTTPS server
that serves exactly those files, offers the update, installs it and restarts into the new version."""

import base64
import json
import os
import platform
import shutil
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

import corvel_e2e
from release_tools import DIST, run_script

NEW_VERSION = "9.9.9"
RUNNING_VERSION = os.environ["CORVEL_VERSION"]
PASSWORD = "release password"
PLATFORM = "linux-aarch64" if platform.machine() in ("aarch64", "arm64") else "linux-x86_64"
ARCHIVE = f"corvel-{NEW_VERSION}-{PLATFORM}.tar.gz"
BASE_PATH = "/downloads/corvel"
# The HTTPS test server puts its port in place of "{port}" in the texts it serves, the manifest among them.
BASE_URL = "https://127.0.0.1:{port}" + BASE_PATH


def make_key(directory, password):
    pub, sec = directory / "release.pub", directory / "release.key"
    subprocess.run(["minisign", "-G", "-f", "-p", str(pub), "-s", str(sec)], input=f"{password}\n{password}\n",
                   text=True, check=True, capture_output=True)
    return pub, sec


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="corvel-release-"))
        cls.pub, cls.key = make_key(cls.tmp, PASSWORD)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def release(self, *args, password=PASSWORD):
        return run_script("release", *args, env={"MINISIGN_PASSWORD": password})

    def test_bad_input_fails_clearly_and_leaves_dist_alone(self):
        DIST.mkdir(exist_ok=True)
        (self.tmp / "not-a-key").write_text("hello\n")
        good = ["--base-url", "https://downloads.corvel.example/r", "--secret-key", str(self.key)]
        cases = [
            (["--version", "1.4", *good], PASSWORD, "'1.4' is not a semantic version"),
            (["--version", "v1.4.0", *good], PASSWORD, "'v1.4.0' is not a semantic version"),
            (["--version", "1.4.0", "--base-url", "http://downloads.corvel.example", "--secret-key", str(self.key)],
             PASSWORD, "must be an https address"),
            (["--version", "1.4.0", "--base-url", "https://d.example", "--secret-key", str(self.tmp / "missing")],
             PASSWORD, "is not a readable file"),
            (["--version", "1.4.0", *good], "wrong password", "wrong password"),
            (["--version", "1.4.0", "--base-url", "https://d.example", "--secret-key", str(self.tmp / "not-a-key")],
             PASSWORD, "not a minisign secret key"),
            (["--version", "1.4.0", "--secret-key", str(self.key)], PASSWORD, "usage: scripts/release"),
        ]
        for args, password, message in cases:
            with self.subTest(args=args):
                before = self.listing()
                done = self.release(*args, password=password)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)
                self.assertNotIn("build-release: building", done.stderr, "refused before the build")
                self.assertEqual(self.listing(), before)

    @staticmethod
    def listing():
        return sorted(p.name for p in DIST.iterdir()) if DIST.exists() else []

    def test_release_installs_into_an_older_build(self):
        done = self.release("--version", NEW_VERSION, "--base-url", BASE_URL + "/", "--secret-key", str(self.key))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        archive = DIST / ARCHIVE
        signature = DIST / (ARCHIVE + ".minisig")
        manifest = json.loads((DIST / "latest.json").read_text())
        self.assertFalse([p for p in DIST.iterdir() if p.name.startswith(".release-")], "no leftovers")

        # The manifest, field by field, in the form the updater reads.
        self.assertEqual(set(manifest), {"version", "notes", "pub_date", "platforms"})
        self.assertEqual(manifest["version"], NEW_VERSION)
        self.assertRegex(manifest["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(manifest["platforms"], {PLATFORM: {
            "url": f"{BASE_URL}/{ARCHIVE}", "signature": base64.b64encode(signature.read_bytes()).decode()}})
        subprocess.run(["minisign", "-V", "-q", "-p", str(self.pub), "-m", str(archive), "-x", str(signature)],
                       check=True)
        # The bundle at the archive's top, as the updater unpacks it.
        with tarfile.open(archive) as tar:
            names = {name.removeprefix("./") for name in tar.getnames()}
        self.assertTrue({"corvel", "corvel-backend", "quelt_updater_io.so", "webext/quelt_webext.so",
                         "resources/dist"} <= names, names)
        self.assertFalse([n for n in names if n.endswith(".debug")])

        with corvel_e2e.Session(window_manager=True, env={"LC_ALL": "en_US.UTF-8"}) as session:
            server_dir = session.tmp / "https"
            server_dir.mkdir()
            routes = {"/releases/latest.json": {"text": (DIST / "latest.json").read_text(), "once": True},
                      f"{BASE_PATH}/{ARCHIVE}": {"file": str(archive)}}
            (server_dir / "routes.json").write_text(json.dumps(routes))
            session.spawn(["python3", os.environ["HTTPS_TEST_SERVER"], str(server_dir),
                           str(server_dir / "routes.json")], name="https-server")
            corvel_e2e.wait_until(lambda: (server_dir / "port").exists(), 30, what="the HTTPS server")
            port = int((server_dir / "port").read_text())

            old_record = session.tmp / "old-backend.jsonl"
            bundle = session.make_bundle(config={"routes": {"": "<p>old</p>"}, "record": str(old_record)})
            env = {"SHELL": "/bin/bash",
                   "QUELT_UPDATER_TEST_ENDPOINT": f"https://127.0.0.1:{port}/releases/latest.json",
                   "QUELT_UPDATER_TEST_PUBKEY": base64.b64encode(self.pub.read_bytes()).decode(),
                   "QUELT_UPDATER_TEST_CA_BUNDLE": str(server_dir / "ca.pem")}
            corvel = session.start_corvel(bundle, env=env)
            corvel_e2e.wait_until(lambda: self.backend_version(corvel.pid) == RUNNING_VERSION, 90,
                                  what="the running version's backend")
            self.assertEqual(subprocess.run([str(bundle.program), "--version"], capture_output=True,
                                            text=True).stdout, f"corvel {RUNNING_VERSION}\n")

            question = session.wait_for_window(name="^Update available$", only_visible=True, timeout=120)
            session.focus_window(question)
            session.key("Return")  # "Install"
            notice = self.wait_for_notice(session)
            session.focus_window(notice)
            session.key("Return")

            # The same process runs the new bundle at the new version, and so does the backend it starts.
            self.assertEqual(subprocess.run([str(bundle.program), "--version"], capture_output=True,
                                            text=True).stdout, f"corvel {NEW_VERSION}\n")
            corvel_e2e.wait_until(lambda: self.backend_version(corvel.pid) == NEW_VERSION, 90,
                                  what="the new version's backend")
            self.assertTrue(corvel.running())
            self.assertEqual(os.path.realpath(f"/proc/{corvel.pid}/exe"), os.path.realpath(bundle.program))
            session.wait_for_window(name="^Corvel$", only_visible=True, timeout=90)
            paths = [json.loads(line)["path"] for line in (server_dir / "requests.jsonl").read_text().splitlines()]
            self.assertEqual(paths[:2], ["/releases/latest.json", f"{BASE_PATH}/{ARCHIVE}"])
            corvel.stop(timeout=30)

    @staticmethod
    def wait_for_notice(session):
        """The restart notice: a dialog titled "Corvel" (the main window has that title too)."""
        def find():
            for wid in session.find_windows(name="^Corvel$", only_visible=True):
                if "DIALOG" in (session.window_property(wid, "_NET_WM_WINDOW_TYPE") or ""):
                    return wid
            return None
        corvel_e2e.wait_until(lambda: find() is not None, 120, what="the restart notice")
        return find()

    @staticmethod
    def backend_version(pid):
        """TORVA_AGENT_APP_VERSION of the shell's backend child, which the shell sets from its own version."""
        for child in corvel_e2e.descendant_pids(pid):
            try:
                environ = Path(f"/proc/{child}/environ").read_bytes().split(b"\0")
            except OSError:
                continue
            for item in environ:
                if item.startswith(b"TORVA_AGENT_APP_VERSION="):
                    return item.split(b"=", 1)[1].decode()
        return None


if __name__ == "__main__":
    unittest.main()
