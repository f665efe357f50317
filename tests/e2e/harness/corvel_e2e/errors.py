"""The harness's own failure: something a test needs could not be set up."""


class HarnessError(Exception):
    """The harness could not set something up (a missing tool, build or file)."""
