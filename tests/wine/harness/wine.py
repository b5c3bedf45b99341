"""Calling wine: a clean Unix environment, output to files (never a pipe), locks between runs,
and the hex and JSON files that the box watcher reads and writes.

Nothing here reads wine's output through a pipe: wine's helper processes inherit the handles and
outlive the call. Output goes to files, stdin comes from /dev/null, and the full exit code of a
started program comes from the box watcher's result file (GetExitCodeProcess), never from wine.
"""
import fcntl
import json
import os
import subprocess
import tempfile

from .errors import HarnessError

WINE_ENV_KEEP = ("HOME", "USER", "LOGNAME", "PATH", "TMPDIR")


def wine_env(prefix, extra=None):
    """The Unix environment of every wine call: a clean one, so that nothing of the host (such as
    a JAVA_HOME) leaks into the Windows side, with no DISPLAY."""
    env = {k: os.environ[k] for k in WINE_ENV_KEEP if k in os.environ}
    env.update({"WINEPREFIX": prefix, "WINEDEBUG": "-all", "LANG": "C",
                "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d"})
    if extra:
        env.update(extra)
    return env


def run_logged(args, env, log_base, timeout=120):
    """Runs a command with its output in log_base.out/.err (never a pipe); returns its status.
    Raises HarnessError when it does not end within the timeout."""
    with open(log_base + ".out", "ab") as out, open(log_base + ".err", "ab") as err:
        proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise HarnessError("timed out after %ss: %s" % (timeout, " ".join(args)))


def wine_version():
    """wine --version, read through a file (never a pipe)."""
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", "--version"], stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.DEVNULL, timeout=60)
        out.seek(0)
        return out.read().decode("utf-8", "replace").strip()


class FileLock:
    """An exclusive lock on a file, held for the block (parallel ctest and hand runs)."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.file = open(self.path, "a")
        fcntl.flock(self.file, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        fcntl.flock(self.file, fcntl.LOCK_UN)
        self.file.close()


def to_wine_path(unix_path):
    """A host path as the Windows side sees it (through Z:)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def hexed(text):
    """A job file's field: the UTF-8 bytes of a str (or the bytes given) in hex."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    return text.hex()


def watcher_error(result_path, log_base, what="result"):
    """The "error" field of a result file the box watcher wrote (empty when it succeeded), or a
    text saying that it wrote none."""
    try:
        with open(result_path) as f:
            return json.load(f)["error"]
    except (OSError, ValueError):
        return "the box watcher wrote no %s (see %s.err)" % (what, log_base)
