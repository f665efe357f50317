"""The command line: --help and --version answer at once without a display, a backend or a word to a
running instance, and a launch without any display names the variables that choose one."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import corvel_e2e

DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="corvel-cli-"))
        self.record = self.tmp / "backend.jsonl"
        self.bundle = corvel_e2e.make_bundle(dest=self.tmp / "bundle", config={"record": str(self.record)})
        self.dirs = {name: self.tmp / name for name in ("home", "data", "config", "cache", "runtime")}
        for d in self.dirs.values():
            d.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARIABLES}
        self.env.update({"HOME": str(self.dirs["home"]), "XDG_DATA_HOME": str(self.dirs["data"]),
                         "XDG_CONFIG_HOME": str(self.dirs["config"]), "XDG_CACHE_HOME": str(self.dirs["cache"]),
                         "XDG_RUNTIME_DIR": str(self.dirs["runtime"])})

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.tmp)], check=False)

    def run_corvel(self, *args, timeout=10):
        return subprocess.run([str(self.bundle.program), *args], env=self.env, cwd=self.dirs["home"],
                              capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)

    def test_help_and_version_touch_nothing(self):
        for args, expected in ((["--version"], "corvel 0.1.23\n"), (["--help"], "Usage: corvel"),
                               (["-h"], "Usage: corvel"), (["--assistant", "--version"], "corvel 0.1.23\n")):
            with self.subTest(args=args):
                done = self.run_corvel(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith(expected), done.stdout)
                self.assertEqual(done.stderr, "")
                # No single-instance lock or socket, no data or cache directory, no backend.
                for name in ("runtime", "data", "cache"):
                    self.assertEqual(list(self.dirs[name].iterdir()), [], name)
                self.assertFalse(self.record.exists())

    def test_no_display_names_the_variables(self):
        done = self.run_corvel(timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("cannot open the display", done.stderr)
        self.assertIn("DISPLAY is not set", done.stderr)
        self.assertIn("WAYLAND_DISPLAY is not set", done.stderr)
        self.assertFalse(self.record.exists(), "no backend starts without a display")

    def test_unreachable_display_says_which_one(self):
        self.env["DISPLAY"] = ":987"
        done = self.run_corvel(timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("DISPLAY=:987", done.stderr)


if __name__ == "__main__":
    unittest.main()
