"""Install: the signed release is downloaded with throttled progress events to every page, swapped in, and
the shell restarts through its exit sequence into the new bundle with the same arguments."""

import json
import os
import unittest
from pathlib import Path

import corvel_e2e
import update_e2e
from update_e2e import LABELS, UpdateSession, wire


class InstallTest(unittest.TestCase):
    def test_install_restarts_into_the_new_version(self):
        with UpdateSession(self) as s:
            archive, signature = s.make_release()
            size = archive.stat().st_size
            # Slow enough (about 1.5 s) for the throttle to matter.
            pieces = 48
            s.serve({"file": str(archive), "piece_bytes": size // pieces + 1, "piece_delay": 0.03}, signature)
            args = ("--e2e-same-args", "second arg")
            corvel = s.start(args=args)
            s.wait_listening()
            s.answer_question("Return")

            # "restarting" comes before the restart notice, in every window.
            for label in LABELS:
                s.reports.wait_for("progress", timeout=90,
                                   predicate=lambda v, l=label: v["label"] == l and v["text"] == wire("restarting"))
            s.notice()
            for label in LABELS:
                texts = [e["text"] for e in s.progress(label)]
                self.assertEqual(texts[0], wire("downloading"), label)
                self.assertEqual(texts[-2:], [wire("installing"), wire("restarting")], label)
                pieces_seen = [json.loads(t) for t in texts[1:-2]]
                self.assertTrue(pieces_seen, label)
                self.assertTrue(all(p["phase"] == "downloading" and p["total"] == size for p in pieces_seen))
                counts = [p["downloaded"] for p in pieces_seen]
                self.assertEqual(counts, sorted(counts))
                self.assertEqual(counts[-1], size, "the piece that completes the length always reports")
            # Throttled: besides the first piece and the one that completes the length, at most one event per
            # 200 ms of the transfer as the server timed it (pages may receive them in bursts, so their own
            # clocks do not show the spacing).
            sent = [e for e in s.sent() if e["path"] == update_e2e.ARCHIVE_PATH]
            self.assertEqual(sent[0]["bytes"], size)
            downloading = s.progress("main")[1:-2]
            self.assertLessEqual(len(downloading), 2 + int(sent[0]["seconds"] / 0.2) + 2, sent)
            self.assertLess(len(downloading), pieces)

            # The new tree is in place before the restart.
            self.assertEqual((Path(s.bundle.dir) / "resources" / "NEW_VERSION").read_text(), "9.9.9\n")
            self.assertEqual(s.failure_records(), [])

            s.dismiss_notice()
            # The exit sequence stops the old backend, then the new program starts and runs the new bundle.
            corvel_e2e.wait_for_record(s.old_record, lambda e: e.get("event") == "exit", 60)
            corvel_e2e.wait_for_record(s.new_record, lambda e: e.get("event") == "start", 90)
            s.wait_listening(marker="new")
            self.assertTrue(corvel.running())
            cmdline = Path(f"/proc/{corvel.pid}/cmdline").read_bytes().split(b"\0")[:-1]
            self.assertEqual([a.decode() for a in cmdline], [str(s.bundle.program), *args])
            self.assertEqual(os.path.realpath(f"/proc/{corvel.pid}/exe"), os.path.realpath(s.bundle.program))
            # The manifest is offered once: the new version's own check finds nothing and stays silent.
            update_e2e.settle(3)
            self.assertFalse(s.session.find_windows(name="^Update available$", only_visible=True))
            self.assertEqual([r["path"] for r in s.requests()],
                             [update_e2e.MANIFEST_PATH, update_e2e.ARCHIVE_PATH, update_e2e.MANIFEST_PATH])
            downloads = [r for r in s.requests() if r["path"] == update_e2e.ARCHIVE_PATH]
            self.assertEqual(downloads[0]["accept"], "application/octet-stream")
            # Nothing is left beside the bundle.
            self.assertEqual(s.staging_leftovers(), [])


if __name__ == "__main__":
    unittest.main()
