"""Where the shell writes: WebKit's website data and cache under the application's own identifier, next to
its other files, and nothing under the program's name; data an earlier version left there moves over."""

import unittest

import corvel_e2e
import shell_e2e

STORE_PAGE = """<script>
  localStorage.setItem("kept", "yes");
  window.addEventListener("load", function () { report("stored", localStorage.getItem("kept")); });
</script>"""


class DataDirectoriesTest(unittest.TestCase):
    def run_shell(self, check, before=None):
        """Runs the shell once to a stored page and a clean exit, then check(data names, cache names, WebKit's
        data directory, WebKit's cache directory) while the session's directories still exist."""
        with corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
            if before:
                before(session)
            bundle, _ = shell_e2e.probe_bundle(session, reports)
            bundle.write_config({"routes": {"": reports.report_script() + STORE_PAGE}})
            corvel = session.start_corvel(bundle)
            wid = shell_e2e.main_window(session)
            self.assertEqual(reports.wait_for("stored", timeout=shell_e2e.START_TIMEOUT), "yes")
            session.close_window(wid)
            self.assertEqual(corvel.wait(30), 0)
            check({p.name for p in session.data_home.iterdir()}, {p.name for p in session.cache_home.iterdir()},
                  session.data_home / "com.corvel" / "webkit", session.cache_home / "com.corvel" / "webkit")

    def test_website_data_and_cache_live_under_the_identifier(self):
        def check(data_names, cache_names, data, cache):
            self.assertEqual(data_names, {"com.corvel"})
            # Mesa keeps its shader cache beside, under its own name; nothing is under the program's name.
            self.assertIn("com.corvel", cache_names)
            self.assertNotIn("corvel", cache_names)
            self.assertTrue(any((data / "localstorage").iterdir()), "the page's local storage is kept")
            self.assertTrue((cache / "WebKitCache").is_dir())

        self.run_shell(check)

    def test_data_left_under_the_program_name_moves_once(self):
        def leave_earlier_data(session):
            earlier = session.data_home / "corvel"
            earlier.mkdir()
            (earlier / "marker").write_text("earlier")

        def check(data_names, _, data, __):
            self.assertEqual(data_names, {"com.corvel"})
            self.assertEqual((data / "marker").read_text(), "earlier")
            self.assertTrue((data / "localstorage").is_dir())

        self.run_shell(check, before=leave_earlier_data)


if __name__ == "__main__":
    unittest.main()
