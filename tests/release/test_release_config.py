"""The release configuration refuses the development updater key unless it is asked for by name."""

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from release_tools import REPO


class ReleaseConfigurationTest(unittest.TestCase):
    def configure(self, *settings):
        build = Path(tempfile.mkdtemp(prefix="corvel-config-"))
        self.addCleanup(shutil.rmtree, build, True)
        return subprocess.run(["cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja", "-DCORVEL_TESTS=OFF",
                               "-DCORVEL_BENCH=OFF", *settings], capture_output=True, text=True, timeout=600)

    def test_development_key_is_refused_without_a_word(self):
        done = self.configure()
        self.assertNotEqual(done.returncode, 0)
        for words in ("CORVEL_UPDATER_PUBKEY", "CORVEL_ALLOW_DEV_UPDATER_KEY=ON", "CORVEL_UPDATE_CHECK=OFF"):
            self.assertIn(words, " ".join(done.stderr.split()))

    def test_development_key_when_asked_and_no_key_without_the_check(self):
        for setting in ("-DCORVEL_ALLOW_DEV_UPDATER_KEY=ON", "-DCORVEL_UPDATE_CHECK=OFF"):
            with self.subTest(setting=setting):
                done = self.configure(setting)
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_version_that_is_not_semantic_is_refused(self):
        done = self.configure("-DCORVEL_ALLOW_DEV_UPDATER_KEY=ON", "-DCORVEL_VERSION=1.4")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("CORVEL_VERSION must be a semantic version", " ".join(done.stderr.split()))


if __name__ == "__main__":
    unittest.main()
