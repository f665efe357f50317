"""The demo backend started by the real shell: its page shows in "main", keep-awake goes round trip, and
closing "main" stops both with status 0."""

import json
import re
import unittest
import urllib.request

import corvel_e2e

SIDE = r"\[sidecar\] "


def fetch_json(url, method="GET", headers=None):
    headers = dict(headers or {}, **{"Content-Length": "0"})
    data = b"" if method == "POST" else None
    request = urllib.request.Request(url, method=method, headers=headers, data=data)
    with urllib.request.urlopen(request, timeout=10) as response:
        return json.loads(response.read())


class DemoBackendInShellTest(unittest.TestCase):
    def test_shell_runs_the_demo_backend_from_start_to_exit(self):
        with corvel_e2e.Session(window_manager=True) as session:
            bundle = session.make_bundle(corvel_e2e.demo_backend_path())
            corvel = session.start_corvel(bundle, env={"LANG": "es_ES.UTF-8"})
            port = int(corvel.wait_for_stderr(SIDE + r"demo backend: serving http://127\.0\.0\.1:(\d+)/$", 60)
                       .group(1))
            # "main" was pointed at the backend and asked for its page.
            corvel.wait_for_stderr(SIDE + r"GET /$", 60)
            wid = session.wait_for_window(name="^Corvel$", only_visible=True, timeout=60)
            base = f"http://127.0.0.1:{port}"

            def shell_answer():
                return fetch_json(base + "/api/state")["keep_awake"]["shell"]

            state = fetch_json(base + "/api/state")
            env = state["env"]
            self.assertEqual((env["TORVA_AGENT_PORT"], env["TORVA_AGENT_WATCH_STDIN"]), ("0", "1"))
            self.assertEqual(env["TORVA_AGENT_DATA_DIR"], str(session.data_home / "com.corvel"))
            self.assertEqual(env["TORVA_AGENT_TTS_BIN"], str(bundle.dir / "corvel-tts"))
            self.assertEqual(env["TORVA_AGENT_FRONTEND_DIR"], str(bundle.dir / "resources/dist"))
            self.assertEqual(env["TORVA_AGENT_RUNTIME_DEPS_DIR"], str(bundle.dir / "resources/runtime-deps"))
            self.assertTrue(all(v is not None for v in env.values()), env)
            self.assertEqual(state["language"], "es_ES.UTF-8")
            corvel_e2e.wait_until(lambda: shell_answer() == "idle", 30, what="the first keep-awake answer")

            # The private bus offers no inhibitor, so the hold comes back unavailable, with a line saying why.
            fetch_json(base + "/keep-awake?on=1", "POST", {"X-Corvel-Demo": "1"})
            def hold_answer():
                answer = shell_answer()
                return answer if answer in ("active", "unavailable") else None

            answer = corvel_e2e.wait_until(hold_answer, 30, what="the answer to the hold")
            if answer == "unavailable":
                corvel.wait_for_stderr(r"^\[keep-awake\] could not hold the lock: ", 10)
            fetch_json(base + "/keep-awake?on=0", "POST", {"X-Corvel-Demo": "1"})
            corvel_e2e.wait_until(lambda: shell_answer() == "idle", 30, what="the answer to the release")

            shot = session.screenshot()
            self.assertFalse(corvel_e2e.is_uniform(shot))

            session.close_window(wid)
            self.assertEqual(corvel.wait(30), 0)
            corvel.wait_for_stderr(SIDE + r"demo backend: (SIGTERM|stdin closed), stopping$", 5)
            self.assertTrue(re.search(SIDE + r"demo backend: stopped$", corvel.stderr_text(), re.MULTILINE))


if __name__ == "__main__":
    unittest.main()
