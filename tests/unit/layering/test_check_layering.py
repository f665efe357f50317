"""The layering check on small trees: each case plants one include and expects it to pass or fail."""

import tempfile
import unittest
from pathlib import Path

import check_layering

HEADERS = ["src/quelt/include/quelt/error.hpp", "src/quelt/gtk/native_app.hpp", "src/quelt/core/app_core.hpp",
           "src/corvel/assets/embedded_assets.hpp", "src/corvel/access/access_check.hpp",
           "src/corvel/config/packager_settings.hpp", "src/corvel/app_data/interface_language.hpp",
           "src/corvel/voice/voice_state.hpp", "src/corvel/keep_awake/wake_lock.hpp",
           "src/corvel/update/update_prompt.hpp", "src/corvel/backend/sidecar_state.hpp",
           "src/corvel/main/setup_app.hpp"]

CASES = [
    # (file, include line, expected problem fragment or None)
    ("src/corvel/config/a.cpp", '#include "quelt/error.hpp"', None),
    ("src/corvel/config/a.cpp", '#include "assets/embedded_assets.hpp"', None),
    ("src/corvel/config/a.cpp", '#include "access/access_check.hpp"', None),
    ("src/corvel/voice/a.cpp", '#include "config/packager_settings.hpp"', None),
    ("src/corvel/update/a.cpp", '#include "app_data/interface_language.hpp"', None),
    ("src/corvel/main/a.cpp", '#include "voice/voice_state.hpp"', None),
    ("src/corvel/backend/a.cpp", '#include "voice/voice_state.hpp"', None),
    ("src/corvel/main/a.cpp", '#include "backend/sidecar_state.hpp"', None),
    ("src/corvel/main/a.cpp", '#include "keep_awake/wake_lock.hpp"', None),
    ("src/corvel/main/a.cpp", '#include "update/update_prompt.hpp"', None),
    ("src/quelt/gtk/a.cpp", '#include "core/app_core.hpp"', None),
    ("src/quelt/gtk/a.cpp", "#include <gtk/gtk.h>", None),
    ("src/quelt/webext/a.cpp", "#include <webkit2/webkit-web-extension.h>", None),
    ("src/quelt/core/a.cpp", '// #include "main/setup_app.hpp" in a comment', None),
    ("src/quelt/core/a.cpp", '#include "config/packager_settings.hpp"', "the quelt layer includes"),
    ("src/quelt/include/quelt/a.hpp", '#include "voice/voice_state.hpp"', "the quelt layer includes"),
    ("src/corvel/assets/a.cpp", '#include "config/packager_settings.hpp"', "the assets layer includes"),
    ("src/corvel/config/a.cpp", '#include "voice/voice_state.hpp"', "the config layer includes"),
    ("src/corvel/access/a.cpp", '#include "config/packager_settings.hpp"', "the access layer includes"),
    ("src/corvel/config/a.cpp", '#include "app_data/interface_language.hpp"', "the config layer includes"),
    ("src/corvel/unranked/a.cpp", '#include "quelt/error.hpp"', "no layer rank"),
    ("src/corvel/voice/a.cpp", '#include "keep_awake/wake_lock.hpp"', "the voice layer includes"),
    ("src/corvel/update/a.cpp", '#include "voice/voice_state.hpp"', "the update layer includes"),
    ("src/corvel/keep_awake/a.cpp", '#include "main/setup_app.hpp"', "the keep_awake layer includes"),
    ("src/corvel/update/a.cpp", '#include "backend/sidecar_state.hpp"', "the update layer includes"),
    ("src/corvel/backend/a.cpp", '#include "main/setup_app.hpp"', "the backend layer includes"),
    ("src/quelt/core/a.hpp", "#include <gtk/gtk.h>", "platform header"),
    ("src/quelt/include/quelt/a.hpp", "#include <gdk/gdk.h>", "platform header"),
    ("src/corvel/voice/a.cpp", "#include <X11/Xlib.h>", "platform header"),
    ("src/corvel/main/a.cpp", "#include <gio/gio.h>", "platform header"),
    ("src/corvel/config/a.cpp", "#include <webkit2/webkit2.h>", "platform header"),
]


class LayeringCheckTest(unittest.TestCase):
    def test_cases(self):
        for file, line, expected in CASES:
            with self.subTest(file=file, include=line), tempfile.TemporaryDirectory() as tmp:
                repo = Path(tmp)
                for header in HEADERS:
                    (repo / header).parent.mkdir(parents=True, exist_ok=True)
                    (repo / header).write_text("#pragma once\n")
                (repo / file).parent.mkdir(parents=True, exist_ok=True)
                (repo / file).write_text(line + "\n")
                problems = check_layering.check(repo, ["src"])
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])
                    self.assertTrue(problems[0].startswith(file + ":"), problems[0])


if __name__ == "__main__":
    unittest.main()
