"""scripts/package: a .deb that installs to /usr, declares what it needs, passes lintian, holds stripped
programs without test hooks, and has its update check off."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from release_tools import DIST, RELEASE_BUILD, elf_files, run_script, section_names

VERSION = os.environ["CORVEL_PROJECT_VERSION"]


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        cls.deb = DIST / f"corvel_{VERSION}_{arch}.deb"
        done = run_script("package")
        if done.returncode != 0:
            raise AssertionError(f"scripts/package failed:\n{done.stdout}\n{done.stderr}")
        cls.tmp = Path(tempfile.mkdtemp(prefix="corvel-package-"))
        cls.root = cls.tmp / "root"
        subprocess.run(["dpkg-deb", "-x", str(cls.deb), str(cls.root)], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_lintian_finds_no_error(self):
        done = subprocess.run(["lintian", "--fail-on", "error", "--no-tag-display-limit", str(self.deb)],
                              capture_output=True, text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotIn("E: ", done.stdout)

    def test_control_fields_and_dependencies(self):
        fields = {}
        for name in ("Package", "Version", "Architecture", "Depends"):
            fields[name] = subprocess.run(["dpkg-deb", "-f", str(self.deb), name], capture_output=True,
                                          text=True, check=True).stdout.strip()
        self.assertEqual(fields["Package"], "corvel")
        self.assertEqual(fields["Version"], VERSION)
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsodium23", "libcurl4", "libc6"):
            self.assertIn(library, fields["Depends"])

    def test_installs_to_usr_with_stripped_programs_and_no_test_hooks(self):
        usr = self.root / "usr"
        self.assertEqual(sorted(p.name for p in self.root.iterdir()), ["usr"])
        self.assertEqual(os.readlink(usr / "bin" / "corvel"), "../libexec/corvel/corvel")
        for doc in ("copyright", "changelog.gz"):
            self.assertTrue((usr / "share" / "doc" / "corvel" / doc).is_file(), doc)
        self.assertTrue((usr / "share" / "man" / "man1" / "corvel.1.gz").is_file())
        programs = list(elf_files(usr))
        self.assertEqual(sorted(p.name for p in programs),
                         ["corvel", "corvel-backend", "quelt-supervisor", "quelt_updater_io.so", "quelt_webext.so"])
        for program in programs:
            sections = section_names(program)
            self.assertNotIn(".debug_info", sections, program)
            self.assertNotIn(".symtab", sections, program)
            self.assertIn(".gnu_debuglink", sections, program)
            self.assertNotIn(b"QUELT_UPDATER_TEST_", program.read_bytes(), program)
        # The debug information stays in the build, beside no shipped file.
        self.assertIn(".debug_info", section_names(RELEASE_BUILD / "debug" / "corvel.debug"))
        done = subprocess.run([str(usr / "bin" / "corvel"), "--version"], capture_output=True, text=True,
                              cwd=self.tmp, timeout=30)
        self.assertEqual(done.stdout, f"corvel {VERSION}\n")

    def test_update_check_is_off(self):
        cache = (RELEASE_BUILD / "CMakeCache.txt").read_text()
        self.assertIn("CORVEL_UPDATE_CHECK:BOOL=OFF", cache)
        self.assertIn("updated by the package manager", subprocess.run(["dpkg-deb", "-f", str(self.deb), "Description"],
                                                          capture_output=True, text=True).stdout)


if __name__ == "__main__":
    unittest.main()
