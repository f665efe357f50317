"""File choosers from the page of "main" ("plugin:dialog|open", "save") in the real shell, answered with real
key presses in GTK's own chooser (GTK_USE_PORTAL=0, and no portal on the private bus): a typed path, Escape,
two files, a directory, a proposed save path; a second chooser refused while one is up; a chooser that goes
with its page; and bad arguments refused before anything shows."""

import unittest

import corvel_e2e
from page_driver import PageDriver, invoke_snippet


class FileDialogsTest(corvel_e2e.SharedSessionTest):
    """One shell for every test. The page of "main" is reached through `channel`, which changes when a test
    sends the page to a new document."""

    @classmethod
    def _start(cls):
        cls.driver = PageDriver(cls.reports)
        # The floating windows get pages of their own, so that only "main" runs what the test serves.
        routes = {"": cls.driver.page("main"), "main-again": cls.driver.page("main-again"),
                  "mascot": "<p>mascot</p>", "assistant": "<p>assistant</p>"}
        bundle = cls.session.make_bundle(config={"routes": routes})
        cls.corvel = cls.session.start_corvel(bundle, env={"GTK_USE_PORTAL": "0"})
        cls.channel = "main"
        cls.driver.wait_ready(cls.channel, timeout=90)
        cls.main_window = cls.session.wait_for_window(name="^Corvel$", only_visible=True)
        # What the choosers look at: two files and a directory, under ASCII names xdotool can type.
        cls.files = cls.session.tmp / "files"
        (cls.files / "pair").mkdir(parents=True)
        (cls.files / "folder").mkdir()
        for name in ("a.txt", "b.txt"):
            (cls.files / "pair" / name).write_text(name)
        (cls.files / "report.txt").write_text("report")

    # ---- helpers
    def open_chooser(self, command, args, title):
        """Starts the command from the page; returns the report name of its answer and the chooser's
        window, focused, once it is mapped."""
        name = self.driver.unique("chooser")
        self.driver.run(self.channel, invoke_snippet(name, command, dict(args, title=title)))
        wid = self.session.wait_for_window(name="^" + title + "$", only_visible=True)
        self.session.focus_window(wid)
        return name, wid

    def answer(self, name):
        report = self.reports.wait_for(name)
        self.assertTrue(report.get("ok"), report)
        return report.get("value")

    def type_location(self, path):
        self.session.key("ctrl+l")
        self.session.xrun(["xdotool", "type", "--delay", "20", path])
        self.session.key("Return")

    def wait_gone(self, title):
        corvel_e2e.wait_until(lambda: not self.session.find_windows(name="^" + title + "$", only_visible=True),
                              30, what=f'the chooser "{title}" to go')

    # ---- the answers
    def test_typed_path_and_escape(self):
        path = str(self.files / "report.txt")
        # The chooser starts in another folder (a real one: GTK's "Recent" view takes no typed path).
        args = {"defaultPath": str(self.files / "pair"), "filters": [{"name": "Texto", "extensions": ["txt"]}]}
        name, wid = self.open_chooser("plugin:dialog|open", args, "Adjuntar")
        # Modal to the calling window.
        self.assertIn(hex(self.main_window), self.session.window_property(wid, "WM_TRANSIENT_FOR"))
        self.assertIn("_NET_WM_STATE_MODAL", self.session.net_wm_state(wid))
        self.type_location(path)
        self.assertEqual(self.answer(name), path)

        name, _ = self.open_chooser("plugin:dialog|open", {"multiple": True}, "Adjuntar varios")
        self.session.key("Escape")
        self.assertIsNone(self.answer(name))

    def test_two_files_selected(self):
        pair = self.files / "pair"
        name, _ = self.open_chooser("plugin:dialog|open", {"multiple": True, "defaultPath": str(pair)},
                                    "Elegir dos")
        # The folder's list has the keyboard: select all of it, then open. The chooser lists the folder in the
        # background, and Return on an empty selection does nothing, so the keys go again until it answers.
        for attempt in range(5):
            self.session.key("ctrl+a")
            self.session.key("Return")
            try:
                self.reports.wait_for(name, timeout=6)
                break
            except TimeoutError:
                if attempt == 4:
                    raise
        self.assertEqual(sorted(self.answer(name)), [str(pair / "a.txt"), str(pair / "b.txt")])

    def test_directory(self):
        folder = str(self.files / "folder")
        name, _ = self.open_chooser("plugin:dialog|open", {"directory": True, "defaultPath": str(self.files)},
                                    "Elegir carpeta")
        self.type_location(folder)
        self.assertEqual(self.answer(name), folder)

    def test_save_proposes_the_default_path(self):
        target = str(self.files / "nuevo.txt")
        name, _ = self.open_chooser("plugin:dialog|save", {"defaultPath": target}, "Guardar informe")
        self.session.key("Return")
        self.assertEqual(self.answer(name), target)

    # ---- one at a time, and gone with the page
    def test_second_chooser_is_refused_while_one_is_up(self):
        name, _ = self.open_chooser("plugin:dialog|open", {}, "Primero")
        second = self.driver.call(self.channel, "plugin:dialog|save", {"title": "Segundo"})
        self.assertEqual((second.ok, second.value),
                         (False, "a file dialog is open over this window already; wait for its answer"))
        self.assertEqual(self.session.find_windows(name="^Segundo$", only_visible=True), [])
        self.session.key("Escape")
        self.assertIsNone(self.answer(name))
        self.wait_gone("Primero")
        # Answered, the window takes another at once.
        name, _ = self.open_chooser("plugin:dialog|save", {}, "Tercero")
        self.session.key("Escape")
        self.assertIsNone(self.answer(name))

    def test_chooser_goes_with_its_page(self):
        self.open_chooser("plugin:dialog|open", {}, "Olvidado")
        self.driver.run(self.channel, 'location.href = location.origin + "/?again#/main-again";')
        self.assertEqual(self.driver.wait_ready("main-again", timeout=60)["label"], "main")
        type(self).channel = "main-again"
        self.wait_gone("Olvidado")
        # The shell goes on, and the new page may open its own.
        name, _ = self.open_chooser("plugin:dialog|open", {}, "Nuevo")
        self.session.key("Escape")
        self.assertIsNone(self.answer(name))
        self.assertTrue(self.corvel.running())

    # ---- bad arguments
    def test_bad_arguments_are_refused_before_anything_shows(self):
        cases = [
            ("open", {"directory": "yes"},
             'invalid argument "directory" of command "open": expected a boolean or null, found a string'),
            ("open", {"defaultPath": "relativo/a.txt"},
             'invalid argument "defaultPath" of command "open": expected an absolute path of at most 4096 '
             'bytes, found "relativo/a.txt"'),
            ("save", {"filters": [{"name": "x", "extensions": list(range(65))}]},
             'invalid argument "filters[0].extensions" of command "save": expected an array of 1 to 64 '
             'extensions, found an array of 65'),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                answer = self.driver.call(self.channel, "plugin:dialog|" + command, args)
                self.assertEqual((answer.ok, answer.value), (False, text))
        self.assertEqual(self.session.find_windows(name="^(Open|Save) File$", only_visible=True), [])


if __name__ == "__main__":
    unittest.main()
