"""The demo backend alone, as the shell runs it: environment in, lines out, pages served, clean ends."""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import tempfile
import unittest
import urllib.request
from pathlib import Path

import corvel_e2e

AGENT_ENV = {
    "TORVA_AGENT_PORT": "0",
    "TORVA_AGENT_WATCH_STDIN": "1",
    "TORVA_AGENT_STORE_URL": "https://store.test",
    "TORVA_AGENT_VOICE_URL": "wss://voice.test/voice",
    "TORVA_AGENT_TTS_BIN": "/opt/corvel/corvel-tts",
    "TORVA_AGENT_TTS_MODEL_URL": "",
    "TORVA_AGENT_DATA_DIR": "/home/u/.local/share/com.corvel",
    "TORVA_AGENT_APP_VERSION": "0.1.23",
    "TORVA_AGENT_FRONTEND_DIR": "/opt/corvel/resources/dist",
    "TORVA_AGENT_RUNTIME_DEPS_DIR": "/opt/corvel/resources/runtime-deps",
}


def demo_backend():
    return corvel_e2e.demo_backend_path()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DemoBackendTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(demo_backend().is_file(), f"demo backend not built at {demo_backend()}")
        self.logs = Path(tempfile.mkdtemp(prefix="demo-backend-test-"))
        self.addCleanup(shutil.rmtree, self.logs, True)
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            process.stop(timeout=5)

    def start(self, **overrides):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TORVA_AGENT_")}
        env.update(AGENT_ENV)
        env.update(overrides)
        env = {k: v for k, v in env.items() if v is not None}
        process = corvel_e2e.Process([demo_backend()], env, self.logs, name="demo-backend")
        self.processes.append(process)
        return process

    def start_listening(self, **overrides):
        process = self.start(**overrides)
        port = int(process.wait_for_stdout(r"^TORVA_AGENT_LISTENING port=(\d+)$", 20).group(1))
        return process, port

    def get(self, port, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=10) as response:
            return response.status, response.headers.get("Content-Type"), response.read().decode()

    def post_keep_awake(self, port, value, header=True):
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        headers = {"Content-Length": "0"}
        if header:
            headers["X-Corvel-Demo"] = "1"
        connection.request("POST", f"/keep-awake?on={value}", headers=headers)
        response = connection.getresponse()
        body = response.read().decode()
        connection.close()
        return response.status, body

    def state(self, port):
        return json.loads(self.get(port, "/api/state")[2])

    def test_announces_a_port_that_serves_the_app_and_echoes_requests(self):
        process, port = self.start_listening()
        status, content_type, body = self.get(port, "/")
        self.assertEqual(status, 200)
        self.assertTrue(content_type.startswith("text/html"))
        self.assertIn("__QUELT_INTERNALS__", body)
        expected = ('"mascot"', '"assistant"', "voice_platform", "corvel:voice-activate",
                    "corvel:open-settings")
        for text in expected:
            self.assertIn(text, body)
        process.wait_for_stderr(r"^GET /$")
        process.wait_for_stderr(r"^demo backend: starting \(pid \d+\)$")
        # The listening line is the only thing on standard output so far.
        self.assertEqual(process.stdout_lines(), [f"TORVA_AGENT_LISTENING port={port}"])

    def test_state_shows_the_environment_it_was_given(self):
        cases = [
            ("all ten set", {}, AGENT_ENV),
            ("one unset", {"TORVA_AGENT_TTS_BIN": None}, {**AGENT_ENV, "TORVA_AGENT_TTS_BIN": None}),
        ]
        for name, overrides, expected in cases:
            with self.subTest(name):
                process, port = self.start_listening(LANG="es_ES.UTF-8", LC_ALL=None, LC_MESSAGES=None,
                                                     **overrides)
                state = self.state(port)
                self.assertEqual(list(state["env"]), list(AGENT_ENV))
                self.assertEqual(state["env"], expected)
                self.assertEqual(state["language"], "es_ES.UTF-8")
                self.assertEqual(state["port"], port)
                self.assertEqual(state["pid"], process.pid)
                process.stop()

    def test_value_that_is_not_utf8_reaches_the_page_replaced(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TORVA_AGENT_")}
        env.update(AGENT_ENV)
        envb = {k.encode(): v.encode() for k, v in env.items()}
        envb[b"TORVA_AGENT_DATA_DIR"] = b"/data/\xff\xfeok"
        process = corvel_e2e.Process([demo_backend()], envb, self.logs, name="demo-backend")
        self.processes.append(process)
        port = int(process.wait_for_stdout(r"port=(\d+)").group(1))
        self.assertEqual(self.state(port)["env"]["TORVA_AGENT_DATA_DIR"], "/data/\ufffd\ufffdok")

    def test_keep_awake_requests_go_out_as_lines(self):
        process, port = self.start_listening()
        self.assertEqual(self.post_keep_awake(port, "1")[0], 200)
        process.wait_for_stdout(r"^TORVA_AGENT_KEEP_AWAKE on$")
        status, body = self.post_keep_awake(port, "0")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["keep_awake"]["requested"], "off")
        process.wait_for_stdout(r"^TORVA_AGENT_KEEP_AWAKE off$")
        self.assertEqual(process.stdout_lines()[1:],
                         ["TORVA_AGENT_KEEP_AWAKE on", "TORVA_AGENT_KEEP_AWAKE off"])

    def test_refused_keep_awake_requests_print_nothing(self):
        process, port = self.start_listening()
        for name, value, header, status in [("no header", "1", False, 403), ("bad value", "yes", True, 400),
                                            ("empty value", "", True, 400)]:
            with self.subTest(name):
                self.assertEqual(self.post_keep_awake(port, value, header)[0], status)
        self.assertEqual(self.state(port)["keep_awake"]["requested"], None)
        self.assertEqual(process.stdout_lines(), [f"TORVA_AGENT_LISTENING port={port}"])

    def test_reads_the_shell_answers_from_stdin(self):
        process, port = self.start_listening()
        self.assertEqual(self.state(port)["keep_awake"]["shell"], None)
        lines = [
            ("CORVEL_SHELL_KEEP_AWAKE idle\n", "idle", 1),
            ("  CORVEL_SHELL_KEEP_AWAKE   active  \n", "active", 2),
            ("CORVEL_SHELL_KEEP_AWAKE sleepy\n", "active", 2),
            ("something else\n", "active", 2),
            ("CORVEL_SHELL_KEEP_AWAKE unavailable\n", "unavailable", 3),
        ]
        for line, shell, answers in lines:
            process.write_stdin(line)
            corvel_e2e.wait_until(lambda: self.state(port)["keep_awake"]["shell_answers"] >= answers, 10,
                                  what=f"answer {answers}")
            self.assertEqual(self.state(port)["keep_awake"]["shell"], shell, line)
        process.wait_for_stderr(r"^demo backend: shell keep-awake unavailable$")

    def test_exits_when_stdin_closes_if_asked(self):
        process, _ = self.start_listening()
        process.close_stdin()
        self.assertEqual(process.wait(10), 0)
        self.assertIn("demo backend: stdin closed, stopping", process.stderr_lines())

    def test_keeps_running_after_stdin_closes_if_not_asked(self):
        process, port = self.start_listening(TORVA_AGENT_WATCH_STDIN="0")
        process.close_stdin()
        corvel_e2e.wait_until(lambda: not self.state(port)["keep_awake"]["stdin_open"], 10,
                              what="stdin closed")
        self.assertTrue(process.running())
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(10), 0)

    def test_sigterm_ends_it_with_status_0_even_with_an_open_connection(self):
        process, port = self.start_listening()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", "/api/state")
        connection.getresponse().read()  # the connection stays open (keep-alive)
        process.send_signal(signal.SIGTERM)
        # The idle connection would hold the server for its 5 s keep-alive time; the stop does not wait for it.
        self.assertEqual(process.wait(1.5), 0)
        connection.close()
        self.assertIn("demo backend: SIGTERM, stopping", process.stderr_lines())

    def test_binds_the_port_it_is_given(self):
        port = free_port()
        _, announced = self.start_listening(TORVA_AGENT_PORT=str(port))
        self.assertEqual(announced, port)
        self.assertEqual(self.get(port, "/")[0], 200)

    def test_bad_port_setting_is_a_clear_error(self):
        for value in ("abc", "70000", "-1", "80x"):
            with self.subTest(value):
                process = self.start(TORVA_AGENT_PORT=value)
                self.assertEqual(process.wait(10), 2)
                message = f'TORVA_AGENT_PORT is not a port number: "{value}"'
                self.assertRegex(process.stderr_text(), re.escape(message))
                self.assertEqual(process.stdout_text(), "")


if __name__ == "__main__":
    unittest.main()
