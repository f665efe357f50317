"""Child processes of a test: output captured to files, the parent-death signal set, stopped by pid together
with the descendants they leave behind."""

import contextlib
import os
import re
import shutil
import signal
import subprocess
import time
from pathlib import Path

from .errors import HarnessError
from .waiting import DEFAULT_TIMEOUT, wait_until


def _with_parent_death_signal(argv):
    # A test runner killed on timeout must not leave X servers and buses behind.
    if shutil.which("setpriv"):
        return ["setpriv", "--pdeathsig", "TERM", "--", *argv]
    return list(argv)


def _process_start_time(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return fields[19]
    except (OSError, IndexError):
        return None


def descendant_pids(pid):
    """Every live descendant of pid (children first), from /proc."""
    found = []
    pending = [pid]
    while pending:
        parent = pending.pop()
        try:
            tasks = list(Path(f"/proc/{parent}/task").glob("*"))
        except OSError:  # it ended while we looked
            continue
        for task in tasks:
            try:
                children = (task / "children").read_text().split()
            except OSError:
                continue
            for child in map(int, children):
                if child not in found:
                    found.append(child)
                    pending.append(child)
    return found


def memory_kib(pid, *fields):
    """The sum of the named fields ("Pss", "Private_Dirty", ...) of /proc/<pid>/smaps_rollup, in KiB."""
    values = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in fields:
            values[name] = int(rest.split()[0])
    if len(values) != len(fields):
        raise HarnessError(f"/proc/{pid}/smaps_rollup lacks some of {fields}")
    return sum(values.values())


def pss_kib(pid):
    """The process's proportional set size in KiB: its own pages, and its share of each page it shares with
    other processes (so it moves when other programs map the same libraries)."""
    return memory_kib(pid, "Pss")


def private_kib(pid):
    """The pages only this process maps, in KiB: unlike PSS, other processes do not move it."""
    return memory_kib(pid, "Private_Clean", "Private_Dirty")


def open_descriptors(pid):
    """What the process's open descriptors point at ("anon_inode:[eventfd]", "socket:[123]", paths), sorted;
    one that closes while being read is left out."""
    targets = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        with contextlib.suppress(OSError):
            targets.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
    return sorted(targets)


class Process:
    """A child process with standard output and error captured to files in log_dir (standard error goes to
    `stderr` instead when one is given: a descriptor or file object, e.g. a pipe nobody reads)."""

    def __init__(self, argv, env, log_dir, name=None, cwd=None, stdin=subprocess.PIPE, pass_fds=(),
                 stderr=None):
        self.argv = [str(a) for a in argv]
        self.name = name or Path(self.argv[0]).name
        log_dir = Path(log_dir)
        log_dir.mkdir(parents=True, exist_ok=True)
        stem = f"{self.name}-{time.monotonic_ns()}"
        self.stdout_path = log_dir / f"{stem}.stdout"
        self.stderr_path = log_dir / f"{stem}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(
                _with_parent_death_signal(self.argv), env=env, cwd=cwd, stdin=stdin, stdout=out,
                stderr=err if stderr is None else stderr,
                start_new_session=True, pass_fds=tuple(pass_fds))
        self.pid = self.popen.pid
        self._start_time = _process_start_time(self.pid)
        self._known_descendants = {}

    # ---- output ----
    def stdout_bytes(self):
        return self.stdout_path.read_bytes()

    def stderr_bytes(self):
        return self.stderr_path.read_bytes()

    def stdout_text(self):
        return self.stdout_bytes().decode("utf-8", "replace")

    def stderr_text(self):
        return self.stderr_bytes().decode("utf-8", "replace")

    def stdout_lines(self):
        return self.stdout_text().splitlines()

    def stderr_lines(self):
        return self.stderr_text().splitlines()

    def _wait_for(self, read, stream, regex, timeout):
        pattern = re.compile(regex, re.MULTILINE)

        def found():
            self.remember_descendants()
            match = pattern.search(read())
            if match is None and self.popen.poll() is not None:
                match = pattern.search(read())
                if match is None:
                    raise AssertionError(
                        f"{self.name} ended with status {self.popen.returncode} before {stream} matched "
                        f"{regex!r}\n--- stdout ---\n{self.stdout_text()}"
                        f"\n--- stderr ---\n{self.stderr_text()}")
            return match

        try:
            return wait_until(found, timeout, what=f"{self.name} {stream} to match {regex!r}")
        except TimeoutError as error:
            raise TimeoutError(f"{error}\n--- {stream} so far ---\n{read()}") from None

    def wait_for_stderr(self, regex, timeout=DEFAULT_TIMEOUT):
        """The first match of regex (multi-line mode) in standard error; fails early if the process ends."""
        return self._wait_for(self.stderr_text, "stderr", regex, timeout)

    def wait_for_stdout(self, regex, timeout=DEFAULT_TIMEOUT):
        return self._wait_for(self.stdout_text, "stdout", regex, timeout)

    # ---- input ----
    def write_stdin(self, text):
        data = text.encode() if isinstance(text, str) else text
        self.popen.stdin.write(data)
        self.popen.stdin.flush()

    def close_stdin(self):
        if self.popen.stdin and not self.popen.stdin.closed:
            with contextlib.suppress(OSError):
                self.popen.stdin.close()

    # ---- life ----
    @property
    def returncode(self):
        return self.popen.poll()

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """The exit status; TimeoutError when still running after timeout s."""
        self.remember_descendants()
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"{self.name} (pid {self.pid}) still running after {timeout} s") from None

    def send_signal(self, sig):
        if self.popen.poll() is None:
            self.popen.send_signal(sig)

    def remember_descendants(self):
        """Notes the live descendants (a shell's backend, say) so that stop() can end any it leaves behind."""
        if self.popen.poll() is None:
            for pid in descendant_pids(self.pid):
                self._known_descendants.setdefault(pid, _process_start_time(pid))

    def stop(self, timeout=10.0, sig=signal.SIGTERM):
        """Sends sig, waits up to timeout s, then SIGKILL; then ends the descendants it left behind.
        Returns the exit status."""
        self.remember_descendants()
        self.close_stdin()
        if self.popen.poll() is None:
            self.popen.send_signal(sig)
            try:
                self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait(10)
        for pid, started in self._known_descendants.items():
            # The same pid with another start time is somebody else's process by now.
            if started is not None and _process_start_time(pid) == started:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
        return self.popen.returncode
