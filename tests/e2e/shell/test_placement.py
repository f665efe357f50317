"""Placement of the assistant by "voice_show_assistant", read back with xwininfo: beside a shown mascot and
in the top-right corner of the work area without one, on a screen with a panel that reserves space, and at
GDK_SCALE=2. (Xvfb cannot show GDK two monitors: its Xinerama heads all sit at the origin and its RandR has
one output, so a mascot on a second monitor is covered by the unit tables only.)"""

import unittest

import corvel_e2e
import shortcut_e2e

ASSISTANT = (380, 260)  # logical points
MASCOT = (128, 150)


def clamp_axis(position, size, start, extent):
    if size >= extent:
        return start
    return min(max(position, start), start + extent - size)


def beside(anchor, width, height, area, gap):
    """The placement rule beside the mascot, all in physical pixels."""
    ax, ay, aw, ah = anchor
    room_right = (area[0] + area[2]) - (ax + aw)
    room_left = ax - area[0]
    x = ax + aw + gap if room_right >= room_left else ax - (gap + width)
    y = ay + int(ah / 2) - int(height / 2)
    return clamp_axis(x, width, area[0], area[2]), clamp_axis(y, height, area[1], area[3])


def corner(width, height, area, margin):
    return (clamp_axis(area[0] + area[2] - (width + margin), width, area[0], area[2]),
            clamp_axis(area[1] + margin, height, area[1], area[3]))


class PlacementTest(unittest.TestCase):
    scale = 1

    def show_assistant(self, session, remote):
        self.assertIsNone(remote.invoke("main", "voice_show_assistant"))
        w, h = (v * self.scale for v in ASSISTANT)
        return shortcut_e2e.overlay_window(session, w, h)

    def assert_at(self, session, wid, expected):
        corvel_e2e.wait_until(lambda: (g := session.window_geometry(wid)) and (g.x, g.y) == expected, 15,
                              interval=0.1, what=f"the assistant at {expected}")

    def show_mascot(self, session, remote, x, y):
        remote.invoke("mascot", "plugin:window|set_position", {"value": {"Logical": {"x": x, "y": y}}})
        remote.invoke("mascot", "plugin:window|show")
        wid = shortcut_e2e.overlay_window(session, *(v * self.scale for v in MASCOT))
        corvel_e2e.wait_until(lambda: (g := session.window_geometry(wid)) and (g.x, g.y) ==
                              (x * self.scale, y * self.scale), 15, interval=0.1, what="the mascot in place")
        g = session.window_geometry(wid)
        return wid, (g.x, g.y, g.width, g.height)

    def wait_for_work_area(self, session, expected):
        def read():
            value = session.window_property("root", "_NET_WORKAREA") or ""
            numbers = [int(n) for n in value.replace(",", " ").split()]
            return numbers[:4] == list(expected)
        corvel_e2e.wait_until(read, 15, interval=0.1, what=f"_NET_WORKAREA {expected}")

    def run_single_monitor(self, session, reports, panel):
        s = self.scale
        other = shortcut_e2e.XClient(session)
        self.assertEqual(other.ask("dock", "top", panel), "ok")
        width, height = session.screen[0], session.screen[1]
        area = (0, panel, width, height - panel)
        self.wait_for_work_area(session, area)
        corvel, remote = shortcut_e2e.start(session, reports)
        w, h = ASSISTANT[0] * s, ASSISTANT[1] * s

        # No visible mascot: the top-right corner of the work area, below the panel.
        wid = self.show_assistant(session, remote)
        self.assert_at(session, wid, corner(w, h, area, 16 * s))
        focused = int(session.xrun(["xdotool", "getactivewindow"]).strip())
        self.assertEqual(focused, wid, "shown means raised and focused")

        # Beside the mascot, on the side with more room; then pulled up out from under the bottom edge.
        for x, y in ((500, 300), (40, 700)):
            _, anchor = self.show_mascot(session, remote, x, y)
            self.show_assistant(session, remote)
            self.assert_at(session, wid, beside(anchor, w, h, area, 12 * s))

        # A hidden mascot does not count.
        remote.invoke("mascot", "plugin:window|hide")
        self.show_assistant(session, remote)
        self.assert_at(session, wid, corner(w, h, area, 16 * s))

        self.assertIsNone(remote.invoke("main", "voice_hide_assistant"))
        corvel_e2e.wait_until(lambda: session.map_state(wid) != "IsViewable", 15, what="the assistant hidden")
        corvel.send_signal(2)
        self.assertEqual(corvel.wait(30), 0)

    def test_panel_reserving_space(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            self.run_single_monitor(session, reports, panel=40)

    def test_scale_two(self):
        self.scale = 2
        with corvel_e2e.Session(window_manager=True, screen=(2560, 1600, 24), env={"GDK_SCALE": "2"}) as session, \
                corvel_e2e.ReportServer() as reports:
            self.run_single_monitor(session, reports, panel=80)


if __name__ == "__main__":
    unittest.main()
