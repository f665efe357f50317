"""Mascot click-through: with CORVEL_VOICE_CLICK_THROUGH=1 the mascot lets the pointer through outside the
rectangles its page declares. The pointer is moved by xdotool; the input shape is read back with the X Shape
extension; the hover events come from the mascot page and the trace lines from the shell's standard error."""

import re
import time
import unittest

import corvel_e2e
from click_pages import MascotScript, mascot_window, start
from shell_e2e import PageRemote

TRACE = re.compile(r"^\[voice\] mascot hit: cursor=\((-?\d+),(-?\d+)\) origin=\((-?\d+),(-?\d+)\) "
                   r"scale=(\S+) inside=(true|false)$")
RECT = {"x": 0, "y": 0, "width": 64, "height": 64}
PREFIX = 'invalid argument "rects" of command "voice_set_mascot_hit_rects": '


def traces(corvel):
    return [TRACE.match(line).groups() for line in corvel.stderr_lines() if TRACE.match(line)]


def hovers(reports):
    return [r["payload"] for r in reports.reports("hover")]


def full(geometry):
    return [(0, 0, geometry.width, geometry.height)]


def show_mascot(session, corvel, remote, x=400, y=300):
    remote.invoke("mascot", "plugin:window|set_position", {"value": {"x": x, "y": y}})
    remote.invoke("mascot", "plugin:window|show")
    return mascot_window(session, corvel)


class ClickThroughTest(unittest.TestCase):
    def test_pointer_in_and_out_switches_the_input_shape(self):
        with corvel_e2e.Session(window_manager=True, compositor=True) as session, \
                corvel_e2e.ReportServer() as reports:
            session.xrun(["xdotool", "mousemove", "--sync", "5", "5"])
            corvel = start(session, reports, {"CORVEL_VOICE_CLICK_THROUGH": "1"})
            remote = PageRemote(reports)
            wid = show_mascot(session, corvel, remote)
            geometry = session.window_geometry(wid)
            self.assertEqual(session.input_shape(wid), full(geometry))
            inside = (geometry.x + 10, geometry.y + 10)
            outside = (geometry.x + 100, geometry.y + 120)  # on the mascot, off its rectangle

            # The pointer is off the mascot: the first tick switches click-through on.
            self.assertIsNone(remote.invoke("mascot", "voice_set_mascot_hit_rects", {"rects": [RECT]}))
            reports.wait_for("hover", 10)
            self.assertEqual(hovers(reports), [{"inside": False}])
            corvel_e2e.wait_until(lambda: session.input_shape(wid) == [], 10, what="an empty input shape")
            first = corvel_e2e.wait_until(lambda: traces(corvel), 10, what="a trace line")[0]
            self.assertEqual(first, ("5", "5", str(geometry.x), str(geometry.y), "1", "false"))
            # The very line, byte for byte.
            self.assertIn(f"[voice] mascot hit: cursor=(5,5) origin=({geometry.x},{geometry.y}) scale=1 "
                          "inside=false\n", corvel.stderr_text())

            # In: the mascot takes the pointer again, and a press reaches its page.
            session.xrun(["xdotool", "mousemove", "--sync", str(inside[0]), str(inside[1])])
            reports.wait_for("hover", 10, count=2)
            corvel_e2e.wait_until(lambda: session.input_shape(wid) == full(geometry), 10, what="a full shape")
            session.click(*inside)
            press = reports.wait_for("press", 10)
            self.assertEqual((press["label"], press["x"], press["y"]), ("mascot", 10, 10))

            # Out again, still over the mascot: the press goes to the window below, "main".
            session.xrun(["xdotool", "mousemove", "--sync", str(outside[0]), str(outside[1])])
            reports.wait_for("hover", 10, count=3)
            corvel_e2e.wait_until(lambda: session.input_shape(wid) == [], 10, what="an empty input shape")
            session.click(*outside)
            press = reports.wait_for("press", 10, count=2)
            self.assertEqual(press["label"], "main")

            # Hidden and shown again, and resized, the window keeps letting the pointer through.
            remote.invoke("mascot", "plugin:window|hide")
            corvel_e2e.wait_until(lambda: session.map_state(wid) != "IsViewable", 10, what="mascot hidden")
            remote.invoke("mascot", "plugin:window|show")
            corvel_e2e.wait_until(lambda: session.map_state(wid) == "IsViewable", 10, what="mascot shown")
            self.assertEqual(session.input_shape(wid), [])
            remote.invoke("mascot", "plugin:window|set_size", {"value": {"width": 200, "height": 220}})
            corvel_e2e.wait_until(lambda: session.window_geometry(wid).width == 200, 10, what="mascot resized")
            self.assertEqual(session.input_shape(wid), [])
            session.xrun(["xdotool", "mousemove", "--sync", str(inside[0]), str(inside[1])])
            reports.wait_for("hover", 10, count=4)
            resized = session.window_geometry(wid)
            corvel_e2e.wait_until(lambda: session.input_shape(wid) == full(resized), 10, what="a full shape")

            # Each switch gave one event and one trace line, in order; still ticks give neither.
            time.sleep(0.5)
            self.assertEqual(hovers(reports), [{"inside": v} for v in (False, True, False, True)])
            self.assertEqual([t[5] for t in traces(corvel)], ["false", "true", "false", "true"])
            self.assertEqual([(t[0], t[1]) for t in traces(corvel)[1:]],
                             [tuple(map(str, p)) for p in (inside, outside, inside)])

            # Out, then an empty list: the mascot takes the pointer at once, with no event.
            session.xrun(["xdotool", "mousemove", "--sync", "5", "5"])
            reports.wait_for("hover", 10, count=5)
            corvel_e2e.wait_until(lambda: session.input_shape(wid) == [], 10, what="an empty input shape")
            self.assertIsNone(remote.invoke("mascot", "voice_set_mascot_hit_rects", {"rects": None}))
            corvel_e2e.wait_until(lambda: session.input_shape(wid) == full(resized), 10, what="a full shape")
            time.sleep(0.5)
            self.assertEqual(len(hovers(reports)), 5)
            self.assertEqual(len(traces(corvel)), 5)

    def test_a_still_pointer_is_tested_anew_when_the_mascot_moves_or_the_list_changes(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            pointer = (700, 500)
            session.xrun(["xdotool", "mousemove", "--sync", str(pointer[0]), str(pointer[1])])
            corvel = start(session, reports, {"CORVEL_VOICE_CLICK_THROUGH": "1"})
            remote = PageRemote(reports)
            wid = show_mascot(session, corvel, remote)
            self.assertIsNone(remote.invoke("mascot", "voice_set_mascot_hit_rects", {"rects": [RECT]}))
            reports.wait_for("hover", 10)
            time.sleep(1)  # long enough for the poller to rest on the still pointer

            # The mascot comes under the pointer, which does not move.
            remote.invoke("mascot", "plugin:window|set_position",
                          {"value": {"x": pointer[0] - 10, "y": pointer[1] - 10}})
            reports.wait_for("hover", 10, count=2)
            geometry = session.window_geometry(wid)
            self.assertEqual((geometry.x, geometry.y), (pointer[0] - 10, pointer[1] - 10))
            corvel_e2e.wait_until(lambda: session.input_shape(wid) == full(geometry), 10, what="a full shape")
            time.sleep(1)

            # A list that leaves the still pointer out.
            away = {"x": 30, "y": 30, "width": 10, "height": 10}
            self.assertIsNone(remote.invoke("mascot", "voice_set_mascot_hit_rects", {"rects": [away]}))
            reports.wait_for("hover", 10, count=3)
            corvel_e2e.wait_until(lambda: session.input_shape(wid) == [], 10, what="an empty input shape")
            self.assertEqual(hovers(reports), [{"inside": v} for v in (False, True, False)])
            self.assertEqual([t[5] for t in traces(corvel)], ["false", "true", "false"])

    def test_bad_lists_are_refused_and_change_nothing(self):
        with corvel_e2e.Session(window_manager=True) as session, corvel_e2e.ReportServer() as reports:
            corvel = start(session, reports, {"CORVEL_VOICE_CLICK_THROUGH": "1"})
            script = MascotScript(reports)
            call = "window.__QUELT_INTERNALS__.invoke('voice_set_mascot_hit_rects', %s)"
            null_number = PREFIX + "invalid type: null, expected f64"
            cases = [
                # A page's non-finite numbers travel as null.
                ("{rects: [[0, 0, NaN, 1]]}", null_number),
                ("{rects: [[0, 0, Infinity, 1]]}", null_number),
                ("{rects: [[-Infinity, 0, 1, 1]]}", null_number),
                ("{rects: [[0, 0, 1e999, 1]]}", null_number),
                ("{rects: [[0, 0, Number.MAX_VALUE * 2, 1]]}", null_number),
                ("{rects: [{x: 0, y: 0, width: 0 / 0, height: 1}]}", null_number),
                ("{rects: [[0, 0, 128]]}", PREFIX + "invalid length 3, expected struct HitRect with 4 elements"),
                ("{rects: [[0, 0, 128, 150, 1]]}", PREFIX + "invalid length 5, expected fewer elements in array"),
                ("{rects: [{x: 0, y: 0, width: 128}]}", PREFIX + "missing field `height`"),
                ("{rects: [{x: '0', y: 0, width: 1, height: 1}]}", PREFIX + 'invalid type: string "0", expected f64'),
                ("{rects: [true]}", PREFIX + "invalid type: boolean `true`, expected struct HitRect"),
                ("{rects: {x: 0}}", PREFIX + "invalid type: map, expected a sequence"),
                ("{rects: (function () { var a = []; for (var i = 0; i < 3000; i++) a = [a]; return [a]; })()}",
                 PREFIX + "invalid type: sequence, expected f64"),
                ("{rects: Array.from({length: 100000}, function () { return [0, 0, 1, 1]; })}",
                 "voice_hit_rects_invalid"),
                ("{rects: [[0, 0, 1, 1], [0, 0, 1, 1], [0, 0, 1, 1], [0, 0, 1, 1], [0, 0, 1, 1]]}",
                 "voice_hit_rects_invalid"),
                ("{rects: [[0, 0, 0, 1]]}", "voice_hit_rects_invalid"),
                ("{rects: [{x: 0, y: 0, width: 5, height: -1}]}", "voice_hit_rects_invalid"),
            ]
            for args, error in cases:
                with self.subTest(args=args[:60]):
                    self.assertEqual(script.run(call % args), (False, error))
            # Nothing was stored: no poller ever ran.
            time.sleep(0.5)
            self.assertEqual(hovers(reports), [])
            self.assertEqual(traces(corvel), [])
            # Four rectangles and a negative origin are fine.
            self.assertEqual(script.run(call % "{rects: [[0,0,1,1],[1,1,1,1],{x:-10,y:-5,width:40,height:30},"
                                               "[2,2,2,2]]}"), (True, None))
            self.assertTrue(corvel.running())

    def test_without_the_exact_switch_nothing_is_stored(self):
        for value in (None, "0", "11", " 1"):
            with self.subTest(value=value), corvel_e2e.Session(window_manager=True) as session, \
                    corvel_e2e.ReportServer() as reports:
                session.xrun(["xdotool", "mousemove", "--sync", "5", "5"])
                env = {} if value is None else {"CORVEL_VOICE_CLICK_THROUGH": value}
                if value is None:
                    session.env.pop("CORVEL_VOICE_CLICK_THROUGH", None)
                corvel = start(session, reports, env)
                remote = PageRemote(reports)
                wid = show_mascot(session, corvel, remote)
                geometry = session.window_geometry(wid)
                five = [RECT] * 5
                self.assertIsNone(remote.invoke("mascot", "voice_set_mascot_hit_rects", {"rects": five}))
                self.assertIsNone(remote.invoke("mascot", "voice_set_mascot_hit_rects", {"rects": [RECT]}))
                with self.assertRaisesRegex(AssertionError, "invalid length 3"):
                    remote.invoke("mascot", "voice_set_mascot_hit_rects", {"rects": [[0, 0, 1]]})
                time.sleep(0.6)  # ten ticks of a poller, had one started
                self.assertEqual(hovers(reports), [])
                self.assertEqual(traces(corvel), [])
                self.assertEqual(session.input_shape(wid), full(geometry))
                session.click(geometry.x + 100, geometry.y + 120)
                self.assertEqual(reports.wait_for("press", 10)["label"], "mascot")


if __name__ == "__main__":
    unittest.main()
