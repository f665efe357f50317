"""The voice tray on a private session bus: a StatusNotifierWatcher of the tests' own takes the item,
reads its properties and menu, and clicks the menu through dbusmenu as a panel would."""

import json
import os
import sqlite3
import subprocess
import time
import unittest
from pathlib import Path

import corvel_e2e
import shell_e2e
from shell_e2e import START_TIMEOUT, PageRemote

REPO = Path(__file__).resolve().parents[3]


def watcher_program():
    return os.environ.get("TRAY_WATCHER") or str(corvel_e2e.build_dir() / "tests/e2e/voice_tray/tray_watcher")


class Watcher:
    """The tests' StatusNotifierWatcher: what it saw, and commands to it."""

    def __init__(self, session):
        self.process = session.spawn([watcher_program(), session.bus_address], name="tray-watcher")
        self.process.wait_for_stdout(r"^ready$", 30)
        self.answers_read = 0

    def events(self, kind):
        out = []
        for line in self.process.stdout_lines():
            if line.startswith("{"):
                record = json.loads(line)
                if record.get("event") == kind:
                    out.append(record)
        return out

    def wait_for(self, kind, count=1, timeout=30):
        return corvel_e2e.wait_until(lambda: len(self.events(kind)) >= count and self.events(kind)[count - 1],
                                     timeout, what=f"{count} watcher event(s) {kind}")

    def ask(self, command):
        """Sends one command and returns its answer, the next answer line of its kind."""
        kind = command.split()[0]
        count = len(self.events(kind)) + 1
        self.process.write_stdin(command + "\n")
        return self.wait_for(kind, count)

    def props(self):
        answer = self.ask("props")
        if not answer["ok"]:
            raise AssertionError(f"props: {answer['error']}")
        return answer["value"]

    def menu(self):
        """[(number, label, enabled)] of the root's children."""
        answer = self.ask("layout")
        if not answer["ok"]:
            raise AssertionError(f"layout: {answer['error']}")
        _revision, (root, root_props, children) = answer["value"]
        self_check = (root, root_props.get("children-display"))
        if self_check != (0, "submenu"):
            raise AssertionError(f"unexpected root {self_check}")
        return [(number, props["label"], props["enabled"]) for number, props, _ in children]

    def click(self, number):
        answer = self.ask(f"click {number}")
        if not answer["ok"]:
            raise AssertionError(f"click {number}: {answer['error']}")


def icon_argb_hex():
    """The configuration's default window icon (icons/32x32.png) as a StatusNotifierItem pixmap: ARGB32,
    network byte order, straight alpha."""
    rgba = subprocess.run(["convert", str(REPO / "icons/32x32.png"), "-depth", "8", "rgba:-"],
                          capture_output=True, check=True, timeout=60).stdout
    argb = bytearray()
    for i in range(0, len(rgba), 4):
        r, g, b, a = rgba[i:i + 4]
        argb += bytes((a, r, g, b))
    return argb.hex()


def store_language(session, language):
    """The backend's stored interface language, where the shell looks first."""
    data_dir = Path(session.env["XDG_DATA_HOME"]) / "com.corvel"
    data_dir.mkdir(parents=True, exist_ok=True)
    with sqlite3.connect(data_dir / "corvel.db") as db:
        db.execute("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)")
        db.execute("INSERT OR REPLACE INTO meta VALUES ('app_preferences', ?)",
                   (json.dumps({"language": language}),))


def start_shell(session, reports, env=None):
    bundle, _record = shell_e2e.probe_bundle(session, reports)
    corvel = session.start_corvel(bundle, env={"LC_ALL": "en_US.UTF-8", **(env or {})})
    shell_e2e.wait_for_label(reports, "load", "main")
    return corvel


def set_tray(remote, enabled):
    return remote.invoke("main", "voice_set_tray", {"enabled": enabled})


class VoiceTrayTest(unittest.TestCase):
    def test_item_properties_menu_clicks_and_switching(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            watcher = Watcher(session)
            corvel = start_shell(session, reports)
            remote = PageRemote(reports)

            self.assertIsNone(set_tray(remote, True))
            registered = watcher.wait_for("registered")
            self.assertRegex(registered["service"], rf"^org\.kde\.StatusNotifierItem-{corvel.pid}-\d+$")

            props = watcher.props()
            self.assertEqual(props["Id"], "corvel-voice")
            self.assertEqual(props["ToolTip"], ["", [], "Corvel", ""])
            self.assertEqual(props["Title"], "")
            self.assertEqual(props["Status"], "Active")
            self.assertIs(props["ItemIsMenu"], True)  # the menu opens on a left click
            self.assertEqual(props["Menu"], "/MenuBar")
            self.assertEqual(props["IconName"], "")
            self.assertEqual(props["IconPixmap"], [[32, 32, icon_argb_hex()]])

            self.assertEqual(watcher.menu(), [(1, "Talk", True), (2, "Show window", True), (3, "Quit", True)])

            # A second switch-on keeps the one item.
            self.assertIsNone(set_tray(remote, True))
            self.assertEqual(watcher.ask("items")["items"], [registered["service"]])
            self.assertEqual(len(watcher.events("registered")), 1)

            # "Talk": every page hears the activation with the source "tray".
            for label in ("main", "mascot", "assistant"):
                reports.wait_for("listening", START_TIMEOUT, predicate=lambda r, label=label: r == label)
            watcher.click(1)
            for label in ("main", "mascot", "assistant"):
                event = shell_e2e.wait_for_label(reports, "activate", label)
                self.assertEqual(event["payload"], {"source": "tray"})

            # "Show window" brings a minimised main back.
            wid = shell_e2e.main_window(session)
            session.xrun(["xdotool", "windowminimize", "--sync", str(wid)])
            corvel_e2e.wait_until(lambda: session.map_state(wid) != "IsViewable", 20, what="main minimised")
            self.assertIs(remote.invoke("mascot", "voice_main_shown"), False)
            watcher.click(2)
            corvel_e2e.wait_until(lambda: session.map_state(wid) == "IsViewable", 20, what="main shown again")
            corvel_e2e.wait_until(lambda: remote.invoke("mascot", "voice_main_shown") is True, 20,
                                  what="main reported shown")

            # Switching off takes the item off the bus; switching on again puts a new one there.
            self.assertIsNone(set_tray(remote, False))
            self.assertEqual(watcher.wait_for("unregistered")["service"], registered["service"])
            self.assertEqual(watcher.ask("items")["items"], [])
            self.assertIsNone(set_tray(remote, False))
            self.assertIsNone(set_tray(remote, True))
            again = watcher.wait_for("registered", count=2)
            self.assertNotEqual(again["service"], registered["service"])

            # "Quit" ends the shell with code 0.
            watcher.click(3)
            self.assertEqual(corvel.wait(30), 0)
            watcher.wait_for("unregistered", count=2)

    def test_spanish_interface_gives_spanish_texts(self):
        with corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
            watcher = Watcher(session)
            store_language(session, "es-MX")
            start_shell(session, reports)
            self.assertIsNone(set_tray(PageRemote(reports), True))
            watcher.wait_for("registered")
            self.assertEqual(watcher.menu(),
                             [(1, "Hablar", True), (2, "Mostrar ventana", True), (3, "Salir", True)])

    def test_other_ids_and_unknown_events_do_nothing(self):
        with corvel_e2e.Session() as session, corvel_e2e.ReportServer() as reports:
            watcher = Watcher(session)
            store_language(session, "en")
            corvel = start_shell(session, reports, env={"LC_ALL": "es_ES.UTF-8"})
            remote = PageRemote(reports)
            self.assertIsNone(set_tray(remote, True))
            watcher.wait_for("registered")
            self.assertEqual([label for _, label, _ in watcher.menu()], ["Talk", "Show window", "Quit"])
            answer = watcher.ask("click 9")
            self.assertFalse(answer["ok"])
            watcher.click(0)  # the root: no item of ours
            time.sleep(0.5)
            self.assertEqual(reports.reports("activate"), [])
            self.assertTrue(corvel.running())

    def test_without_a_watcher_the_switch_fails_and_the_page_goes_on(self):
        for private_bus in (True, False):
            with self.subTest(private_bus=private_bus), corvel_e2e.Session(private_bus=private_bus) as session, \
                    corvel_e2e.ReportServer() as reports:
                corvel = start_shell(session, reports)
                remote = PageRemote(reports)
                started = time.monotonic()
                with self.assertRaisesRegex(AssertionError, r"'voice_tray_failed'"):
                    set_tray(remote, True)
                self.assertLess(time.monotonic() - started, 15)
                self.assertIsNone(set_tray(remote, False))
                self.assertEqual(remote.invoke("main", "voice_platform")["os"], "linux")
                # A watcher that comes later is used by the next switch-on.
                if private_bus:
                    watcher = Watcher(session)
                    self.assertIsNone(set_tray(remote, True))
                    watcher.wait_for("registered")
                self.assertTrue(corvel.running())


if __name__ == "__main__":
    unittest.main()
