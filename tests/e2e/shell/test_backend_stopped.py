"""When the backend ends on its own: the line on standard error, the dialog over "main" answered with real
key presses (Restart, Quit, Escape, closing it), its Spanish texts, a restart that cannot start the backend,
and a backend ended by the exit sequence, which shows nothing."""

import json
import os
import signal
import time
import unittest

import corvel_e2e
import shell_e2e

TITLE = "^The Corvel service stopped$"
TITLE_ES = "^El servicio de Corvel se detuvo$"

# Prints what is wrong, then ends with status 3 before saying where it listens. Its last lines carry markup
# and a terminal escape, which the dialog shows as text.
FAILING_STEPS = [{"stderr": f"line {n}"} for n in range(1, 25)] + [
    {"stderr": "<b>config</b> missing & \u001b[31mred\u001b[0m"},
    {"exit": 3},
]

# Removes itself once it has started, so that it cannot be started again.
SELF_REMOVING_BACKEND = """#!/usr/bin/python3
import os, sys
os.unlink(sys.argv[0])
sys.stderr.write("gone for good\\n")
sys.exit(7)
"""


def dialog(session, title=TITLE, timeout=shell_e2e.START_TIMEOUT):
    return session.wait_for_window(name=title, only_visible=True, timeout=timeout)


def answer(session, wid, *keys):
    session.focus_window(wid)
    session.key(*keys)


def starts(record):
    return corvel_e2e.record_events(record, "start")


class BackendStoppedTest(unittest.TestCase):
    def start(self, session, config=None, env=None, backend_script=None):
        record = session.tmp / f"backend-{time.monotonic_ns()}.jsonl"
        bundle = session.make_bundle(backend_script=backend_script,
                                     config=dict(config or {}, record=str(record)))
        return session.start_corvel(bundle, env=env), record

    def test_a_backend_that_ends_before_listening_is_reported_and_each_answer_quits(self):
        # Every way but Restart ends the shell with status 0 through the exit sequence, the backend started
        # only once.
        cases = [
            ("Escape", None, TITLE, lambda session, wid: answer(session, wid, "Escape")),
            ("Quit button", None, TITLE, lambda session, wid: answer(session, wid, "shift+Tab", "Return")),
            ("closing the dialog", None, TITLE, lambda session, wid: session.close_window(wid)),
            ("Spanish, Escape", {"LC_ALL": "es_ES.UTF-8"}, TITLE_ES,
             lambda session, wid: answer(session, wid, "Escape")),
            ("SIGTERM while it is up", None, TITLE, None),
        ]
        with corvel_e2e.Session(window_manager=True) as session:
            for name, env, title, respond in cases:
                with self.subTest(name):
                    corvel, record = self.start(session, {"steps": FAILING_STEPS}, env=env)
                    corvel.wait_for_stderr(r"^\[backend\] ended with status 3$")
                    wid = dialog(session, title)
                    main = shell_e2e.main_window(session)
                    self.assertIn(hex(main), session.window_property(wid, "WM_TRANSIENT_FOR"))
                    self.assertIn("_NET_WM_STATE_MODAL", session.net_wm_state(wid))
                    if respond:
                        respond(session, wid)
                    else:
                        corvel.send_signal(signal.SIGTERM)
                    self.assertEqual(corvel.wait(30), 0)
                    self.assertEqual(len(starts(record)), 1)
                    err = corvel.stderr_text()
                    self.assertEqual(err.count("[backend] ended"), 1, err)
                    # The markup line reached the dialog as text: GTK had nothing to parse.
                    self.assertNotIn("markup", err)
                    self.assertIn("[sidecar] <b>config</b> missing", err)

    def test_restart_after_a_signal_starts_a_new_backend_and_loads_its_page(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            remote = shell_e2e.PageRemote(reports)
            bundle, record = shell_e2e.probe_bundle(session, reports)
            corvel = session.start_corvel(bundle)
            shell_e2e.wait_for_label(reports, "load", "main")
            for label in ("mascot", "assistant"):
                shell_e2e.wait_for_label(reports, "load", label)
            first = starts(record)[0]["pid"]
            first_port = shell_e2e.backend_port(record)
            main = shell_e2e.main_window(session)
            before = set(session.find_windows(name="^Corvel$", only_visible=True))
            remote.invoke("mascot", "plugin:window|show")
            mascot = corvel_e2e.wait_until(
                lambda: set(session.find_windows(name="^Corvel$", only_visible=True)) - before, 30,
                what="mascot mapped").pop()

            os.kill(first, signal.SIGSEGV)
            corvel.wait_for_stderr(r"^\[backend\] ended by signal SIGSEGV$")
            wid = dialog(session)
            # The overlays make way for the dialog; "main" stays, under it.
            self.assertEqual(session.map_state(mascot), "IsUnMapped")
            self.assertEqual(session.map_state(main), "IsViewable")
            answer(session, wid, "Return")

            second = corvel_e2e.wait_until(lambda: len(starts(record)) >= 2 and starts(record)[1], 30,
                                           what="the backend started again")
            self.assertNotEqual(second["pid"], first)
            # The same environment as the first start.
            self.assertEqual({k: v for k, v in second["env"].items() if k.startswith("TORVA_AGENT_")},
                             {k: v for k, v in starts(record)[0]["env"].items() if k.startswith("TORVA_AGENT_")})
            self.assertEqual(second["env"].get("PATH"), starts(record)[0]["env"].get("PATH"))
            # The idle keep-awake line comes first again, to the new backend.
            def first_lines():
                events = corvel_e2e.read_record(record)
                begins = [i for i, e in enumerate(events) if e["event"] == "start"]
                found = [next((e["line"] for e in events[b:] if e["event"] == "stdin"), None) for b in begins]
                return len(found) == 2 and None not in found and found
            first_line, second_line = corvel_e2e.wait_until(first_lines, 30, what="the new backend's first line")
            self.assertEqual(second_line, first_line)
            self.assertIn("KEEP_AWAKE", first_line)
            second_port = corvel_e2e.wait_for_record(
                record, lambda e: e["event"] == "listening" and e["port"] != first_port, 30)["port"]
            # "main" and both overlays load the new backend's page, and no overlay is made twice.
            for label in ("main", "mascot", "assistant"):
                loaded = shell_e2e.wait_for_label(reports, "load", label, count=2)
                self.assertIn(f"127.0.0.1:{second_port}/", loaded["href"])
            windows = shell_e2e.wait_for_label(reports, "windows", "main", count=2)["windows"]
            self.assertEqual(sorted(windows), ["assistant", "main", "mascot"])
            self.assertEqual(len(shell_e2e.labelled(reports, "load", "mascot")), 2)
            self.assertTrue(corvel.running())
            self.assertEqual(session.find_windows(name=TITLE, only_visible=True), [])

            # Ended by the exit sequence: nothing is said.
            session.close_window(main)
            self.assertEqual(corvel.wait(30), 0)
            self.assertEqual(corvel_e2e.record_signals(record), ["SIGTERM"])
            self.assertEqual(corvel.stderr_text().count("[backend] ended"), 1)

    def test_a_restart_that_cannot_start_the_backend_asks_again_with_the_error(self):
        with corvel_e2e.Session(window_manager=True) as session:
            script = session.tmp / "self-removing-backend"
            script.write_text(SELF_REMOVING_BACKEND)
            bundle = session.make_bundle(backend_script=script)
            corvel = session.start_corvel(bundle)
            corvel.wait_for_stderr(r"^\[backend\] ended with status 7$")
            first = dialog(session)
            answer(session, first, "Return")
            corvel.wait_for_stderr(r"^\[backend\] could not start again: .*corvel-backend")
            again = corvel_e2e.wait_until(
                lambda: [w for w in session.find_windows(name=TITLE, only_visible=True) if w != first], 30,
                what="the dialog again")[0]
            self.assertTrue(corvel.running())
            answer(session, again, "Escape")
            self.assertEqual(corvel.wait(30), 0)
            self.assertNotIn("sidecar failed to start", corvel.stderr_text())


if __name__ == "__main__":
    unittest.main()
