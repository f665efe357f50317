"""A shell killed in the middle of an installation (during the unpack, or after the swap before the old tree
is removed) leaves its staging directory beside the bundle; the next start removes it, and nothing else."""

import signal
import unittest
from pathlib import Path

import corvel_e2e
from update_e2e import UpdateSession


class LeftoversTest(unittest.TestCase):
    def test_the_next_start_removes_what_a_killed_install_left(self):
        for pause, new_tree_in_place in (("IN_UNPACK", False), ("AFTER_SWAP", True)):
            with self.subTest(pause), UpdateSession(self) as s:
                archive, signature = s.make_release()
                s.serve({"file": str(archive)}, signature)
                # A directory of another bundle's, which only looks alike, is no business of this one's.
                bundle = Path(s.bundle.dir)
                near_miss = bundle.parent / ("." + bundle.name + ".update-keep1")
                near_miss.mkdir()
                corvel = s.start(env_extra={f"QUELT_UPDATER_TEST_PAUSE_{pause}_SECONDS": "120"})
                s.wait_listening()
                s.answer_question("Return")

                def staged():
                    names = [n for n in s.staging_leftovers() if n != near_miss.name]
                    return names if names and any((bundle.parent / names[0]).iterdir()) else None
                corvel_e2e.wait_until(staged, 90, what="the installation to pause with its staging directory")
                if new_tree_in_place:
                    corvel_e2e.wait_until(lambda: (bundle / "resources" / "NEW_VERSION").exists(), 30,
                                          what="the swap")
                leftover = staged()
                corvel.send_signal(signal.SIGKILL)
                corvel.wait(30)
                self.assertEqual(len(leftover), 1, leftover)
                self.assertTrue((bundle.parent / leftover[0] / "corvel").exists())

                # The manifest is offered once, so the second start only checks and finds nothing.
                s.start()
                s.wait_listening(marker="new" if new_tree_in_place else "")
                corvel_e2e.wait_until(lambda: s.staging_leftovers() == [near_miss.name], 30,
                                      what="the leftover to be removed")
                self.assertEqual((bundle / "resources" / "NEW_VERSION").exists(), new_tree_in_place)
                self.assertTrue((bundle / "corvel").exists())


if __name__ == "__main__":
    unittest.main()
