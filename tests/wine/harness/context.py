"""What a row's script (and the runner, for a plain row) works with: starts of the row's
executable, the double's log, named events in the prefix, files of the layout."""
import os
import re
import time

from .errors import Failure
from .events import NoLog, as_matcher, matches, read_events
from .starts import begin, command_line
from .wine import run_logged, to_wine_path, watcher_error


class Context:
    """One row's starts and files. A script checks with expect(); every start still running when
    the script returns is waited for by finish()."""

    def __init__(self, runner, row, row_dir, exe_win):
        self.runner, self.row, self.dir = runner, row, row_dir
        self.prefix = runner.prefix(row)
        self.arch = row["arch"]
        self.exe = exe_win
        self.double_log = os.path.join(row_dir, "double.log")
        self.double_script = os.path.join(row_dir, "double.txt")
        self.starts = []
        self.errors = []

    # Starting processes ---------------------------------------------------------------------
    def start(self, args=None, cmdline=None, env=None, cwd=None, hold_ms=None, exe=None,
              press=None, timeout_ms=None):
        """Starts the row's executable (or exe, a Windows path) under the box watcher and returns
        at once. env holds changes over the row's env (None unsets); press, the button pressed on
        each box (True: OK, "yes", "no"; False: none), defaults to the row's. Returns a Start."""
        row = self.row
        program = exe or self.exe
        if cmdline is None and args is None:
            args, cmdline = row["args"], row["cmdline"]
        changes = dict(row["env"])
        changes.update(env or {})
        changes["QUORVEL_DOUBLE_SCRIPT"] = to_wine_path(self.double_script)
        changes["QUORVEL_DOUBLE_LOG"] = to_wine_path(self.double_log)
        directory = cwd or row["cwd"] or program.rsplit("\\", 1)[0] + "\\"
        start = begin(len(self.starts) + 1, self.runner.build.win_file(self.arch, "boxwatch.exe"),
                      self.runner.unix_env(self.prefix, row), self.dir, command_line(program, args, cmdline),
                      directory, row["hold_ms"] if hold_ms is None else hold_ms,
                      timeout_ms or row["timeout_ms"], row["press"] if press is None else press, changes)
        self.starts.append(start)
        return start

    def run(self, **kwargs):
        """Starts and waits: the StartResult of one start."""
        return self.start(**kwargs).wait()

    # The double ------------------------------------------------------------------------------
    def events(self):
        """The double's log so far, as a list of dicts (all starts of the row share it). NoLog
        (a Failure) when the double wrote none. A line that is not JSON is read again for a
        moment, since a running double may be writing it; Failure when it stays broken."""
        end = time.time() + 2.0
        while True:
            try:
                return read_events(self.double_log)
            except NoLog:
                raise
            except Failure:
                if time.time() > end:
                    raise
                time.sleep(0.02)

    def wait_for(self, matcher, count=1, timeout=20.0):
        """Waits until count events match (an E(...) dict or a kind name); returns the events.
        Failure on timeout."""
        want = as_matcher(matcher)
        end = time.time() + timeout
        while True:
            try:
                found = [e for e in self.events() if matches(e, want)]
            except Failure:
                found = []  # a line being written
            if len(found) >= count:
                return found
            for start in self.starts:
                start.running()  # makes a start again that wine could not start
            if time.time() > end:
                raise Failure("waited %ss for %d event(s) matching %r, saw %d" % (timeout, count, want, len(found)))
            time.sleep(0.02)

    def set_event(self, name, timeout=10.0):
        """Sets a named event in the prefix (the double's main.release_event). The event lives only
        while some process holds it, so this retries until the double has made it; Failure when it
        never appears within the timeout."""
        watcher = self.runner.build.win_file(self.arch, "boxwatch.exe")
        end = time.time() + timeout
        attempt = 0
        while True:
            attempt += 1
            base = os.path.join(self.dir, "set-event-%s-%d" % (re.sub(r"[^A-Za-z0-9_.-]+", "_", name), attempt))
            run_logged(["wine", watcher, "--set-event", name, to_wine_path(base + ".json")],
                       self.runner.unix_env(self.prefix, self.row), base)
            error = watcher_error(base + ".json", base)
            if not error:
                return
            if error != "no such event" or time.time() > end:
                raise Failure("set_event %s: %s" % (name, error))
            time.sleep(0.05)

    # Files of the layout ---------------------------------------------------------------------
    def host_path(self, win_path):
        """The host path of a Windows path of the layout (to write a release file, read a log)."""
        return self.prefix.unix_path(win_path)

    def place(self, win_path, value):
        """Puts one file of the layout (any value a row's files may hold) at win_path."""
        self.runner.place(self.prefix, self.arch, win_path, value)

    def write_file(self, win_path, data=b""):
        path = self.host_path(win_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.unlink(path)  # never through a hard link into the base prefix
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))

    def expect(self, condition, message):
        """Records a failed expectation without stopping the script."""
        if not condition:
            self.errors.append(message)

    def finish(self):
        """Waits for every start that still runs (so that no process outlives its row)."""
        for start in self.starts:
            try:
                start.wait()
            except Failure as failure:
                self.errors.append(str(failure))
