"""The harness checks itself with small X clients (xmessage) and the scripted backend run directly."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.request
from pathlib import Path

import corvel_e2e


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie still answers; it has ended for our purposes.
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class SessionTest(unittest.TestCase):
    def test_private_desktop_is_set_up_and_torn_down_by_pid(self):
        with corvel_e2e.Session(window_manager=True) as session:
            env = session.env
            self.assertRegex(env["DISPLAY"], r"^:\d+$")
            self.assertTrue(env["DBUS_SESSION_BUS_ADDRESS"].startswith("unix:path=" + str(session.tmp)))
            for name in ("HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"):
                self.assertTrue(env[name].startswith(str(session.tmp)), name)
            self.assertEqual(os.stat(env["XDG_RUNTIME_DIR"]).st_mode & 0o777, 0o700)
            self.assertEqual(env["GSETTINGS_BACKEND"], "memory")
            self.assertEqual(env["NO_AT_BRIDGE"], "1")
            # The bus answers and can start nothing: it has no service directories.
            out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.ListActivatableNames"],
                                 env=env, capture_output=True, text=True, timeout=10)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertNotIn("org.freedesktop.portal", out.stdout)
            pids = [p.pid for p in session.processes]
            tmp = session.tmp
            self.assertEqual([p.name for p in session.processes], ["Xvfb", "dbus-daemon", "openbox"])
        for pid in pids:
            self.assertFalse(pid_alive(pid), pid)
        self.assertFalse(tmp.exists())

    def test_without_private_bus_points_at_nothing(self):
        with corvel_e2e.Session(private_bus=False, env={"GDK_SCALE": "2"}) as session:
            self.assertEqual(session.env["DBUS_SESSION_BUS_ADDRESS"], "unix:path=/nonexistent")
            self.assertEqual(session.env["GDK_SCALE"], "2")
            self.assertEqual([p.name for p in session.processes], ["Xvfb"])

    def test_failure_inside_the_session_still_cleans_up(self):
        pids = []
        with self.assertRaises(RuntimeError):
            with corvel_e2e.Session() as session:
                pids = [p.pid for p in session.processes]
                pids.append(session.spawn(["sleep", "300"]).pid)
                raise RuntimeError("test body failed")
        for pid in pids:
            self.assertFalse(pid_alive(pid), pid)


class XHelpersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = corvel_e2e.Session(window_manager=True).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def xmessage(self, title, *extra):
        argv = ["xmessage", "-title", title, "-geometry", "240x90+40+60", "-bg", "#ff0000", *extra, "probe"]
        process = self.session.spawn(argv, name="xmessage")
        self.addCleanup(process.stop, 5)
        return process, self.session.wait_for_window(name=f"^{title}$", only_visible=True)

    def test_window_is_found_and_described(self):
        _, wid = self.xmessage("probe-describe")
        self.assertEqual(self.session.find_windows(name="^probe-describe$"), [wid])
        self.assertIn(wid, self.session.find_windows(class_name="^Xmessage$"))
        geometry = self.session.window_geometry(wid)
        self.assertEqual((geometry.width, geometry.height, geometry.map_state), (240, 90, "IsViewable"))
        self.assertEqual(self.session.wm_class(wid), ("xmessage", "Xmessage"))
        self.assertEqual(self.session.window_name(wid), "probe-describe")
        self.assertTrue(self.session.has_decorations(wid))
        self.assertIsNone(self.session.motif_hints(wid))
        self.assertEqual(self.session.net_wm_state(wid), set())
        self.assertEqual(self.session.input_shape(wid), [(0, 0, 240, 90)])

    def test_window_state_set_through_the_window_manager_reads_back(self):
        _, wid = self.xmessage("probe-state")
        self.session.xrun(["xdotool", "set_desktop_for_window", str(wid), "0"])
        self.session.xrun(["xprop", "-id", str(wid), "-f", "_MOTIF_WM_HINTS", "32c",
                           "-set", "_MOTIF_WM_HINTS", "2, 0, 0, 0, 0"])
        self.assertEqual(self.session.motif_hints(wid), [2, 0, 0, 0, 0])
        self.assertFalse(self.session.has_decorations(wid))
        self.assertEqual(self.session.net_wm_desktop(wid), 0)

    def test_screenshot_and_pixel_colour(self):
        _, wid = self.xmessage("probe-pixel")
        geometry = self.session.window_geometry(wid)
        self.assertEqual(self.session.pixel_color(3, 3, window=wid), (255, 0, 0))
        shot = self.session.screenshot()
        self.assertEqual(corvel_e2e.image_pixel(shot, geometry.x + 3, geometry.y + 3), (255, 0, 0))
        self.assertFalse(corvel_e2e.is_uniform(shot))

    def test_key_press_reaches_the_focused_window(self):
        process, wid = self.xmessage("probe-keys", "-buttons", "yes:7", "-default", "yes")
        self.session.focus_window(wid)
        self.session.key("Return")
        self.assertEqual(process.wait(10), 7)

    def test_close_window_asks_politely(self):
        process, wid = self.xmessage("probe-close")
        self.session.close_window(wid)
        process.wait(10)
        self.assertEqual(self.session.find_windows(name="^probe-close$"), [])


class ReportServerTest(unittest.TestCase):
    def post(self, url, body, headers=None):
        request = urllib.request.Request(url, data=body.encode(), method="POST", headers=headers or {})
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, dict(response.headers)

    def test_reports_arrive_in_order_and_decode_json(self):
        with corvel_e2e.ReportServer() as server:
            status, headers = self.post(server.report_url("result"), json.dumps({"ok": True}))
            self.assertEqual(status, 204)
            self.assertEqual(headers["Access-Control-Allow-Origin"], "*")
            self.post(server.report_url("result"), "plain text")
            self.post(server.report_url("other"), "3")
            self.assertEqual(server.wait_for("result"), {"ok": True})
            self.assertEqual(server.wait_for("result", count=2), "plain text")
            self.assertEqual(server.reports("other"), [3])
            self.assertEqual(len(server.reports()), 3)
            with self.assertRaises(TimeoutError):
                server.wait_for("missing", timeout=0.2)

    def test_serves_registered_pages_and_answers_preflight(self):
        with corvel_e2e.ReportServer() as server:
            server.serve("/page.html", "<p>hi</p>")
            with urllib.request.urlopen(server.url + "/page.html", timeout=10) as response:
                self.assertEqual(response.read(), b"<p>hi</p>")
            request = urllib.request.Request(server.report_url("x"), method="OPTIONS")
            with urllib.request.urlopen(request, timeout=10) as response:
                self.assertEqual(response.status, 204)
            self.assertIn(server.url, server.report_script())


class BundleTest(unittest.TestCase):
    def test_copies_the_bundle_and_installs_the_backend(self):
        with tempfile.TemporaryDirectory() as tmp:
            source = Path(tmp) / "bundle"
            (source / "webext").mkdir(parents=True)
            (source / "resources/dist").mkdir(parents=True)
            (source / "corvel").write_text("#!/bin/sh\n")
            (source / "webext/ext.so").write_text("x")
            (source / "resources/dist/index.html").write_text("<p>")
            bundle = corvel_e2e.make_bundle(dest=Path(tmp) / "copy", source=source, config={"steps": []})
            self.assertEqual(bundle.program, Path(tmp) / "copy/corvel")
            self.assertTrue((bundle.dir / "webext/ext.so").is_file())
            self.assertTrue((bundle.dir / "resources/dist/index.html").is_file())
            self.assertTrue(os.access(bundle.backend, os.X_OK))
            self.assertEqual(bundle.backend.read_bytes(), corvel_e2e.SCRIPTED_BACKEND.read_bytes())
            self.assertEqual(json.loads(bundle.config_path.read_text()), {"steps": []})
            self.assertFalse((bundle.dir / "corvel-tts").exists())

    def test_refuses_missing_build_and_scripts_without_interpreter_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            with self.assertRaisesRegex(corvel_e2e.HarnessError, "build the project first"):
                corvel_e2e.make_bundle(dest=Path(tmp) / "a", source=Path(tmp) / "nothing")
            source = Path(tmp) / "bundle"
            source.mkdir()
            (source / "corvel").write_text("#!/bin/sh\n")
            script = Path(tmp) / "backend.py"
            script.write_text("print('no shebang')\n")
            with self.assertRaisesRegex(corvel_e2e.HarnessError, "#!"):
                corvel_e2e.make_bundle(script, dest=Path(tmp) / "b", source=source)


class StartCorvelTest(unittest.TestCase):
    def test_stopping_the_shell_also_ends_the_backend_it_left(self):
        with corvel_e2e.Session(private_bus=False) as session:
            source = session.tmp / "fake-build"
            source.mkdir()
            # A stand-in shell: starts its backend, then lives on as something that dies on SIGTERM.
            (source / "corvel").write_text('#!/bin/sh\n"$(dirname "$0")/corvel-backend" </dev/null &\n'
                                            'exec sleep 300\n')
            (source / "corvel").chmod(0o755)
            record = session.tmp / "record.jsonl"
            bundle = session.make_bundle(source=source, config={
                "record": str(record), "ignore_sigterm": True, "watch_stdin": False})
            corvel = session.start_corvel(bundle, env={"TORVA_AGENT_PORT": "0"})
            corvel.wait_for_stdout(r"^TORVA_AGENT_LISTENING port=\d+$")
            backend_pid = corvel_e2e.wait_for_record(record, lambda e: e["event"] == "start")["pid"]
            self.assertTrue(pid_alive(backend_pid))
            self.assertEqual(corvel.stop(timeout=5), -signal.SIGTERM)
            corvel_e2e.wait_until(lambda: not pid_alive(backend_pid), 10, what="the backend to end")


class ScriptedBackendTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="scripted-backend-test-"))
        self.record = self.tmp / "record.jsonl"
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            process.stop(5)
        import shutil
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, config, **env):
        config_path = self.tmp / "config.json"
        config_path.write_text(json.dumps({"record": str(self.record), **config}))
        full_env = dict(os.environ, CORVEL_SCRIPTED_BACKEND_CONFIG=str(config_path), TORVA_AGENT_PORT="0",
                        TORVA_AGENT_WATCH_STDIN="1", **env)
        argv = [sys.executable, corvel_e2e.SCRIPTED_BACKEND]
        process = corvel_e2e.Process(argv, full_env, self.tmp / "logs", name="scripted-backend")
        self.processes.append(process)
        return process

    def test_default_announces_its_port_and_records_env_and_stdin(self):
        process = self.start({"routes": {"": "<p id=main>main</p>", "mascot": "<p>round</p>"}},
                             TORVA_AGENT_STORE_URL="")
        port = int(process.wait_for_stdout(r"^TORVA_AGENT_LISTENING port=(\d+)$").group(1))
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=10) as response:
            page = response.read().decode()
        self.assertIn("mascot", page)
        self.assertNotIn("<p>", page)  # markup is escaped inside the script
        process.write_stdin("CORVEL_SHELL_KEEP_AWAKE idle\n")
        corvel_e2e.wait_for_record(self.record, lambda e: e["event"] == "stdin")
        process.close_stdin()
        self.assertEqual(process.wait(10), 0)
        events = corvel_e2e.read_record(self.record)
        self.assertEqual([e["event"] for e in events],
                         ["start", "listening", "http", "stdin", "stdin_closed", "exit"])
        self.assertEqual(events[0]["env"]["TORVA_AGENT_STORE_URL"], "")
        self.assertEqual(events[3]["line"], "CORVEL_SHELL_KEEP_AWAKE idle")

    def test_steps_and_answers_to_stdin(self):
        process = self.start({
            "serve": False,
            "steps": [{"stderr": "booting"}, {"wait_stdin": "^go$", "timeout": 20},
                      {"stdout": "TORVA_AGENT_KEEP_AWAKE on"}, {"stdout_hex": "ff0a"}],
            "on_stdin": [{"match": "^ping$", "stdout": "pong", "once": True}],
        })
        process.wait_for_stderr("^booting$")
        self.assertEqual(process.stdout_text(), "")
        process.write_stdin("ping\nping\ngo\n")
        process.wait_for_stdout("TORVA_AGENT_KEEP_AWAKE on")
        corvel_e2e.wait_until(lambda: process.stdout_bytes().endswith(b"\xff\n"), 10, what="raw bytes")
        self.assertEqual(process.stdout_bytes(), b"pong\nTORVA_AGENT_KEEP_AWAKE on\n\xff\n")

    def test_sigterm_ends_it_unless_told_to_ignore_it(self):
        for ignore in (False, True):
            with self.subTest(ignore_sigterm=ignore):
                self.record.unlink(missing_ok=True)
                process = self.start({"ignore_sigterm": ignore, "exit_code": 4, "watch_stdin": False})
                process.wait_for_stdout("LISTENING")
                process.send_signal(signal.SIGTERM)
                corvel_e2e.wait_for_record(self.record, lambda e: e["event"] == "signal")
                if ignore:
                    self.assertTrue(process.running())
                    self.assertEqual(process.stop(timeout=0.5), -signal.SIGKILL)
                else:
                    self.assertEqual(process.wait(10), 4)

    def test_exit_step_and_watch_stdin_off(self):
        process = self.start({"watch_stdin": False, "steps": [{"wait_stdin": "bye"}, {"exit": 9}]})
        process.close_stdin()
        # stdin closed without "bye": the wait gives up at once and the backend ends with 3.
        self.assertEqual(process.wait(10), 3)
        process = self.start({"watch_stdin": False, "steps": [{"exit": 9}]})
        self.assertEqual(process.wait(10), 9)


if __name__ == "__main__":
    unittest.main()
