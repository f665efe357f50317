"""The layering check on small trees: each case plants one include and expects it to pass or fail."""

import tempfile
import unittest
from pathlib import Path

import check_layering

HEADERS = ["src/quelt/error.hpp", "src/quelt/gtk/native_app.hpp", "config/packager_settings.hpp",
           "src/voice/voice_state.hpp", "src/keep_awake/wake_lock.hpp", "src/main/setup_app.hpp"]

CASES = [
    # (file, include line, expected problem fragment or None)
    ("config/a.cpp", '#include "quelt/error.hpp"', None),
    ("src/voice/a.cpp", '#include "config/packager_settings.hpp"', None),
    ("src/main/a.cpp", '#include "voice/voice_state.hpp"', None),
    ("src/main/a.cpp", '#include "keep_awake/wake_lock.hpp"', None),
    ("src/quelt/gtk/a.cpp", "#include <gtk/gtk.h>", None),
    ("src/quelt/webext/a.cpp", "#include <webkit2/webkit-web-extension.h>", None),
    ("src/quelt/a.cpp", '// #include "main/setup_app.hpp" in a comment', None),
    ("src/quelt/a.cpp", '#include "config/packager_settings.hpp"', "the quelt layer includes"),
    ("config/a.cpp", '#include "voice/voice_state.hpp"', "the config layer includes"),
    ("src/voice/a.cpp", '#include "keep_awake/wake_lock.hpp"', "the voice layer includes"),
    ("src/keep_awake/a.cpp", '#include "main/setup_app.hpp"', "the keep_awake layer includes"),
    ("src/quelt/a.hpp", "#include <gtk/gtk.h>", "platform header"),
    ("src/voice/a.cpp", "#include <X11/Xlib.h>", "platform header"),
    ("src/main/a.cpp", "#include <gio/gio.h>", "platform header"),
    ("config/a.cpp", "#include <webkit2/webkit2.h>", "platform header"),
    # After the planned move: app layers under src/corvel, public framework headers under include/quelt.
    ("src/corvel/config/a.cpp", '#include "corvel/main/setup_app.hpp"', "the config layer includes"),
    ("src/quelt/include/quelt/a.hpp", "#include <gdk/gdk.h>", "platform header"),
]


class LayeringCheckTest(unittest.TestCase):
    def test_cases(self):
        for file, line, expected in CASES:
            with self.subTest(file=file, include=line), tempfile.TemporaryDirectory() as tmp:
                repo = Path(tmp)
                for header in HEADERS + ["src/corvel/main/setup_app.hpp"]:
                    (repo / header).parent.mkdir(parents=True, exist_ok=True)
                    (repo / header).write_text("#pragma once\n")
                (repo / file).parent.mkdir(parents=True, exist_ok=True)
                (repo / file).write_text(line + "\n")
                problems = check_layering.check(repo, ["src", "config"])
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])
                    self.assertTrue(problems[0].startswith(file + ":"), problems[0])


if __name__ == "__main__":
    unittest.main()
