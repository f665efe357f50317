"""Page menus, images and resources in the real shell: a context menu opened from the page of each window
("main", and the floating "mascot", with click-through on, and "assistant") and answered with real key
presses and clicks; a menu bar on "main" whose items tell the page; images as menu icons; resources that
leave with their page."""

import re
import subprocess
import unittest

import corvel_e2e
from page_driver import PageDriver, invoke_snippet

ITEMS = [
    {"id": "off", "text": "Apagado", "enabled": False},
    {"separator": True},
    {"id": "talk", "text": "Hablar"},
    {"id": "more", "text": "Más", "items": [{"id": "deep", "text": "Hondo"}]},
]
RED = [255, 0, 0, 255]


def red_pixels(path):
    """How many pure red pixels an image file has."""
    argv = ["/usr/bin/convert", str(path), "-fill", "black", "+opaque", "#ff0000", "-fill", "white",
            "-opaque", "#ff0000", "-format", "%[fx:round(mean*w*h)]", "info:"]
    return int(subprocess.run(argv, capture_output=True, text=True, timeout=30, check=True).stdout)


class MenusTest(corvel_e2e.SharedSessionTest):
    """One shell for every test; the floating windows are shown once."""

    @classmethod
    def _start(cls):
        cls.driver = PageDriver(cls.reports)
        style = "<style>html, body { margin: 0; width: 100%; height: 100%; }</style>"
        routes = {"": style + cls.driver.page("main"), "mascot": style + cls.driver.page("mascot"),
                  "assistant": style + cls.driver.page("assistant"),
                  "assistant-again": style + cls.driver.page("assistant-again")}
        bundle = cls.session.make_bundle(config={"routes": routes})
        cls.corvel = cls.session.start_corvel(bundle, env={"CORVEL_VOICE_CLICK_THROUGH": "1"})
        for channel in ("main", "mascot", "assistant"):
            cls.driver.wait_ready(channel, timeout=90)
        cls.main_window = cls.session.wait_for_window(name="^Corvel$", only_visible=True)
        for channel, x in (("mascot", 600), ("assistant", 800)):
            cls.driver.call(channel, "plugin:window|set_position", {"value": {"x": x, "y": 100}})
            cls.driver.call(channel, "plugin:window|show")
        # The pointer off the mascot's one rectangle: its window lets clicks through.
        cls.session.xrun(["xdotool", "mousemove", "--sync", "5", "5"])
        cls.driver.call("mascot", "voice_set_mascot_hit_rects",
                        {"rects": [{"x": 0, "y": 0, "width": 20, "height": 20}]})

    # ---- helpers
    def ok(self, channel, command, args=None):
        answer = self.driver.call(channel, command, {} if args is None else args)
        self.assertTrue(answer.ok, f"{command} from {channel}: {answer.value}")
        return answer.value

    def error(self, channel, command, args):
        answer = self.driver.call(channel, command, args)
        self.assertFalse(answer.ok, f"{command} from {channel} answered {answer.value}")
        return answer.value

    def viewable_windows(self):
        """The top-level windows mapped on screen (the toolkit keeps some mapped off it, at -100,-100)."""
        out = self.session.xrun(["xwininfo", "-root", "-children"])
        ids = [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]
        return {wid for wid in ids if self.viewable(wid)}

    def viewable(self, wid):
        # A window listed a moment ago (a menu that just closed) may be gone by now.
        try:
            geometry = self.session.window_geometry(wid)
        except corvel_e2e.HarnessError:
            return False
        return geometry.map_state == "IsViewable" and geometry.x >= 0 and geometry.y >= 0

    def open_popup(self, channel, rid, at=None):
        """Starts a popup from the page of channel; returns the report name of its answer and the menu's X
        window once it is on screen."""
        before = self.viewable_windows()
        name = self.driver.unique("popup")
        args = {"rid": rid} if at is None else {"rid": rid, "at": at}
        self.driver.run(channel, invoke_snippet(name, "plugin:menu|popup", args))
        new = corvel_e2e.wait_until(lambda: self.viewable_windows() - before, 30, what="the menu on screen")
        return name, max(new, key=lambda w: self.session.window_geometry(w).height)

    def answer(self, name):
        report = self.reports.wait_for(name, 30)
        self.assertTrue(report["ok"], report)
        return report["value"]

    # ---- tests
    def test_popup_from_each_window(self):
        for channel in ("main", "mascot", "assistant"):
            with self.subTest(window=channel):
                rid = self.ok(channel, "plugin:menu|new", {"items": ITEMS})["rid"]
                # The disabled first item is skipped: Down lands on "talk".
                name, _ = self.open_popup(channel, rid, {"x": 4, "y": 4})
                self.session.key("Down", "Return")
                self.assertEqual(self.answer(name), "talk")

                name, _ = self.open_popup(channel, rid)
                self.session.key("Escape")
                self.assertIsNone(self.answer(name))

                # Into the submenu: its header cannot be chosen, its item can.
                name, _ = self.open_popup(channel, rid, {"x": 4, "y": 4})
                self.session.key("Down", "Down", "Right", "Return")
                self.assertEqual(self.answer(name), "deep")

                # A click on the disabled item chooses nothing; the menu stays until Escape.
                name, menu = self.open_popup(channel, rid, {"x": 4, "y": 4})
                geometry = self.session.window_geometry(menu)
                self.session.click(geometry.x + 30, geometry.y + 12)
                self.assertEqual(self.session.map_state(menu), "IsViewable")
                self.session.key("Escape")
                self.assertIsNone(self.answer(name))
                self.assertEqual(self.reports.reports(name)[-1]["value"], None)

    def test_popup_refusals(self):
        rid = self.ok("mascot", "plugin:menu|new", {"items": ITEMS})["rid"]
        self.assertEqual(self.error("main", "plugin:menu|popup", {"rid": rid}),
                         f'invalid argument "rid" of command "popup": resource {rid} belongs to another page')
        self.assertEqual(self.error("mascot", "plugin:menu|append", {"rid": rid, "items": []}),
                         "Command plugin:menu|append not allowed by ACL")
        self.assertEqual(self.error("mascot", "plugin:image|new", {}), "Command plugin:image|new not allowed by ACL")
        empty = self.ok("assistant", "plugin:menu|new")["rid"]
        self.assertIsNone(self.ok("assistant", "plugin:menu|popup", {"rid": empty}))

    def test_menu_bar_on_main_with_icons(self):
        icon = self.ok("main", "plugin:image|new", {"rgba": RED * 64, "width": 8, "height": 8})["rid"]
        self.assertEqual(self.ok("main", "plugin:image|size", {"rid": icon}), {"width": 8, "height": 8})
        rid = self.ok("main", "plugin:menu|new", {"items": [
            {"id": "file", "text": "Archivo", "items": [
                {"id": "open", "text": "Abrir", "accelerator": "Ctrl+O", "icon": icon},
                {"id": "later", "text": "Luego", "enabled": False}]}]})["rid"]
        self.driver.listen("main", "quelt:menu-click")
        inner = lambda: self.page_value("main", "window.innerHeight")  # noqa: E731
        before = inner()
        self.assertIsNone(self.ok("main", "plugin:menu|set_as_window_menu", {"rid": rid}))
        corvel_e2e.wait_until(lambda: inner() < before, 10, what="the page to make room for the bar")

        # A click on "Archivo", then the keyboard to "Abrir": the page hears which item.
        geometry = self.session.window_geometry(self.main_window)
        before_open = self.viewable_windows()
        self.session.click(geometry.x + 25, geometry.y + 10)
        menu = max(corvel_e2e.wait_until(lambda: self.viewable_windows() - before_open, 30, what="the submenu"),
                   key=lambda w: self.session.window_geometry(w).height)
        # The icon is on screen, red as given.
        shot = self.session.screenshot(self.session.tmp / "menu.png", window=menu)
        self.assertGreaterEqual(red_pixels(shot), 16 * 16)
        self.session.key("Down", "Return")
        self.assertEqual(self.reports.wait_for("event-main", 30), {"id": "open"})

        # The accelerator presses the item too, once the page's window has the keyboard.
        self.session.focus_window(self.main_window)
        self.session.key("ctrl+o")
        self.assertEqual(self.reports.wait_for("event-main", 30, count=2), {"id": "open"})

        # A change shows at once; closing the menu takes the bar away.
        self.ok("main", "plugin:menu|set_text", {"rid": rid, "id": "file", "text": "Fichero"})
        self.assertIsNone(self.ok("main", "plugin:resources|close", {"rid": rid}))
        corvel_e2e.wait_until(lambda: inner() == before, 10, what="the bar to go")
        self.assertEqual(self.error("main", "plugin:menu|items", {"rid": rid}),
                         f'invalid argument "rid" of command "items": resource {rid} is closed or was never made')

    def page_value(self, channel, expression):
        name = self.driver.unique("eval")
        self.driver.run(channel, f"report({name!r}, {expression});")
        return self.reports.wait_for(name, 30)

    def test_resources_leave_with_their_page(self):
        rid = self.ok("assistant", "plugin:menu|new", {"items": ITEMS})["rid"]
        name, _ = self.open_popup("assistant", rid)
        self.session.key("Escape")
        self.assertIsNone(self.answer(name))
        # The assistant's page goes to a new document: what the old one made is gone with it.
        self.driver.run("assistant", 'location.href = location.origin + "/?again#/assistant-again";')
        self.assertEqual(self.driver.wait_ready("assistant-again", timeout=60)["label"], "assistant")
        self.assertEqual(self.error("assistant-again", "plugin:menu|popup", {"rid": rid}),
                         f'invalid argument "rid" of command "popup": resource {rid} is closed or was never made')
        fresh = self.ok("assistant-again", "plugin:menu|new", {"items": ITEMS})["rid"]
        self.assertGreater(fresh, rid)


if __name__ == "__main__":
    unittest.main()
