"""Start-up of the shell: the declared "main" window, the loading page while the backend says nothing, a
backend that cannot be started, and PATH taken from the login shell."""

import colorsys
import os
import re
import stat
import subprocess
import time
import unittest

import corvel_e2e
import corvel_xlib
import shell_e2e

NEAR_BLACK = (10, 10, 10)


def is_indigo(r, g, b):
    """The dot is #6366f1 faded between 30 % and 100 % over #0a0a0a: blue clearly above red and green, at a
    hue near 239 degrees. The grey text (#9ca3af) is bluish too, but far less saturated."""
    if b - max(r, g) < 25:
        return False
    hue, _, saturation = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
    return 225 <= hue * 360 <= 250 and saturation > 0.3


class MainWindowTest(unittest.TestCase):
    def test_main_is_declared_size_with_minimum_and_title(self):
        for scale in (1, 2):
            with self.subTest(scale=scale):
                self.check_main_window(scale)

    def check_main_window(self, scale):
        # No window manager: nothing shrinks or moves the window, so X reports what the shell asked for.
        screen = (1300 * scale, 1000 * scale, 24)
        with corvel_e2e.Session(screen=screen, env={"GDK_SCALE": str(scale)}) as session, \
                corvel_e2e.ReportServer() as reports:
            bundle, record = shell_e2e.probe_bundle(session, reports)
            corvel = session.start_corvel(bundle)
            wid = shell_e2e.main_window(session)
            geometry = session.window_geometry(wid)
            self.assertEqual((geometry.width, geometry.height), (1280 * scale, 800 * scale))
            self.assertEqual(geometry.map_state, "IsViewable")
            self.assertIn(f"program specified minimum size: {900 * scale} by {600 * scale}",
                          shell_e2e.normal_hints(session, wid))
            self.assertNotIn("maximum size", shell_e2e.normal_hints(session, wid))
            self.assertEqual(session.window_name(wid), "Corvel")
            self.assertTrue(session.has_decorations(wid))
            self.assertNotIn("_NET_WM_STATE_ABOVE", session.net_wm_state(wid))
            # The default window icon is the bundle's 32x32 one.
            self.assertIn("Icon (32 x 32)", session.window_property(wid, "_NET_WM_ICON") or "")
            # The backend's page arrives in "main" and the framework lists the three windows.
            self.assertEqual(shell_e2e.wait_for_label(reports, "load", "main")["href"],
                             f"http://127.0.0.1:{shell_e2e.backend_port(record)}/")
            session.close_window(wid)
            self.assertEqual(corvel.wait(30), 0)

    def test_loading_page_shows_until_the_backend_announces_a_port(self):
        with corvel_e2e.Session(screen=(1600, 1000, 24)) as session:
            record = session.tmp / "backend.jsonl"
            # No steps: the backend serves but never prints its listening line.
            bundle = session.make_bundle(config={"steps": [], "record": str(record)})
            corvel = session.start_corvel(bundle)
            wid = shell_e2e.main_window(session)
            shell_e2e.backend_start(record)

            def loading_page_drawn():
                width, height, pixels = shell_e2e.read_ppm(session.screenshot(window=wid))
                indigo, grey, dark = [], 0, 0
                for i in range(0, len(pixels), 3):
                    r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
                    if (r, g, b) == NEAR_BLACK:
                        dark += 1
                    elif is_indigo(r, g, b):
                        indigo.append(((i // 3) % width, (i // 3) // width))
                    elif r > 90 and abs(r - 0x9c) < 40 and b > r:
                        grey += 1
                return (width, height, indigo, grey, dark) if indigo and grey else None

            width, height, indigo, grey, dark = corvel_e2e.wait_until(
                loading_page_drawn, shell_e2e.START_TIMEOUT, interval=0.3, what="the dot and the text drawn")
            self.assertGreater(dark, width * height * 0.9, "the page is near black")
            xs = [x for x, _ in indigo]
            ys = [y for _, y in indigo]
            # A 10 px round dot, centred horizontally, above the middle where the text sits.
            self.assertLessEqual(max(xs) - min(xs), 12)
            self.assertLessEqual(max(ys) - min(ys), 12)
            self.assertLess(abs((max(xs) + min(xs)) / 2 - width / 2), 8)
            self.assertLess(max(ys), height / 2 + 5)
            # The nothing-happens half: the page never reached the backend, which got only the first answer.
            self.assertFalse(corvel_e2e.record_events(record, "http"))
            self.assertEqual(shell_e2e.stdin_lines(record), ["CORVEL_SHELL_KEEP_AWAKE idle"])
            session.close_window(wid)
            self.assertEqual(corvel.wait(30), 0)


class BackendStartFailureTest(unittest.TestCase):
    CASES = [
        ("missing", lambda backend: backend.unlink()),
        ("not executable", lambda backend: backend.chmod(stat.S_IRUSR | stat.S_IWUSR)),
    ]

    def test_backend_that_cannot_start_stops_the_shell_with_101_and_a_log_line(self):
        with corvel_e2e.Session() as session:
            for name, spoil in self.CASES:
                with self.subTest(name):
                    log = session.data_home / "com.corvel" / "startup-failures.jsonl"
                    log.unlink(missing_ok=True)
                    bundle = session.make_bundle()
                    spoil(bundle.backend)
                    before = int(time.time() * 1000)
                    corvel = session.start_corvel(bundle)
                    self.assertEqual(corvel.wait(shell_e2e.START_TIMEOUT), 101)
                    after = int(time.time() * 1000)
                    err = corvel.stderr_text()
                    self.assertRegex(err, r"(?m)^\[corvel\] sidecar failed to start: \S")
                    self.assertRegex(err, r"(?m)^Failed to setup app: \S")
                    self.assertLess(err.index("[corvel] sidecar failed to start: "),
                                    err.index("Failed to setup app: "))
                    lines = log.read_text().splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    match = re.fullmatch(
                        r'\{"app_version":"0\.1\.23","at":(\d+),"reason":"quelt_sidecar_spawn_failed"\}',
                        lines[0])
                    self.assertIsNotNone(match, lines[0])
                    self.assertTrue(before <= int(match.group(1)) <= after, (before, match.group(1), after))


    def test_odd_file_at_the_log_path_neither_holds_start_up_nor_is_followed(self):
        cases = [
            ("fifo", lambda log, other: os.mkfifo(log)),
            ("symlink", lambda log, other: log.symlink_to(other)),
        ]
        with corvel_e2e.Session() as session:
            for name, make in cases:
                with self.subTest(name):
                    data = session.data_home / "com.corvel"
                    data.mkdir(parents=True, exist_ok=True)
                    log = data / "startup-failures.jsonl"
                    log.unlink(missing_ok=True)
                    other = session.tmp / f"other-{name}.txt"
                    other.write_text("keep me\n")
                    make(log, other)
                    bundle = session.make_bundle()
                    bundle.backend.unlink()
                    corvel = session.start_corvel(bundle)
                    # A FIFO nobody reads used to hold the open for ever.
                    self.assertEqual(corvel.wait(shell_e2e.START_TIMEOUT), 101)
                    self.assertRegex(corvel.stderr_text(), r"(?m)^\[corvel\] sidecar failed to start: \S")
                    self.assertEqual(other.read_text(), "keep me\n")
                    log.unlink()

class LoginShellPathTest(unittest.TestCase):
    INHERITED_PATH = "/usr/local/bin:/usr/bin:/bin:/inherited/only"

    def start_and_read_backend_path(self, session, env):
        record = session.tmp / f"backend-{time.monotonic_ns()}.jsonl"
        bundle = session.make_bundle(config={"record": str(record), "steps": []})
        corvel = session.start_corvel(bundle, env=dict({"PATH": self.INHERITED_PATH}, **env))
        start = shell_e2e.backend_start(record)
        wid = shell_e2e.main_window(session)
        session.close_window(wid)
        self.assertEqual(corvel.wait(30), 0)
        return start["env"]["PATH"], corvel.stderr_text()

    def test_backend_gets_the_path_of_the_login_shell(self):
        with corvel_e2e.Session() as session:
            (session.home / ".bash_profile").write_text(
                'echo "welcome text before the marker PATH=/not/this"\n'
                'export PATH="$PATH:/custom/bin"\n')
            env = {"SHELL": "/bin/bash"}
            # What the same login shell reports, run by the test itself in the same environment.
            expected = subprocess.run(
                ["/bin/bash", "-ilc", 'printf "%s" "$PATH"'], cwd=session.home, capture_output=True,
                text=True, timeout=30, stdin=subprocess.DEVNULL,
                env=dict(session.env, PATH=self.INHERITED_PATH, **env)).stdout.splitlines()[-1]
            self.assertTrue(expected.endswith(":/custom/bin"), expected)
            path, err = self.start_and_read_backend_path(session, env)
            self.assertEqual(path, expected)
            self.assertNotIn("[shell] ", err)

    def test_failing_login_shell_is_reported_and_start_up_goes_on(self):
        with corvel_e2e.Session() as session:
            no_marker = session.tmp / "no-marker-shell"
            no_marker.write_text("#!/bin/sh\necho just talk\n")
            no_marker.chmod(0o755)
            cases = [
                ("/nonexistent/shell", r"\S"),
                ("/bin/false", r"failed to run shell echo: "),
                (str(no_marker), r"invalid output from shell echo: just talk"),
            ]
            for shell, detail in cases:
                with self.subTest(shell):
                    path, err = self.start_and_read_backend_path(session, {"SHELL": shell})
                    self.assertEqual(path, self.INHERITED_PATH)
                    self.assertRegex(err, r"(?m)^\[shell\] could not fix PATH from login shell: " + detail)

    def held_login_shell(self, session, path):
        """A login shell that answers with `path` only once the test creates the returned release file (at
        most 60 s), so a test can look at the shell while the login shell still runs."""
        release = session.tmp / f"release-{time.monotonic_ns()}"
        shell = session.tmp / f"held-shell-{time.monotonic_ns()}"
        shell.write_text("#!/bin/sh\n"
                         f"i=0; while [ ! -e '{release}' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                         f"printf '_SHELL_ENV_DELIMITER_PATH={path}\\n_SHELL_ENV_DELIMITER_'\n")
        shell.chmod(0o755)
        return shell, release

    def test_loading_page_paints_while_the_login_shell_runs(self):
        with corvel_e2e.Session() as session:
            for case in ("backend starts", "main closed first", "backend missing"):
                with self.subTest(case):
                    shell, release = self.held_login_shell(session, "/slow/login/bin:/usr/bin:/bin")
                    record = session.tmp / f"backend-{time.monotonic_ns()}.jsonl"
                    bundle = session.make_bundle(config={"record": str(record), "steps": []})
                    if case == "backend missing":
                        bundle.backend.unlink()
                    env = {"PATH": self.INHERITED_PATH, "SHELL": str(shell)}
                    corvel = session.start_corvel(bundle, env=env)
                    try:
                        wid = shell_e2e.main_window(session)
                        with corvel_xlib.PixelProbe(session.display) as probe:
                            corvel_e2e.wait_until(lambda: probe.rgb(100, 100) == NEAR_BLACK,
                                                  shell_e2e.START_TIMEOUT, interval=0.02,
                                                  what="the loading page painted")
                        # The backend needs the login shell's PATH: it waits, the window does not.
                        self.assertFalse(corvel_e2e.record_events(record, "start"))
                        if case == "main closed first":
                            # The exit does not wait for the login shell either.
                            session.close_window(wid)
                            self.assertEqual(corvel.wait(30), 0)
                        elif case == "backend missing":
                            release.touch()
                            self.assertEqual(corvel.wait(shell_e2e.START_TIMEOUT), 101)
                            err = corvel.stderr_text()
                            self.assertLess(err.index("[corvel] sidecar failed to start: "),
                                            err.index("Failed to setup app: "))
                        else:
                            release.touch()
                            start = shell_e2e.backend_start(record)
                            self.assertEqual(start["env"]["PATH"], "/slow/login/bin:/usr/bin:/bin")
                            session.close_window(wid)
                            self.assertEqual(corvel.wait(30), 0)
                    finally:
                        release.touch()

    def test_closing_while_the_profile_sleeps_ends_the_login_shell_and_its_sleep(self):
        with corvel_e2e.Session() as session:
            pid_file = session.tmp / "login-shell-pid"
            (session.home / ".bash_profile").write_text(f'echo $$ > "{pid_file}"\nsleep 30\n')
            bundle = session.make_bundle(config={"steps": []})
            corvel = session.start_corvel(bundle, env={"SHELL": "/bin/bash"})
            corvel_e2e.wait_until(lambda: pid_file.exists() and pid_file.read_text().strip(), 30,
                                  what="the profile to run")
            pgid = int(pid_file.read_text())
            corvel_e2e.wait_until(lambda: len(shell_e2e.live_group_members(pgid)) >= 2, 10,
                                  what="the login shell and its sleep")
            session.close_window(shell_e2e.main_window(session))
            self.assertEqual(corvel.wait(30), 0)
            corvel_e2e.wait_until(lambda: not shell_e2e.live_group_members(pgid), 5,
                                  what="the login shell's group to end")


class ToolkitEnvironmentTest(unittest.TestCase):
    """The shell's own process paints its pages without a GL driver, and what it sets in its environment to
    that end reaches neither the backend nor anything else it starts, while the user's own values do."""

    TOOLKIT_VARIABLES = ("WEBKIT_DISABLE_DMABUF_RENDERER", "GDK_GL", "WEBKIT_WEB_RENDER_DEVICE_FILE")
    # Mesa's drivers and what they load; the ICD loaders (libEGL, libGLX) are WebKit's own dependencies.
    GL_DRIVER = re.compile(r"_dri\.so|libLLVM|libEGL_mesa|libGLX_mesa|libgallium")

    def test_pages_paint_without_a_gl_driver_and_the_backend_gets_the_users_environment(self):
        cases = [
            ("the shell's own values", {}),
            ("the user's values", {"GDK_GL": "disable", "WEBKIT_WEB_RENDER_DEVICE_FILE": "/nonexistent/renderD9"}),
        ]
        for what, user in cases:
            with self.subTest(what), corvel_e2e.Session() as session:
                record = session.tmp / "backend.jsonl"
                bundle = session.make_bundle(config={
                    "html": "<body style='margin:0;background:#ff0000'></body>", "record": str(record)})
                corvel = session.start_corvel(bundle, env=user)
                wid = shell_e2e.main_window(session)
                geometry = session.window_geometry(wid)
                corvel_e2e.wait_until(
                    lambda: session.pixel_color(geometry.x + geometry.width // 2,
                                                geometry.y + geometry.height // 2) == (255, 0, 0),
                    shell_e2e.START_TIMEOUT, what="the backend's page painted")
                if not user:
                    with open(f"/proc/{corvel.pid}/maps") as maps:
                        drivers = sorted({line.split()[-1] for line in maps if self.GL_DRIVER.search(line)})
                    self.assertEqual(drivers, [])
                env = shell_e2e.backend_start(record)["env"]
                self.assertEqual({name: env[name] for name in self.TOOLKIT_VARIABLES if name in env}, user)
                self.assertNotIn("QUELT_TOOLKIT_ONLY_VARIABLES", env)
                session.close_window(wid)
                self.assertEqual(corvel.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
