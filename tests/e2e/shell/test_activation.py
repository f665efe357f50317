"""Assistant activation from the command line: at first launch, and from second launches before and after
the assistant page is ready. Every page listens for "corvel:voice-activate" and reports what it hears."""

import time
import unittest

import corvel_e2e
import shell_e2e
from shell_e2e import backend_stdout

LABELS = ("main", "mascot", "assistant")
SURE_LISTENERS = ("main", "assistant")
CLI = {"source": "cli"}
# Long enough for a stray second activation (the delayed one is due 1.2 s after the load) to show up.
SETTLE = 2.0


class AssistantActivationTest(unittest.TestCase):
    def activations(self, reports):
        return {label: [r["payload"] for r in shell_e2e.labelled(reports, "activate", label)]
                for label in LABELS}

    def wait_for_activations(self, reports, count):
        # "main" and "assistant" have surely loaded when the activation is due; the mascot page may still be
        # loading on a busy machine and then rightly hears nothing of it.
        for label in SURE_LISTENERS:
            shell_e2e.wait_for_label(reports, "activate", label, count=count, timeout=30)
        time.sleep(SETTLE)
        heard = self.activations(reports)
        self.assertEqual({label: heard[label] for label in SURE_LISTENERS},
                         {label: [CLI] * count for label in SURE_LISTENERS})
        self.assertLessEqual(len(heard["mascot"]), count)
        self.assertTrue(all(payload == CLI for payload in heard["mascot"]))

    def wait_until_listening(self, reports):
        for label in LABELS:
            reports.wait_for("listening", shell_e2e.START_TIMEOUT,
                             predicate=lambda r, label=label: r == label)
            shell_e2e.wait_for_label(reports, "load", label)

    def test_first_launch_flag_activates_once_after_the_assistant_page_loads(self):
        with corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
            bundle = session.make_bundle(config={"routes": shell_e2e.probe_routes(reports)})
            corvel = session.start_corvel(bundle, args=["--assistant"])
            self.wait_until_listening(reports)
            self.wait_for_activations(reports, 1)
            loaded = shell_e2e.labelled(reports, "load", "assistant")[0]["at"]
            heard = shell_e2e.labelled(reports, "activate", "assistant")[0]["at"]
            # Due 1.2 s after the load finished, which is at or after the page's own load event.
            self.assertGreaterEqual(heard - loaded, 1100)
            session.close_window(shell_e2e.main_window(session))
            self.assertEqual(corvel.wait(30), 0)

    def test_second_launches_before_and_after_the_page_is_ready(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            remote = shell_e2e.PageRemote(reports)
            # The backend holds its listening line until the test prints it, so the second launches surely
            # come before the assistant page exists.
            bundle, record = shell_e2e.probe_bundle(session, reports, steps=[])
            first = session.start_corvel(bundle)
            port = shell_e2e.backend_port(record)
            shell_e2e.wait_for_stdin_lines(record, 1)

            def second_launch(*args):
                launch = session.start_corvel(bundle, args=list(args))
                self.assertEqual(launch.wait(shell_e2e.START_TIMEOUT), 0)

            # Two flagged launches before readiness (one with blanks around the flag) make one activation.
            second_launch("--assistant")
            second_launch("--other", " \t--asistente ")
            backend_stdout(port, f"TORVA_AGENT_LISTENING port={port}")
            self.wait_until_listening(reports)
            self.wait_for_activations(reports, 1)

            # Hidden "main" stays hidden when a flagged launch activates at once.
            main_wid = shell_e2e.main_window(session)
            remote.invoke("main", "voice_set_keep_alive", {"enabled": True})
            session.close_window(main_wid)
            corvel_e2e.wait_until(lambda: session.map_state(main_wid) == "IsUnMapped", 30, what="main hidden")
            second_launch("--assistant")
            self.wait_for_activations(reports, 2)
            self.assertEqual(session.map_state(main_wid), "IsUnMapped")

            # Near misses are no flag: no activation, and "main" comes back instead.
            second_launch("--Assistant", "--assistant=yes", "-assistant", "--asistentes")
            corvel_e2e.wait_until(lambda: session.map_state(main_wid) == "IsViewable", 30, what="main shown")
            time.sleep(SETTLE)
            self.assertEqual(self.activations(reports), {label: [CLI] * 2 for label in LABELS})

            self.assertEqual(len(corvel_e2e.record_events(record, "start")), 1)
            remote.invoke("main", "voice_set_keep_alive", {"enabled": False})
            session.close_window(main_wid)
            self.assertEqual(first.wait(30), 0)

    def test_no_flag_no_activation(self):
        with corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
            bundle = session.make_bundle(config={"routes": shell_e2e.probe_routes(reports)})
            # The program path never counts, nor a flag in another letter case.
            corvel = session.start_corvel(bundle, args=["--ASSISTANT"])
            self.wait_until_listening(reports)
            time.sleep(1.2 + SETTLE)
            self.assertEqual(self.activations(reports), {label: [] for label in LABELS})
            session.close_window(shell_e2e.main_window(session))
            self.assertEqual(corvel.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
