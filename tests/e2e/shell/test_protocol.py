"""The backend's environment and the line protocol on its standard streams, with the scripted backend."""

import http.server
import threading
import time
import unittest

import corvel_e2e
import shell_e2e
from shell_e2e import backend_stdout


class BackendEnvironmentTest(unittest.TestCase):
    def start(self, session, env):
        record = session.tmp / f"backend-{time.monotonic_ns()}.jsonl"
        bundle = session.make_bundle(config={"record": str(record), "steps": []})
        corvel = session.start_corvel(bundle, env=env)
        start = shell_e2e.backend_start(record)
        # Read while the backend runs: only its environment block keeps the order.
        names = shell_e2e.environ_names(start["pid"])
        lines = shell_e2e.wait_for_stdin_lines(record, 1)
        session.close_window(shell_e2e.main_window(session))
        self.assertEqual(corvel.wait(30), 0)
        return bundle, start["env"], names, lines

    def test_ten_variables_in_order_with_the_url_rules(self):
        not_utf8 = b"https://bad-\xff".decode("utf-8", "surrogateescape")
        custom_urls = {"TORVA_AGENT_STORE_URL": "https://store.test",
                       "TORVA_AGENT_VOICE_URL": "wss://v.test/voice",
                       "TORVA_AGENT_TTS_MODEL_URL": "https://m.test/model.json"}
        cases = [
            ("set", custom_urls, custom_urls),
            ("empty kept, not UTF-8 and unset take the defaults",
             {"TORVA_AGENT_STORE_URL": "", "TORVA_AGENT_VOICE_URL": not_utf8},
             {"TORVA_AGENT_STORE_URL": ""}),
        ]
        with corvel_e2e.Session() as session:
            for name, given, expected_urls in cases:
                with self.subTest(name):
                    bundle, env, names, lines = self.start(session, given)
                    agent = [n for n in names if n.startswith("TORVA_AGENT_")]
                    self.assertEqual(agent, shell_e2e.AGENT_VARIABLES)
                    self.assertEqual(names[-10:], shell_e2e.AGENT_VARIABLES, "the ten come last")
                    expected = {
                        "TORVA_AGENT_PORT": "0",
                        "TORVA_AGENT_WATCH_STDIN": "1",
                        "TORVA_AGENT_TTS_BIN": str(bundle.dir / "corvel-tts"),
                        "TORVA_AGENT_DATA_DIR": str(session.data_home / "com.corvel"),
                        "TORVA_AGENT_APP_VERSION": shell_e2e.VERSION,
                        "TORVA_AGENT_FRONTEND_DIR": str(bundle.dir / "resources" / "dist"),
                        "TORVA_AGENT_RUNTIME_DEPS_DIR": str(bundle.dir / "resources" / "runtime-deps"),
                        **expected_urls,
                    }
                    for key, value in expected.items():
                        self.assertEqual(env[key], value, key)
                    if "TORVA_AGENT_VOICE_URL" not in expected_urls:
                        self.assertRegex(env["TORVA_AGENT_VOICE_URL"], r"^wss://[^/]+/voice$")
                    if "TORVA_AGENT_TTS_MODEL_URL" not in expected_urls:
                        self.assertRegex(env["TORVA_AGENT_TTS_MODEL_URL"],
                                         r"^https://[^/]+/models/tts/supertonic-3/v1/manifest\.json$")
                    self.assertEqual(lines[0], "CORVEL_SHELL_KEEP_AWAKE idle")


def overlay_state(remote, label):
    """What an overlay page learns about its own window through the commands it is granted."""
    ask = lambda cmd: remote.invoke(label, "plugin:window|" + cmd)
    return {"visible": ask("is_visible"), "size": ask("inner_size"), "title": ask("title"),
            "decorated": ask("is_decorated"), "resizable": ask("is_resizable"),
            "on_top": ask("is_always_on_top")}


def visible_corvel_windows(session):
    return set(session.find_windows(name="^Corvel$", only_visible=True))


class ListeningLineTest(unittest.TestCase):
    def test_listening_line_points_main_and_creates_the_hidden_overlays_once(self):
        with corvel_e2e.Session(window_manager=True, screen=(1600, 1000, 24)) as session, \
                corvel_e2e.ReportServer() as reports:
            remote = shell_e2e.PageRemote(reports)
            bundle, record = shell_e2e.probe_bundle(session, reports)
            corvel = session.start_corvel(bundle)
            port = shell_e2e.backend_port(record)
            base = f"http://127.0.0.1:{port}/"
            self.assertEqual(shell_e2e.wait_for_label(reports, "load", "main")["href"], base)
            main_wid = shell_e2e.main_window(session)
            for label, size in (("mascot", {"width": 128, "height": 150}),
                                ("assistant", {"width": 380, "height": 260})):
                with self.subTest(label):
                    loaded = shell_e2e.wait_for_label(reports, "load", label)
                    self.assertEqual(loaded["href"], f"{base}#/{label}")
                    self.assertEqual(overlay_state(remote, label),
                                     {"visible": False, "size": size, "title": "Corvel", "decorated": False,
                                      "resizable": False, "on_top": True})
            # Hidden overlays are not mapped: only "main" is on screen.
            self.assertEqual(visible_corvel_windows(session), {main_wid})
            # They exist all the same, unmapped, with their size and declared state for the desktop.
            hidden = {}
            for wid in session.find_windows(name="^Corvel$"):
                geometry = session.window_geometry(wid)
                if geometry.map_state == "IsUnMapped" and (geometry.width, geometry.height) in ((128, 150),
                                                                                             (380, 260)):
                    hidden[(geometry.width, geometry.height)] = wid
            self.assertEqual(set(hidden), {(128, 150), (380, 260)})
            for wid in hidden.values():
                self.assertFalse(session.has_decorations(wid))
                self.assertLessEqual({"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"}, session.net_wm_state(wid))
                self.assertEqual(session.net_wm_desktop(wid), 0xFFFFFFFF)

            # Shown through the window command the overlays are granted, X reads back their settings.
            for label, (width, height) in (("mascot", (128, 150)), ("assistant", (380, 260))):
                with self.subTest(f"{label} shown"):
                    before = visible_corvel_windows(session)
                    remote.invoke(label, "plugin:window|show")
                    wid = corvel_e2e.wait_until(lambda: visible_corvel_windows(session) - before, 30,
                                                what=f"{label} mapped").pop()
                    geometry = session.window_geometry(wid)
                    self.assertEqual((geometry.width, geometry.height), (width, height))
                    self.assertFalse(session.has_decorations(wid))
                    self.assertEqual(session.window_name(wid), "Corvel")
                    self.assertEqual(session.window_property(wid, "_NET_FRAME_EXTENTS"), "0, 0, 0, 0")
                    # Openbox keeps a sticky window on every desktop rather than listing STICKY in its state.
                    corvel_e2e.wait_until(lambda: "_NET_WM_STATE_ABOVE" in session.net_wm_state(wid), 10,
                                          what=f"{label} above")
                    self.assertEqual(session.net_wm_desktop(wid), 0xFFFFFFFF)
                    self.assertFalse(remote.invoke(label, "plugin:window|is_focused"))

            # A second listening line, here for another server, moves "main" and creates nothing.
            reports.serve("/", shell_e2e.probe_page(reports))
            backend_stdout(port, f"TORVA_AGENT_LISTENING port={reports.port}")
            moved = shell_e2e.wait_for_label(reports, "load", "main", count=2)
            self.assertEqual(moved["href"], f"{reports.url}/")
            windows = shell_e2e.wait_for_label(reports, "windows", "main", count=2)["windows"]
            self.assertEqual(sorted(windows), ["assistant", "main", "mascot"])
            self.assertEqual(len(shell_e2e.labelled(reports, "load", "mascot")), 1)
            self.assertEqual(len(shell_e2e.labelled(reports, "load", "assistant")), 1)
            session.close_window(main_wid)
            self.assertEqual(corvel.wait(30), 0)

    def test_port_text_edge_cases(self):
        """Each case: the line the backend prints first, where "main" goes, and whether the overlays come.
        A proper listening line follows each case as a barrier: the output task handles lines in order."""
        cases = [
            # A path after the port: an address for "main", but no number, so no window.
            ("path", "TORVA_AGENT_LISTENING port={port}/elsewhere", "/elsewhere", False),
            # A plus sign and a leading zero: a number for the overlays, but no address for "main".
            ("plus and zero", "TORVA_AGENT_LISTENING port=+0{port}", None, True),
            # Above 65535: neither.
            ("too large", "TORVA_AGENT_LISTENING port=70000", None, False),
            # Blanks around the line and the port are trimmed.
            ("blanks", "  \tTORVA_AGENT_LISTENING port=  {port} \t", "/", True),
        ]
        for name, line, main_path, overlays in cases:
            with self.subTest(name), corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
                page = shell_e2e.probe_page(reports)
                bundle, record = shell_e2e.probe_bundle(session, reports, files={"/elsewhere": page},
                                                        steps=[])
                corvel = session.start_corvel(bundle)
                port = shell_e2e.backend_port(record)
                shell_e2e.wait_for_stdin_lines(record, 1)
                backend_stdout(port, line.replace("{port}", str(port)))
                if main_path is not None:
                    main = shell_e2e.wait_for_label(reports, "load", "main")
                    self.assertEqual(main["href"], f"http://127.0.0.1:{port}{main_path}")
                if overlays:
                    for label in ("mascot", "assistant"):
                        # The overlay address carries the plain number.
                        self.assertEqual(shell_e2e.wait_for_label(reports, "load", label)["href"],
                                         f"http://127.0.0.1:{port}/#/{label}")
                if main_path is not None and not overlays:
                    windows = shell_e2e.wait_for_label(reports, "windows", "main")["windows"]
                    self.assertEqual(windows, ["main"])
                if main_path is None:
                    self.assertEqual(shell_e2e.labelled(reports, "load", "main"), [])
                # The barrier: a proper line always brings "main" to the backend's "/", and the overlays
                # that did not exist yet, at the proper port.
                backend_stdout(port, f"TORVA_AGENT_LISTENING port={port}")
                main_loads = 2 if main_path is not None else 1
                main = shell_e2e.wait_for_label(reports, "load", "main", count=main_loads)
                self.assertEqual(main["href"], f"http://127.0.0.1:{port}/")
                for label in ("mascot", "assistant"):
                    self.assertEqual(shell_e2e.wait_for_label(reports, "load", label)["href"],
                                     f"http://127.0.0.1:{port}/#/{label}")
                # Asked only now: the page of "main" may load before the assistant window is built.
                windows = shell_e2e.PageRemote(reports).invoke("main", "plugin:window|get_all_windows")
                self.assertEqual(sorted(windows), ["assistant", "main", "mascot"])
                for label in ("mascot", "assistant"):
                    self.assertEqual(len(shell_e2e.labelled(reports, "load", label)), 1, label)
                session.close_window(shell_e2e.main_window(session))
                self.assertEqual(corvel.wait(30), 0)


    def test_listening_line_never_sends_main_to_another_host(self):
        """Port text with user information turns the fixed 127.0.0.1 into a user name and names another host;
        "main" must not go there. A server on that host counts the requests it gets."""
        requests = []

        class Other(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                requests.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"<p")

        other = http.server.ThreadingHTTPServer(("127.0.0.2", 0), Other)
        self.addCleanup(other.server_close)
        self.addCleanup(other.shutdown)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        with corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
            bundle, record = shell_e2e.probe_bundle(session, reports, steps=[])
            corvel = session.start_corvel(bundle)
            port = shell_e2e.backend_port(record)
            shell_e2e.wait_for_stdin_lines(record, 1)
            backend_stdout(port, f"TORVA_AGENT_LISTENING port=1@127.0.0.2:{other.server_address[1]}/x")
            time.sleep(3)  # a navigation would have reached the other host by now
            # The barrier: a proper line still brings "main" to the backend.
            backend_stdout(port, f"TORVA_AGENT_LISTENING port={port}")
            main = shell_e2e.wait_for_label(reports, "load", "main")
            self.assertEqual(main["href"], f"http://127.0.0.1:{port}/")
            self.assertEqual(requests, [])
            session.close_window(shell_e2e.main_window(session))
            self.assertEqual(corvel.wait(30), 0)


class BackendStreamsTest(unittest.TestCase):
    def test_standard_error_is_echoed_line_by_line_and_standard_output_never(self):
        steps = [
            {"stderr": "plain"},
            {"stderr": "   leading kept"},
            {"stderr": "trailing dropped \t  "},
            {"stderr": ""},
            {"stderr": "   "},
            {"stderr_hex": "6f6b20ff0a"},
            {"stdout": "a line on stdout is never echoed"},
            {"stdout": "TORVA_AGENT_LISTENING_NOT port=1"},
            {"stderr": "end"},
        ]
        with corvel_e2e.Session() as session:
            bundle = session.make_bundle(config={"steps": steps})
            corvel = session.start_corvel(bundle)
            corvel.wait_for_stderr(r"^\[sidecar\] end$", shell_e2e.START_TIMEOUT)
            echoed = [line for line in corvel.stderr_lines() if line.startswith("[sidecar]")]
            self.assertEqual(echoed, ["[sidecar] plain", "[sidecar]    leading kept",
                                      "[sidecar] trailing dropped", "[sidecar] ", "[sidecar] ",
                                      "[sidecar] ok \ufffd", "[sidecar] end"])
            self.assertNotIn("never echoed", corvel.stderr_text() + corvel.stdout_text())
            session.close_window(shell_e2e.main_window(session))
            self.assertEqual(corvel.wait(30), 0)

    def test_keep_awake_requests_without_an_inhibitor_answer_unavailable(self):
        with corvel_e2e.Session(env={"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent"}) as session:
            record = session.tmp / "backend.jsonl"
            bundle = session.make_bundle(config={"record": str(record), "steps": []})
            corvel = session.start_corvel(bundle)
            port = shell_e2e.backend_port(record)
            # Ignored: another letter case, no value, another word, and a prefix that only looks alike.
            for line in ("TORVA_AGENT_KEEP_AWAKE ON", "TORVA_AGENT_KEEP_AWAKE",
                         "TORVA_AGENT_KEEP_AWAKE maybe", "TORVA_AGENT_KEEP_AWAKEon",
                         "  TORVA_AGENT_KEEP_AWAKE   off  ",
                         "\tTORVA_AGENT_KEEP_AWAKE on "):
                backend_stdout(port, line)
            lines = shell_e2e.wait_for_stdin_lines(record, 3)
            self.assertEqual(lines[:3], ["CORVEL_SHELL_KEEP_AWAKE idle", "CORVEL_SHELL_KEEP_AWAKE idle",
                                         "CORVEL_SHELL_KEEP_AWAKE unavailable"])
            corvel.wait_for_stderr(r"^\[keep-awake\] could not hold the lock: \S", 10)
            # A refused hold is asked again next time.
            backend_stdout(port, "TORVA_AGENT_KEEP_AWAKE on")
            self.assertEqual(shell_e2e.wait_for_stdin_lines(record, 4)[3],
                             "CORVEL_SHELL_KEEP_AWAKE unavailable")
            failure = "[keep-awake] could not hold the lock: "
            corvel_e2e.wait_until(lambda: corvel.stderr_text().count(failure) == 2, 10,
                                  what="a second failure line")
            self.assertEqual(len(shell_e2e.stdin_lines(record)), 4)
            session.close_window(shell_e2e.main_window(session))
            self.assertEqual(corvel.wait(30), 0)

    def test_keep_awake_with_an_inhibitor_holds_once_and_releases_when_the_backend_ends(self):
        with corvel_e2e.Session() as session:
            session.env["DBUS_SYSTEM_BUS_ADDRESS"] = session.bus_address
            with shell_e2e.fake_inhibitor(session, "logind") as inhibitor:
                record = session.tmp / "backend.jsonl"
                # The backend leaves once it has heard "active" twice; its end releases the hold.
                bundle = session.make_bundle(config={"record": str(record), "steps": [
                    {"stdout": "TORVA_AGENT_KEEP_AWAKE on"},
                    {"stdout": "TORVA_AGENT_KEEP_AWAKE on"},
                    {"stdout": "TORVA_AGENT_KEEP_AWAKE off"},
                    {"stdout": "TORVA_AGENT_KEEP_AWAKE on"},
                    {"wait_stdin": "active", "timeout": 30},
                    {"sleep": 0.5},
                    {"exit": 0}]})
                corvel = session.start_corvel(bundle)
                corvel_e2e.wait_for_record(record, lambda e: e["event"] == "exit", shell_e2e.START_TIMEOUT)
                inhibitor.wait_for_stdout(r"(?s)released.*released", 30)
                lines = shell_e2e.stdin_lines(record)
                self.assertEqual(lines, ["CORVEL_SHELL_KEEP_AWAKE idle", "CORVEL_SHELL_KEEP_AWAKE active",
                                         "CORVEL_SHELL_KEEP_AWAKE active", "CORVEL_SHELL_KEEP_AWAKE idle",
                                         "CORVEL_SHELL_KEEP_AWAKE active"])
                calls = [line for line in inhibitor.stdout_lines() if line != "ready"]
                inhibit = "inhibit idle|Corvel|Corvel remote access is active|block"
                # The fake notices a closed inhibitor descriptor in its own time, so only the counts are firm.
                self.assertEqual(sorted(calls), sorted([inhibit, "released", inhibit, "released"]))
                self.assertNotIn("[keep-awake]", corvel.stderr_text())
                # The shell outlives its backend, and says so; closing its dialog quits.
                self.assertTrue(corvel.running())
                corvel.wait_for_stderr(r"^\[backend\] ended with status 0$")
                session.close_window(
                    session.wait_for_window(name="^The Corvel service stopped$", only_visible=True, timeout=30))
                self.assertEqual(corvel.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
