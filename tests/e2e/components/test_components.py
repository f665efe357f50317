"""The framework's granted component commands, called from the backend page of "main" in the real shell:
paths, the URL opener (a fake xdg-open first on PATH records what it is given), app listeners, notifications
(no service, then a fake one on the session's private bus), message dialogs answered with real key presses,
and the components that are registered but answer no command yet (menus and images: test_menus.py)."""

import json
import os
import re
import subprocess
import unittest

import corvel_e2e
from page_driver import PageDriver, invoke_snippet

REFUSAL_PREFIX = "Scoped command argument at position 0 was found, but failed regex validation "
DIALOG_TITLE = "Corvel e2e question"


def escape_host(host):
    return re.sub(r"([\\^$.|?*+()\[\]{}])", r"\\\1", host)


def open_scope_pattern(web_domain, maps_host):
    """The URL opener's scope for the build's hosts, written out as the configuration writes it."""
    coordinate = r"-?[0-9]{1,3}(\.[0-9]{1,6})?"
    pair = coordinate + "," + coordinate
    web = "https://([a-z0-9-]+\\.)?" + escape_host(web_domain) + "(/.*)?"
    search = r"search/\?api=1&query=" + pair
    directions = (r"dir/\?api=1(&origin=" + pair + ")?&destination=" + pair +
                  "&travelmode=driving(&waypoints=" + pair + "(%7C" + pair + "){0,8})?")
    maps = "https://" + escape_host(maps_host) + "/maps/(" + search + "|" + directions + ")"
    return "^(" + web + "|" + maps + ")$"


class ComponentsTest(corvel_e2e.SharedSessionTest):
    """One shell for every test: each starts from the same backend page of "main"."""

    @classmethod
    def _stop(cls):
        for service in getattr(cls, "services", []):
            service.close_stdin()

    @classmethod
    def _start(cls):
        session = cls.session
        cls.services = []
        cls.driver = PageDriver(cls.reports)
        # A fake desktop opener that records its arguments, put first on PATH by the login shell's profile.
        fake_bin = session.tmp / "fake-bin"
        fake_bin.mkdir()
        cls.opened = session.tmp / "opened.jsonl"
        opener = fake_bin / "xdg-open"
        opener.write_text("#!/usr/bin/env python3\nimport json, sys\n"
                          f"with open({str(cls.opened)!r}, 'a') as f:\n"
                          "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n")
        opener.chmod(0o755)
        (session.home / ".bash_profile").write_text(f'export PATH="{fake_bin}:$PATH"\n')
        (session.config_home / "user-dirs.dirs").write_text(
            '# test user directories\n'
            'XDG_DOCUMENTS_DIR="$HOME/Documentos"\nXDG_DOWNLOAD_DIR="/srv/descargas"\n')
        # Each window polls its own channel, so a snippet meant for "main" runs in "main" only.
        routes = {"": cls.driver.page("main"), "mascot": cls.driver.page("mascot"),
                  "assistant": cls.driver.page("assistant")}
        cls.bundle = session.make_bundle(config={"routes": routes})
        cls.corvel = session.start_corvel(cls.bundle, env={"SHELL": "/bin/bash"})
        cls.driver.wait_ready("main", timeout=90)
        cls.main_window = session.wait_for_window(name="^Corvel$", only_visible=True)

    def call(self, command, args=None):
        answer = self.driver.call("main", command, {} if args is None else args)
        return answer.ok, answer.value

    def assert_answer(self, command, args, expected):
        self.assertEqual(self.call(command, args), (True, expected), command)

    def assert_error(self, command, args, text):
        self.assertEqual(self.call(command, args), (False, text), command)

    # ---- path
    def test_path_commands(self):
        home, data = str(self.session.home), str(self.session.data_home)
        cases = [
            ("basename", {"path": "/a/b.tar.gz"}, "b.tar.gz"),
            ("basename", {"path": "/a/b.txt", "ext": ".txt"}, "b"),
            ("dirname", {"path": "/a/b/"}, "/a"),
            ("extname", {"path": "/a/b.tar.gz"}, ".gz"),
            ("is_absolute", {"path": "a/b"}, False),
            ("is_absolute", {"path": "/a"}, True),
            ("join", {"paths": ["a", "b", "../c"]}, "a/c"),
            ("normalize", {"path": "/a//b/./../c/"}, "/a/c"),
            ("resolve", {"paths": ["x", "y"]}, home + "/x/y"),  # the shell runs in the home directory
            ("resolve", {"paths": ["/x", "../y"]}, "/y"),
            ("resolve_directory", {"directory": "AppData"}, data + "/com.corvel"),
            ("resolve_directory", {"directory": 14, "path": "logs/../db.sqlite"},
             data + "/com.corvel/db.sqlite"),
            ("resolve_directory", {"directory": "appConfig"}, str(self.session.config_home) + "/com.corvel"),
            ("resolve_directory", {"directory": "app_cache"}, str(self.session.cache_home) + "/com.corvel"),
            ("resolve_directory", {"directory": "home"}, home),
            ("resolve_directory", {"directory": "resource"}, str(self.bundle.dir)),
            ("resolve_directory", {"directory": "document", "path": "x.pdf"}, home + "/Documentos/x.pdf"),
            ("resolve_directory", {"directory": "download"}, "/srv/descargas"),
            ("resolve_directory", {"directory": "desktop"}, home + "/Desktop"),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command, args=args):
                self.assert_answer("plugin:path|" + command, args, expected)
        errors = [
            ("basename", {}, 'invalid argument "path" of command "basename": expected a string, found nothing'),
            ("join", {"paths": ["a", 1]}, 'invalid argument "paths" of command "join": '
             'expected an array of strings, found an array holding a number'),
            ("resolve_directory", {"directory": "AppData", "path": "../com.other"},
             'the path "../com.other" climbs out of the base directory'),
            ("resolve_directory", {"directory": "AppData", "path": "/etc/passwd"},
             'the path "/etc/passwd" must be relative to the base directory'),
            ("resolve_directory", {"directory": 0},
             'invalid argument "directory" of command "resolve_directory": '
             'expected a base directory (a number from 1 to 23 or a name), found 0'),
            ("resolve_directory", {"directory": "picture"},
             "the picture directory is not set (no XDG_PICTURES_DIR in user-dirs.dirs)"),
        ]
        for command, args, text in errors:
            with self.subTest(command=command, args=args):
                self.assert_error("plugin:path|" + command, args, text)

    # ---- URL opener
    def opened_lines(self):
        return corvel_e2e.read_record(self.opened) if self.opened.exists() else []

    def test_url_opener(self):
        domain = os.environ.get("CORVEL_WEB_DOMAIN", "corvel.example")
        maps = os.environ.get("CORVEL_MAPS_HOST", "maps.example.com")
        refusal = REFUSAL_PREFIX + open_scope_pattern(domain, maps)
        for url in ("http://" + domain + "/", "https://a.b." + domain + "/", "https://" + domain + "?x=1",
                    "https://" + maps + "/maps/search/?api=1&query=40.4168, -3.7038", "file:///etc/passwd"):
            with self.subTest(url=url):
                self.assert_error("plugin:shell|open", {"path": url}, refusal)
        self.assert_error("plugin:shell|open", {"path": "https://" + domain + "/", "with": "firefox"},
                          'invalid argument "with" of command "open": expected null or nothing '
                          "(addresses open with the desktop's handler only), found a string")
        self.assert_error("plugin:shell|open", {"path": 42},
                          'invalid argument "path" of command "open": expected a string, found a number')
        self.assertEqual(self.opened_lines(), [])

        changelog = "https://" + domain + "/en/changelog"
        directions = ("https://" + maps + "/maps/dir/?api=1&destination=40.4168,-3.7038&travelmode=driving")
        self.assert_answer("plugin:shell|open", {"path": changelog}, None)
        self.assert_answer("plugin:shell|open", {"path": directions, "with": None}, None)
        corvel_e2e.wait_until(lambda: len(self.opened_lines()) == 2, 30, what="xdg-open to be run twice")
        self.assertCountEqual(self.opened_lines(), [[changelog], [directions]])
        # Commands of the component that are not offered.
        self.assert_error("plugin:shell|execute", {"program": "sh"},
                          "Command plugin:shell|execute not allowed by ACL")

    # ---- app listeners
    def test_app_listeners(self):
        ok, first = self.call("plugin:app|register_listener", {"event": "back-button", "handler": 3})
        self.assertTrue(ok, first)
        ok, second = self.call("plugin:app|register_listener", {"event": "back-button", "handler": 4})
        self.assertTrue(ok, second)
        self.assertIsInstance(first, int)
        self.assertNotEqual(first, second)
        self.assert_answer("plugin:app|remove_listener", {"event": "back-button", "channelId": first}, None)
        self.assert_answer("plugin:app|remove_listener", {"event": "back-button", "channelId": first}, None)
        self.assert_error("plugin:app|register_listener", {"event": "", "handler": 1},
                          'invalid argument "event" of command "register_listener": '
                          'expected a non-empty string, found an empty string')
        self.assert_error("plugin:app|remove_listener", {"event": "back-button", "channelId": "x"},
                          'invalid argument "channelId" of command "remove_listener": '
                          'expected a whole number of at least 0, found a string')
        self.assert_answer("plugin:app|version", {}, "0.1.23")

    # ---- notifications
    def test_notifications(self):
        # No service on the bus: no permission, and notify fails with the bus's own error.
        self.assert_answer("plugin:notification|is_permission_granted", {}, False)
        self.assert_answer("plugin:notification|permission_state", {}, "denied")
        ok, error = self.call("plugin:notification|notify", {"title": "Hola"})
        self.assertFalse(ok)
        self.assertIn("org.freedesktop.Notifications", error)

        service = self.session.spawn([os.environ["FAKE_NOTIFICATIONS"], self.session.bus_address],
                                     name="fake-notifications")
        self.services.append(service)
        service.wait_for_stdout("^ready$")
        self.assert_answer("plugin:notification|is_permission_granted", {}, True)
        self.assert_answer("plugin:notification|request_permission", {}, "granted")
        self.assert_answer("plugin:notification|permission_state", {}, "granted")
        self.assert_answer("plugin:notification|check_permissions", {}, {"display": "granted"})

        self.assert_answer("plugin:notification|notify",
                           {"options": {"title": "Hola", "body": "Cuerpo \"ñ\""}}, None)
        self.assert_answer("plugin:notification|show", {"title": "Solo", "icon": "dialog-information"}, None)
        self.assert_error("plugin:notification|notify", {"options": {"body": 3}},
                          'invalid argument "body" of command "notify": expected a string or null, found a number')
        self.assert_error("plugin:notification|notify", {},
                          'invalid argument "title" of command "notify": '
                          'expected a non-empty string (or a body), found nothing')
        corvel_e2e.wait_until(lambda: len(service.stdout_lines()) >= 3, 30, what="two notifications")
        first, second = [json.loads(line) for line in service.stdout_lines()[1:3]]
        self.assertEqual((first["app"], first["title"], first["body"]), ("Corvel", "Hola", 'Cuerpo "ñ"'))
        self.assertEqual((first["icon"], first["replaces"], first["actions"], first["timeout"]),
                         ("", 0, 0, -1))
        # The default window icon goes along as pixels: 32 by 32, straight RGBA.
        self.assertEqual(first["image"], [32, 32, 128, True, 8, 4, 32 * 32 * 4])
        self.assertEqual((second["title"], second["body"], second["icon"], second["hints"]),
                         ("Solo", "", "dialog-information", []))
        self.check_actions_and_cancel(service)

    def check_actions_and_cancel(self, service):
        """A notification with an action type shows its buttons; the clicked action reaches the page's
        listener; cancel closes it on the server; the page's list follows the server."""
        def server_line(predicate, what):
            def find():
                lines = [json.loads(line) for line in service.stdout_lines()[1:]]
                return next((line for line in lines if predicate(line)), None)
            return corvel_e2e.wait_until(find, 30, what=what)

        notification = "plugin:notification|"
        self.assert_answer(notification + "register_action_types", {"types": [
            {"id": "reply", "actions": [{"id": "yes", "title": "Sí"}, {"id": "no", "title": "No"}]}]}, None)
        ok, listener = self.call(notification + "register_listener", {"event": "actionPerformed"})
        self.assertTrue(ok, listener)
        self.assertIsInstance(listener, int)
        self.driver.listen("main", "quelt:notification-action")
        self.assert_error(notification + "notify", {"title": "t", "actionTypeId": "nope"},
                          'invalid argument "actionTypeId" of command "notify": '
                          'expected the id of a registered action type, found "nope"')
        self.assert_answer(notification + "notify", {"title": "¿Seguir?", "id": 5, "actionTypeId": "reply"}, None)
        shown = server_line(lambda line: line.get("title") == "¿Seguir?", "the notification with buttons")
        self.assertEqual(shown["buttons"], ["yes", "Sí", "no", "No"])
        # The two shown above took the lowest ids.
        self.assert_answer(notification + "get_active", {}, [{"id": 1, "title": "Hola", "body": 'Cuerpo "ñ"'},
                                                             {"id": 2, "title": "Solo", "body": ""},
                                                             {"id": 5, "title": "¿Seguir?", "body": ""}])
        self.assert_answer(notification + "remove_active", {"notifications": [{"id": 1}, {"id": 2}]}, None)

        service.write_stdin(f"invoke {shown['id']} no\n")
        self.assertEqual(self.reports.wait_for("event-main", 30), {"id": 5, "actionId": "no"})

        self.assert_answer(notification + "cancel", {"notifications": [5, 99]}, None)
        server_line(lambda line: line.get("closed") == shown["id"], "CloseNotification")
        self.assert_answer(notification + "get_active", {}, [])

        # Closed on the desktop: it leaves the list too.
        self.assert_answer(notification + "batch", {"notifications": [{"title": "Uno"}, {"body": "Dos"}]}, None)
        self.assertEqual([n["id"] for n in self.call(notification + "get_active")[1]], [1, 2])
        first = server_line(lambda line: line.get("title") == "Uno", "the batch's first notification")
        service.write_stdin(f"dismiss {first['id']}\n")
        corvel_e2e.wait_until(lambda: self.call(notification + "get_active") == (True, [
            {"id": 2, "title": "", "body": "Dos"}]), 30, what="the dismissed one to leave the list")
        self.assert_answer(notification + "cancel", {"notifications": [2]}, None)
        self.assert_answer(notification + "get_pending", {}, [])

    # ---- message dialogs
    def start_dialog(self, args):
        name = self.driver.unique("dialog")
        self.driver.run("main", invoke_snippet(name, "plugin:dialog|message", args))
        wid = self.session.wait_for_window(name="^" + DIALOG_TITLE + "$", only_visible=True)
        return name, wid

    def answer_dialog(self, wid, key):
        self.session.xrun(["xdotool", "windowfocus", "--sync", str(wid)])
        self.session.key(key)

    def test_message_dialog(self):
        args = {"title": DIALOG_TITLE, "message": "¿Actualizar ahora?", "kind": "warning",
                "buttons": {"ok": "Actualizar", "cancel": "Más tarde"}}
        name, wid = self.start_dialog(args)
        # Modal to the calling window.
        self.assertIn(hex(self.main_window), self.session.window_property(wid, "WM_TRANSIENT_FOR"))
        self.assertIn("_NET_WM_STATE_MODAL", self.session.net_wm_state(wid))
        self.answer_dialog(wid, "Return")
        self.assertEqual(self.reports.wait_for(name), {"ok": True, "value": "Actualizar"})

        name, wid = self.start_dialog(args)
        self.answer_dialog(wid, "Escape")
        self.assertEqual(self.reports.wait_for(name), {"ok": True, "value": "Más tarde"})

        name, wid = self.start_dialog({"title": DIALOG_TITLE, "message": "Hecho", "buttons": "yes_no"})
        self.answer_dialog(wid, "Return")
        self.assertEqual(self.reports.wait_for(name), {"ok": True, "value": "Yes"})

        self.assert_error("plugin:dialog|message", {"message": "m", "kind": "fatal"},
                          'invalid argument "kind" of command "message": '
                          'expected "info", "warning" or "error", found "fatal"')

    # ---- window and event arguments
    def test_window_and_event_arguments(self):
        self.assert_answer("plugin:window|monitor_from_point", {"x": -1e9, "y": -1e9}, None)
        self.assert_error("plugin:window|monitor_from_point", {"x": 1},
                          'invalid argument "y" of command "monitor_from_point": expected a number, found nothing')
        self.assert_error("plugin:window|monitor_from_point", {"x": "1", "y": 1},
                          'invalid argument "x" of command "monitor_from_point": expected a number, found a string')
        self.assert_error("plugin:event|emit", {"event": "no spaces"},
                          'invalid argument "event" of command "emit": expected an event name of only '
                          'alphanumeric characters, `-`, `/`, `:` and `_`, found "no spaces"')
        self.assert_error("plugin:event|emit_to", {"event": "e"},
                          'invalid argument "target" of command "emit_to": expected a label or an object '
                          'with a label, found nothing')

    # ---- granted commands that mean nothing on a desktop
    def test_unanswered_components(self):
        for command, bare in [("plugin:window|activity_name", "activity_name"),
                              ("plugin:window|scene_identifier", "scene_identifier")]:
            with self.subTest(command=command):
                self.assert_error(command, {}, f"Command {bare} not found")


if __name__ == "__main__":
    unittest.main()
