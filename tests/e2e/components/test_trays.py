"""Trays for pages in the real shell, seen from the tests' own StatusNotifierWatcher on the private session
bus: a page of "main" makes trays with a menu, the panel's clicks on the icon and on the menu reach the page,
the trays leave the bus when removed or when their page goes, and they live beside the application's own."""

import unittest

import corvel_e2e
from page_driver import PageDriver

import test_voice_tray as voice

ICON = [255, 0, 0, 255, 0, 255, 0, 128]  # 2 x 1: red, half-transparent green
ICON_ARGB = "ffff0000" "8000ff00"
MENU = [{"id": "hello", "text": "Hello_there"},
        {"separator": True},
        {"id": "mute", "text": "Muted", "checked": False},
        {"id": "more", "text": "More", "items": [{"id": "deep", "text": "Deep"}]}]
MAX_TRAYS = 16


def children(node):
    """[(number, props, children)] of a dbusmenu layout node."""
    return [tuple(child) for child in node[2]]


class PageTraysTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(corvel_e2e.Session())
        self.reports = self.enterContext(corvel_e2e.ReportServer())
        self.watcher = voice.Watcher(self.session)
        self.driver = PageDriver(self.reports)
        # The floating windows get pages of their own, so that only "main" runs what the test sends it.
        routes = {"": self.driver.page("main"), "again": self.driver.page("main-again"),
                  "mascot": "<p>mascot</p>", "assistant": "<p>assistant</p>"}
        bundle = self.session.make_bundle(config={"routes": routes})
        self.corvel = self.session.start_corvel(bundle, env={"LC_ALL": "en_US.UTF-8"})
        self.driver.wait_ready("main", timeout=90)

    def ok(self, command, args=None, channel="main"):
        answer = self.driver.call(channel, command, {} if args is None else args)
        self.assertTrue(answer.ok, f"{command}: {answer.value}")
        return answer.value

    def error(self, command, args, channel="main"):
        answer = self.driver.call(channel, command, args)
        self.assertFalse(answer.ok, f"{command} answered {answer.value}")
        return answer.value

    def events(self, kind):
        """What the page heard, of "quelt:tray-click" (it has a button) or "quelt:menu-click"."""
        heard = self.reports.reports("event-main")
        return [e for e in heard if ("button" in e) == (kind == "tray")]

    def wait_event(self, kind, count):
        return corvel_e2e.wait_until(lambda: len(self.events(kind)) >= count and self.events(kind)[count - 1],
                                     20, what=f"{count} {kind} click event(s)")

    def test_a_page_tray_shows_its_menu_hears_clicks_and_leaves_the_bus(self):
        self.driver.listen("main", "quelt:tray-click")
        self.driver.listen("main", "quelt:menu-click")
        icon = self.ok("plugin:image|new", {"rgba": ICON, "width": 2, "height": 1})["rid"]
        menu = self.ok("plugin:menu|new", {"items": MENU})["rid"]
        made = self.ok("plugin:tray|new", {"id": "first", "icon": icon, "menu": menu, "tooltip": "Tip",
                                           "title": "Title", "iconAsTemplate": True})
        self.assertEqual(made["id"], "first")
        first = self.watcher.wait_for("registered")["service"]
        self.assertRegex(first, rf"^org\.kde\.StatusNotifierItem-{self.corvel.pid}-\d+$")

        props = self.watcher.props()
        self.assertEqual((props["Id"], props["Title"], props["ToolTip"], props["Status"], props["ItemIsMenu"]),
                         ("first", "Title", ["", [], "Tip", ""], "Active", True))
        self.assertEqual(props["IconPixmap"], [[2, 1, ICON_ARGB]])
        self.assertEqual(self.ok("plugin:tray|get_by_id", {"id": "first"}), made)

        # The menu tree as dbusmenu numbers it; "_" is doubled so that it shows as itself.
        _revision, root = self.watcher.ask("layout")["value"]
        items = children(root)
        self.assertEqual([(n, p.get("type"), p.get("label")) for n, p, _ in items],
                         [(1, "standard", "Hello__there"), (2, "separator", None), (3, "standard", "Muted"),
                          (4, "standard", "More")])
        self.assertEqual((items[2][1]["toggle-type"], items[2][1]["toggle-state"]), ("checkmark", 0))
        self.assertEqual(items[3][1]["children-display"], "submenu")
        self.assertEqual([(n, p["label"]) for n, p, _ in children(items[3])], [(5, "Deep")])

        # Clicks on the icon, by the method the panel calls for each button.
        for count, (method, button) in enumerate((("Activate", "left"), ("SecondaryActivate", "middle"),
                                                  ("ContextMenu", "right")), start=1):
            self.assertTrue(self.watcher.ask(f"call {method} {first}")["ok"])
            self.assertEqual(self.wait_event("tray", count), {"id": "first", "button": button})

        # Menu items: a plain one, a check item (toggled, and so in the page's menu), one in the submenu.
        for count, (number, item) in enumerate(((1, "hello"), (3, "mute"), (5, "deep")), start=1):
            self.watcher.click(number)
            self.assertEqual(self.wait_event("menu", count), {"id": item})
        self.assertIs(self.ok("plugin:menu|is_checked", {"rid": menu, "id": "mute"}), True)
        # A separator, a submenu's header and the root choose nothing.
        for number in (2, 4, 0):
            self.watcher.click(number)
        self.ok("plugin:menu|set_text", {"rid": menu, "id": "hello", "text": "Hi"})
        self.assertEqual(children(self.watcher.ask("layout")["value"][1])[0][1]["label"], "Hi")
        self.assertEqual(len(self.events("menu")), 3)

        # Changes reach the panel.
        self.ok("plugin:tray|set_title", {"rid": made["rid"], "title": "Other"})
        self.ok("plugin:tray|set_tooltip", {"rid": made["rid"], "tooltip": None})
        self.ok("plugin:tray|set_visible", {"rid": made["rid"], "visible": False})
        self.ok("plugin:tray|set_icon", {"rid": made["rid"], "icon": None})
        self.ok("plugin:tray|set_menu", {"rid": made["rid"], "menu": None})
        props = self.watcher.props()
        self.assertEqual((props["Title"], props["ToolTip"][2], props["Status"], props["IconPixmap"],
                          props["ItemIsMenu"]), ("Other", "", "Passive", [], False))
        self.assertEqual(children(self.watcher.ask("layout")["value"][1]), [])
        self.assertIsNone(self.ok("plugin:tray|set_temp_dir_path", {"rid": made["rid"], "path": "/tmp"}))

        # Removed by its id: off the bus, and its rid is closed.
        self.assertIsNone(self.ok("plugin:tray|remove_by_id", {"id": "first"}))
        self.assertEqual(self.watcher.wait_for("unregistered")["service"], first)
        self.assertIsNone(self.ok("plugin:tray|get_by_id", {"id": "first"}))
        self.assertEqual(self.error("plugin:tray|set_title", {"rid": made["rid"], "title": "x"}),
                         f'invalid argument "rid" of command "set_title": resource {made["rid"]} is closed or was '
                         "never made")

    def test_trays_beside_the_voice_tray_up_to_the_bound_and_gone_with_their_page(self):
        self.assertIsNone(self.ok("voice_set_tray", {"enabled": True}))
        voice_item = self.watcher.wait_for("registered")["service"]
        made = [self.ok("plugin:tray|new", {"tooltip": "n0"})]
        self.assertEqual(made[0]["id"], f"tray-{made[0]['rid']}")
        self.assertEqual(self.error("plugin:tray|new", {"id": made[0]["id"]}),
                         f'invalid argument "id" of command "new": expected an id no other tray of this page has, '
                         f'found "{made[0]["id"]}"')
        made += [self.ok("plugin:tray|new", {"tooltip": f"n{i}"}) for i in range(1, MAX_TRAYS)]
        self.assertEqual(self.error("plugin:tray|new", {}),
                         f"this page holds {MAX_TRAYS} trays already; remove one first")
        self.watcher.wait_for("registered", count=MAX_TRAYS + 1)
        listed = self.watcher.ask("items")["items"]
        self.assertEqual(len(listed), MAX_TRAYS + 1)
        self.assertEqual(self.watcher.props()["ToolTip"][2], f"n{MAX_TRAYS - 1}")
        self.assertEqual(self.watcher.ask(f"props {voice_item}")["value"]["Id"], "corvel-voice")

        # The page goes to a new document: its trays leave the bus, the application's own stays.
        self.driver.run("main", 'location.href = location.origin + "/?again#/again";')
        self.driver.wait_ready("main-again", timeout=60)
        self.watcher.wait_for("unregistered", count=MAX_TRAYS)
        self.assertEqual(self.watcher.ask("items")["items"], [voice_item])
        self.assertEqual(self.error("plugin:tray|get_by_id", {"id": "x" * 1025}, channel="main-again"),
                         'invalid argument "id" of command "get_by_id": expected a non-empty string of at most '
                         "1024 bytes, found a string of 1025 bytes")
        self.assertIsNone(self.ok("plugin:tray|get_by_id", {"id": made[0]["id"]}, channel="main-again"))
        self.assertTrue(self.corvel.running())


if __name__ == "__main__":
    unittest.main()
