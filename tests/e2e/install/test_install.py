"""`cmake --install` lays out a working installation: the command on the prefix's bin, the bundle beside
it, and desktop integration that the distribution's own validators accept."""

import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import corvel_e2e

APP_ID = "com.corvel.Corvel"
VERSION = os.environ["CORVEL_VERSION"]


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL, **kwargs)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="corvel-install-"))
        cls.prefix = cls.tmp / "prefix"
        done = run(["cmake", "--install", str(corvel_e2e.build_dir()), "--prefix", str(cls.prefix)])
        if done.returncode != 0:
            raise AssertionError(done.stdout + done.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_layout(self):
        p = self.prefix
        bundle = p / "libexec" / "corvel"
        for path in (bundle / "corvel", bundle / "corvel-backend", bundle / "quelt-supervisor",
                     bundle / "quelt_updater_io.so", bundle / "webext" / "quelt_webext.so"):
            self.assertTrue(path.is_file(), path)
        self.assertTrue((bundle / "resources" / "dist").is_dir())
        self.assertEqual(os.readlink(p / "bin" / "corvel"), "../libexec/corvel/corvel")
        self.assertTrue((p / "share" / "doc" / "corvel" / "LICENSE").is_file())
        self.assertIn("Apache License", (p / "share" / "doc" / "corvel" / "LICENSE").read_text()[:200])

    def test_the_program_leaves_the_updaters_libraries_to_its_module(self):
        # Loading them costs every start tens of milliseconds; the module beside the program brings them
        # when an update is first checked.
        bundle = self.prefix / "libexec" / "corvel"
        updater_libraries = ("libcurl", "libsodium", "libarchive")

        def needed(path):
            done = run(["readelf", "-d", str(path)])
            self.assertEqual(done.returncode, 0, done.stderr)
            return [line.split("[")[1].rstrip("]") for line in done.stdout.splitlines() if "(NEEDED)" in line]
        self.assertFalse([n for n in needed(bundle / "corvel") if n.startswith(updater_libraries)])
        self.assertEqual(sorted(n.split(".")[0] for n in needed(bundle / "quelt_updater_io.so")
                                if n.startswith(updater_libraries)), sorted(updater_libraries))
        loaded = run(["ldd", str(bundle / "corvel")])
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        self.assertFalse([l for l in loaded.stdout.splitlines() if l.strip().startswith(updater_libraries)],
                         loaded.stdout)

    def test_desktop_entry_validates(self):
        desktop = self.prefix / "share" / "applications" / f"{APP_ID}.desktop"
        done = run(["desktop-file-validate", str(desktop)])
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop)
        self.assertEqual(entry["Desktop Entry"]["Icon"], APP_ID)
        self.assertEqual(entry["Desktop Entry"]["Exec"], "corvel")

    def test_metainfo_validates_and_names_this_release_and_licence(self):
        metainfo = self.prefix / "share" / "metainfo" / f"{APP_ID}.metainfo.xml"
        done = run(["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo)])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        text = metainfo.read_text()
        self.assertIn(f'<release version="{VERSION}"', text)
        self.assertIn("<project_license>Apache-2.0</project_license>", text)
        self.assertIn(f"<launchable type=\"desktop-id\">{APP_ID}.desktop</launchable>", text)

    def test_icons_at_every_size(self):
        for size in (32, 48, 64, 128, 256):
            icon = self.prefix / "share" / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"
            done = run(["identify", "-format", "%w %h %m", str(icon)])
            self.assertEqual(done.stdout, f"{size} {size} PNG", icon)
        self.assertTrue((self.prefix / "share/icons/hicolor/scalable/apps" / f"{APP_ID}.svg").is_file())

    def test_man_page_renders_without_warnings(self):
        page = self.prefix / "share" / "man" / "man1" / "corvel.1"
        done = run(["man", "--warnings", "-l", str(page)], env={**os.environ, "MANWIDTH": "80", "MANPAGER": "cat"})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        text = re.sub(r".\x08", "", done.stdout)
        for word in ("--help", "--version", "--assistant", "DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME",
                     "com.corvel", "EXIT STATUS", VERSION):
            self.assertIn(word, text)

    def test_installed_command_runs_from_anywhere(self):
        elsewhere = self.tmp / "elsewhere"
        elsewhere.mkdir(exist_ok=True)
        done = run([str(self.prefix / "bin" / "corvel"), "--version"], cwd=elsewhere)
        self.assertEqual((done.returncode, done.stdout), (0, f"corvel {VERSION}\n"))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.prefix / "share" / "applications" / f"{APP_ID}.desktop")
        wm_class = entry["Desktop Entry"]["StartupWMClass"]
        with corvel_e2e.Session() as session:
            # Through PATH, as a desktop launches it, from a directory with nothing of Corvel's in it.
            corvel = session.spawn(["corvel"], env={"PATH": f"{self.prefix / 'bin'}:{os.environ['PATH']}"},
                                   name="corvel", cwd=elsewhere)
            wid = session.wait_for_window(name="^Corvel$", only_visible=True, timeout=90)
            # xprop prints WM_CLASS as "instance", "class"; the desktop entry names the class.
            self.assertEqual(session.window_property(wid, "WM_CLASS"), f'"corvel", "{wm_class}"')
            self.assertEqual(os.path.realpath(f"/proc/{corvel.pid}/exe"),
                             str((self.prefix / "libexec" / "corvel" / "corvel").resolve()))
            corvel.stop()


if __name__ == "__main__":
    unittest.main()
