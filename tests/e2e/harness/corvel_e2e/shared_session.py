"""A test class whose tests share one Session and one ReportServer, for areas where starting the shell for
every test would cost more than the tests themselves."""

import unittest

from .report_server import ReportServer
from .session import Session


class SharedSessionTest(unittest.TestCase):
    """Subclasses set `session_options` (the Session's keywords) and define `_start` (start the shell, after
    the session and the report server are up) and, if they need it, `_stop` (run first on tear-down). A
    failure in `_start` still tears everything down."""

    session_options = {"window_manager": True}

    @classmethod
    def setUpClass(cls):
        cls.session = Session(**cls.session_options)
        cls.reports = ReportServer()
        try:
            cls.session.__enter__()
            cls.reports.__enter__()
            cls._start()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls._stop()
        finally:
            cls.reports.__exit__(None, None, None)
            cls.session.__exit__(None, None, None)

    @classmethod
    def _start(cls):
        pass

    @classmethod
    def _stop(cls):
        pass
