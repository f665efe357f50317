"""Reading what the scripted backend recorded about itself (one JSON object a line)."""

import contextlib
import json
from pathlib import Path

from .waiting import DEFAULT_TIMEOUT, wait_until


def read_record(path):
    """The events a scripted backend recorded (one JSON object a line); [] while the file does not exist."""
    path = Path(path)
    if not path.exists():
        return []
    events = []
    for line in path.read_text().splitlines():
        with contextlib.suppress(json.JSONDecodeError):
            events.append(json.loads(line))
    return events


def record_events(path, kind):
    """The recorded events of one kind ("start", "signal", "stdin", ...), in the order they were recorded."""
    return [e for e in read_record(path) if e["event"] == kind]


def record_signals(path):
    """The names of the signals the backend recorded receiving, in order."""
    return [e["signal"] for e in record_events(path, "signal")]


def wait_for_record(path, predicate, timeout=DEFAULT_TIMEOUT, what="a recorded event"):
    """The first recorded event for which predicate(event) is true."""
    def find():
        return next((e for e in read_record(path) if predicate(e)), None)
    return wait_until(find, timeout, what=what)
