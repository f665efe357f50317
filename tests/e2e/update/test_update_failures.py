"""Failures after Install: a 404, a tampered archive and a stalled server each send "failed", append one
record and show the failure notice, and the shell keeps running on the old bundle."""

import json
import unittest
from pathlib import Path

import corvel_e2e
import update_e2e
from update_e2e import UpdateSession, wire


class FailureTest(unittest.TestCase):
    def run_failure(self, route_for, expect_installing):
        with UpdateSession(self) as s:
            archive, signature = s.make_release()
            s.serve(route_for(s, archive), signature)
            corvel = s.start()
            before = {p.name: p.read_bytes() for p in Path(s.bundle.dir).iterdir() if p.is_file()}
            s.wait_listening()
            s.answer_question("Return")
            s.reports.wait_for("progress", timeout=90,
                               predicate=lambda v: v["label"] == "main" and v["text"] == wire("failed"))
            s.notice()
            texts = [e["text"] for e in s.progress("main")]
            self.assertEqual(texts[0], wire("downloading"))
            self.assertEqual(texts[-1], wire("failed"))
            self.assertEqual(wire("installing") in texts, expect_installing)
            self.assertNotIn(wire("restarting"), texts)
            records = s.failure_records()
            self.assertEqual(len(records), 1)
            self.assertEqual(records[0]["reason"], "quelt_updater_failed")
            self.assertEqual(records[0]["app_version"], update_e2e.RUNNING_VERSION)
            self.assertEqual(list(records[0]), ["app_version", "at", "reason"])
            s.dismiss_notice()
            # Still the old bundle, still running, nothing left beside it.
            update_e2e.settle(1)
            self.assertTrue(corvel.running())
            self.assertFalse((Path(s.bundle.dir) / "resources" / "NEW_VERSION").exists())
            self.assertEqual({p.name: p.read_bytes() for p in Path(s.bundle.dir).iterdir() if p.is_file()}, before)
            self.assertEqual(s.staging_leftovers(), [])
            self.assertFalse(corvel_e2e.read_record(s.new_record))
            self.assertEqual(len(s.failure_records()), 1)

    def test_not_found(self):
        self.run_failure(lambda s, archive: None, expect_installing=False)

    def test_tampered_archive(self):
        def tampered(s, archive):
            data = bytearray(archive.read_bytes())
            data[len(data) // 2] ^= 0xFF
            bad = s.session.tmp / "tampered.tar.gz"
            bad.write_bytes(bytes(data))
            return {"file": str(bad)}
        self.run_failure(tampered, expect_installing=True)

    def test_stalled_server(self):
        self.run_failure(lambda s, archive: {"file": str(archive), "stall_after": 65536, "stall_seconds": 60},
                         expect_installing=False)


if __name__ == "__main__":
    unittest.main()
