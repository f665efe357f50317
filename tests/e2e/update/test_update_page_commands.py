"""The updater's page commands from the page of "main": "check" answers null or the offer, a download reports
its progress to the calling window and installs a signed release (then the shell restarts into it), a bad
signature installs nothing, and the updater is one: a page's download or installation is refused while
another runs, the start-up question's own included."""

import json
import unittest
from pathlib import Path

import corvel_e2e
import update_e2e
from page_driver import PageDriver, invoke_snippet
from update_e2e import UpdateSession

BUSY = "an update is already being downloaded or installed"
NO_OFFER = 'no update offer: "check" must find a newer release before it can be downloaded'
NOTHING_DOWNLOADED = 'no downloaded update to install: "download" must finish first'
BAD_SIGNATURE = "the signature does not match the downloaded file"
OFFER = {"version": update_e2e.NEW_VERSION, "currentVersion": update_e2e.RUNNING_VERSION,
         "date": "2026-12-17T08:00:00Z", "body": "What's new:\n- Faster start\nNovedades:\n- Arranque"}
FLOATING = ("mascot", "assistant")
PROGRESS = "quelt:updater-progress"
FINISHED = "quelt:updater-download-finished"
UNAVAILABLE = "the updater's module is unavailable: "


class PageCommandsTest(unittest.TestCase):
    def session(self, **options):
        """An update session whose "main" page runs what the test sends it."""
        def pages(reports):
            driver = PageDriver(reports)
            return {"main": driver.page("main"), "main-again": driver.page("main-again")}
        return UpdateSession(self, pages=pages, **options)

    def start(self, s, archive_route, signature, **serve):
        s.serve(archive_route, signature, **serve)
        s.start()
        driver = PageDriver(s.reports)
        driver.wait_ready("main", timeout=90)
        s.wait_listening(labels=FLOATING)
        return driver

    def start_paced(self, s, pieces, delay):
        """Offers the signed release, sent in about `pieces` pieces `delay` seconds apart, at every check."""
        archive, signature = s.make_release()
        size = archive.stat().st_size
        route = {"file": str(archive), "piece_bytes": size // pieces + 1, "piece_delay": delay}
        return self.start(s, route, signature, manifest_once=False), size

    def listen(self, driver, event):
        """Makes "main" report each payload of `event` under the event's name, once it listens."""
        name = driver.unique("listening")
        driver.run("main", f"window.__QUELT_INTERNALS__.listen({event!r}, function (e) {{ report({event!r}, e.payload); }})"
                           f".then(function () {{ report({name!r}, true); }});")
        self.assertIs(driver.reports.wait_for(name, 30), True)

    def ok(self, driver, command, args=None, timeout=60):
        answer = driver.call("main", command, {} if args is None else args, timeout=timeout)
        self.assertTrue(answer.ok, f"{command}: {answer.value}")
        return answer.value

    def error(self, driver, command, args=None, timeout=60):
        answer = driver.call("main", command, {} if args is None else args, timeout=timeout)
        self.assertFalse(answer.ok, f"{command} answered {answer.value}")
        return answer.value

    def bundle_files(self, s):
        return {p.name: p.read_bytes() for p in Path(s.bundle.dir).iterdir() if p.is_file()}

    def test_no_newer_release_and_refused_arguments(self):
        with self.session() as s:
            archive, signature = s.make_release()
            driver = self.start(s, {"file": str(archive)}, signature, version=update_e2e.RUNNING_VERSION,
                                manifest_once=False)
            self.assertIsNone(self.ok(driver, "plugin:updater|check", {"headers": {"X-Channel": "beta"},
                                                                      "timeout": 30000}))
            # The page's header reaches the server beside the updater's own.
            checks = [r for r in s.requests() if r["path"] == update_e2e.MANIFEST_PATH]
            self.assertEqual(checks[-1]["headers"].get("X-Channel"), "beta")
            self.assertEqual(checks[-1]["accept"], "application/json")
            for command, args, text in [
                ("plugin:updater|download", {}, NO_OFFER),
                ("plugin:updater|download_and_install", {}, NO_OFFER),
                ("plugin:updater|install", {}, NOTHING_DOWNLOADED),
                ("plugin:updater|check", {"timeout": 0},
                 'invalid argument "timeout" of command "check": expected a whole number of milliseconds '
                 'from 1 to 86400000, found 0'),
                ("plugin:updater|check", {"headers": {"X-A": "1\r\nX-B: 2"}},
                 'invalid argument "headers" of command "check": expected a header text without line breaks '
                 'or control characters, found one in "X-A"'),
                ("plugin:updater|download", {"headers": {"Host": "elsewhere"}},
                 'invalid argument "headers" of command "download": expected a header the HTTP client does '
                 'not write itself, found the name "Host"'),
            ]:
                with self.subTest(command=command, args=args):
                    self.assertEqual(self.error(driver, command, args), text)
            # Nothing was asked of the server for the refused calls, and nothing changed.
            self.assertEqual(len([r for r in s.requests() if r["path"] == update_e2e.MANIFEST_PATH]), len(checks))
            self.assertFalse(s.session.find_windows(name="^Update available$", only_visible=True))
            self.assertFalse((Path(s.bundle.dir) / "resources" / "NEW_VERSION").exists())

    def test_download_and_install_reports_progress_and_restarts_into_the_release(self):
        with self.session() as s:
            driver, size = self.start_paced(s, pieces=24, delay=0.05)
            # The start-up question is answered "Later": the page runs the update itself.
            s.answer_question("Escape")
            self.assertEqual(self.ok(driver, "plugin:updater|check"), OFFER)
            self.listen(driver, PROGRESS)
            self.listen(driver, FINISHED)
            # Two at once from the same page: one runs, the other is refused at once.
            first, second = driver.unique("install"), driver.unique("install")
            driver.run("main", invoke_snippet(first, "plugin:updater|download_and_install", {}) +
                       invoke_snippet(second, "plugin:updater|download_and_install", {}))
            answers = [s.reports.wait_for(first, 90), s.reports.wait_for(second, 90)]
            self.assertEqual(sorted(json.dumps(a, sort_keys=True) for a in answers),
                             sorted([json.dumps({"ok": True, "value": None}, sort_keys=True),
                                     json.dumps({"ok": False, "error": BUSY}, sort_keys=True)]))
            self.assertEqual(s.reports.wait_for(FINISHED, 30), {"downloaded": size})
            progress = s.reports.reports(PROGRESS)
            self.assertTrue(progress)
            self.assertTrue(all(p["total"] == size for p in progress), progress)
            counts = [p["downloaded"] for p in progress]
            self.assertEqual(counts, sorted(counts))
            self.assertEqual(counts[-1], size, "the piece that completes the length always reports")
            self.assertLess(len(progress), 24, "throttled")
            # The start-up flow had no part in it.
            self.assertEqual(s.progress("mascot"), [])
            # The new tree is in place, and the shell restarts into it through its exit sequence.
            self.assertEqual((Path(s.bundle.dir) / "resources" / "NEW_VERSION").read_text(), "9.9.9\n")
            corvel_e2e.wait_for_record(s.old_record, lambda e: e.get("event") == "exit", 60)
            corvel_e2e.wait_for_record(s.new_record, lambda e: e.get("event") == "start", 90)
            s.wait_listening(marker="new")
            self.assertEqual([r["path"] for r in s.requests()].count(update_e2e.ARCHIVE_PATH), 1)
            self.assertEqual(s.failure_records(), [])
            self.assertEqual(s.staging_leftovers(), [])

    def test_without_its_module_the_shell_runs_and_the_updater_says_why(self):
        with self.session() as s:
            archive, signature = s.make_release()
            module = Path(s.bundle.dir) / "quelt_updater_io.so"
            built = module.read_bytes()
            module.unlink()
            driver = self.start(s, {"file": str(archive)}, signature, manifest_once=False)
            where = str(Path(s.bundle.dir).resolve() / "quelt_updater_io.so")
            for content, why in [(None, "No such file or directory"),
                                 (b"not a library\n" * 20, "invalid ELF header")]:
                with self.subTest(why=why):
                    if content is not None:
                        module.write_bytes(content)
                    error = self.error(driver, "plugin:updater|check")
                    self.assertTrue(error.startswith(UNAVAILABLE), error)
                    self.assertIn(where, error)
                    self.assertIn(why, error)
            # The start-up check failed as quietly as on a network failure; the shell runs on.
            self.assertTrue(s.corvel.running())
            self.assertFalse(s.session.find_windows(name="^Update available$", only_visible=True))
            self.assertEqual(s.failure_records(), [])
            # A module put back is found by the next call.
            module.write_bytes(built)
            self.assertEqual(self.ok(driver, "plugin:updater|check"), OFFER)

    def test_bad_signature_installs_nothing(self):
        with self.session() as s:
            archive, _ = s.make_release()
            other = s.session.tmp / "other.tar.gz"
            other.write_bytes(archive.read_bytes() + b"\0")
            # A valid signature, of another file.
            driver = self.start(s, {"file": str(archive)}, s.sign(other), manifest_once=False)
            s.answer_question("Escape")
            before = self.bundle_files(s)
            self.assertEqual(self.ok(driver, "plugin:updater|check")["version"], update_e2e.NEW_VERSION)
            for command in ("plugin:updater|download", "plugin:updater|download_and_install"):
                with self.subTest(command=command):
                    self.assertEqual(self.error(driver, command), BAD_SIGNATURE)
            # The refused download was not kept for an installation.
            self.assertEqual(self.error(driver, "plugin:updater|install"), NOTHING_DOWNLOADED)
            self.assertTrue(s.corvel.running())
            self.assertEqual(self.bundle_files(s), before)
            self.assertFalse((Path(s.bundle.dir) / "resources" / "NEW_VERSION").exists())
            self.assertEqual(s.staging_leftovers(), [])

    def test_a_download_outlives_the_page_that_asked(self):
        with self.session() as s:
            driver, _ = self.start_paced(s, pieces=40, delay=0.1)
            s.answer_question("Escape")
            self.assertEqual(self.ok(driver, "plugin:updater|check"), OFFER)
            dropped = driver.unique("dropped")
            driver.run("main", invoke_snippet(dropped, "plugin:updater|download", {}))
            corvel_e2e.wait_until(lambda: update_e2e.ARCHIVE_PATH in [r["path"] for r in s.requests()], 30,
                                  what="the download to begin")
            # The page that asked goes to a new document while the download runs.
            driver.run("main", 'location.href = location.origin + "/?again#/main-again";')
            driver.wait_ready("main-again", timeout=60)
            # The new page finds the download still running, then finished and kept: its install succeeds.
            answers = []

            def installed():
                answers.append(driver.call("main-again", "plugin:updater|install", {}, timeout=60))
                return answers[-1].value != BUSY
            corvel_e2e.wait_until(installed, 60, what="the download to finish")
            self.assertEqual((answers[-1].ok, answers[-1].value), (True, None))
            self.assertEqual(s.reports.reports(dropped), [], "the first page's answer went nowhere")
            corvel_e2e.wait_for_record(s.new_record, lambda e: e.get("event") == "start", 90)
            self.assertEqual([r["path"] for r in s.requests()].count(update_e2e.ARCHIVE_PATH), 1)

    def test_a_page_waits_its_turn_behind_the_start_up_installation(self):
        with self.session() as s:
            # About six seconds of transfer: time for the page's call while the start-up flow downloads.
            driver, _ = self.start_paced(s, pieces=60, delay=0.1)
            s.question()
            self.assertEqual(self.ok(driver, "plugin:updater|check"), OFFER)
            s.answer_question("Return")
            s.reports.wait_for("progress", timeout=60,
                               predicate=lambda v: v["label"] == "mascot" and json.loads(v["text"])["downloaded"] > 0)
            for command in ("plugin:updater|download_and_install", "plugin:updater|download",
                            "plugin:updater|install"):
                with self.subTest(command=command):
                    self.assertEqual(self.error(driver, command, timeout=10), BUSY)
            # The start-up flow goes on undisturbed to its restart notice; one download was made.
            s.notice(timeout=90)
            self.assertEqual((Path(s.bundle.dir) / "resources" / "NEW_VERSION").read_text(), "9.9.9\n")
            self.assertEqual([r["path"] for r in s.requests()].count(update_e2e.ARCHIVE_PATH), 1)
            self.assertEqual(s.failure_records(), [])


if __name__ == "__main__":
    unittest.main()
