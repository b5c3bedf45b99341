"""Starts under the box watcher: the command line quoted for the system splitter, the job file
the watcher reads, and what it wrote back (exit code, boxes)."""
import json
import os
import re
import subprocess

from .errors import Failure
from .wine import hexed, to_wine_path

def quote_argument(arg):
    """Quotes one argument so that CommandLineToArgvW gives it back unchanged."""
    if arg and not re.search(r'[ \t\n\v"]', arg):
        return arg
    out = '"'
    backslashes = 0
    for ch in arg:
        if ch == "\\":
            backslashes += 1
        elif ch == '"':
            out += "\\" * (2 * backslashes + 1) + '"'
            backslashes = 0
        else:
            out += "\\" * backslashes + ch
            backslashes = 0
    return out + "\\" * (2 * backslashes) + '"'


def command_line(program, args=None, tail=None):
    """The full command line: the quoted program path, then the arguments (quoted one by one) or
    the raw tail text as given."""
    line = '"%s"' % program
    if tail is not None:
        return line + " " + tail if tail else line
    for arg in args or []:
        line += " " + quote_argument(arg)
    return line


BUTTONS = {"ok": 1, "yes": 6, "no": 7}  # what a start's boxes are answered with: the button's ID


class Box:
    """One message box: caption and text as the user reads them (str, from the box's UTF-16) and
    as an ANSI program reads them (caption_ansi, text_ansi: bytes of the code page), t_ms (when
    it was seen, from the start), rect (left, top, right, bottom on the screen) and buttons
    ([(ID, label)])."""

    def __init__(self, data):
        self.caption = bytes.fromhex(data["caption_w"]).decode("utf-16-le", "surrogatepass")
        self.text = bytes.fromhex(data["text_w"]).decode("utf-16-le", "surrogatepass")
        self.caption_ansi = bytes.fromhex(data["caption_hex"])
        self.text_ansi = bytes.fromhex(data["text_hex"])
        self.t_ms = data.get("t_ms", 0)
        self.rect = tuple(data.get("rect", (0, 0, 0, 0)))
        self.buttons = [(button, bytes.fromhex(label).decode("utf-16-le", "surrogatepass"))
                        for button, label in data.get("buttons", [])]

    @property
    def height(self):
        return self.rect[3] - self.rect[1]

    def __repr__(self):
        return "Box(caption=%r, text=%r)" % (self.caption, self.text)


class StartResult:
    """What one start gave: exit_code (full 32 bits), boxes, timed_out, and the watcher's error."""

    def __init__(self, data):
        self.data = data
        self.exit_code = data.get("exit_code")
        self.timed_out = data.get("timed_out", False)
        self.started = data.get("started", False)
        self.error = data.get("error", "")
        self.acp = data.get("acp")  # the watcher's ANSI code page (the started process has the same)
        self.screen = tuple(data.get("screen", (0, 0)))  # the screen's width and height in pixels
        self.boxes = [Box(b) for b in data.get("boxes", [])]



# What wine prints when it could not create the box watcher's process at all (seen once in a
# while for the first 64-bit program of a fresh prefix copy on a loaded machine): nothing of the
# row ran, so the start is made again, once.
WINE_COULD_NOT_START = b"ShellExecuteEx failed"


class Start:
    """One started process under the box watcher; wait() gives its StartResult."""

    def __init__(self, index, launch, result_path, log_base, timeout_ms):
        self.index, self.launch = index, launch
        self.result_path, self.log_base = result_path, log_base
        self.timeout_ms = timeout_ms
        self.result = None
        self.relaunched = False
        self.proc = launch()

    def watcher_never_started(self):
        """True when wine ended without a result because it could not start the box watcher."""
        if os.path.exists(self.result_path):
            return False
        for suffix in (".out", ".err"):
            try:
                with open(self.log_base + suffix, "rb") as f:
                    if WINE_COULD_NOT_START in f.read():
                        return True
            except OSError:
                pass
        return False

    def relaunch_if_never_started(self):
        """Starts the box watcher again, once, when wine could not start it; True when it did."""
        if self.relaunched or not self.watcher_never_started():
            return False
        self.relaunched = True
        for suffix in (".out", ".err"):
            os.replace(self.log_base + suffix, self.log_base + ".unstarted" + suffix)
        self.proc = self.launch()
        return True

    def running(self):
        """True while the box watcher runs (made again first when wine could not start it)."""
        if self.proc.poll() is None:
            return True
        return self.relaunch_if_never_started()

    def wait(self, timeout=None):
        """Waits for the process and returns its StartResult; Failure when the watcher wrote none."""
        if self.result is not None:
            return self.result
        limit = timeout if timeout is not None else self.timeout_ms / 1000.0 + 30
        for _ in range(2):
            try:
                self.proc.wait(timeout=limit)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                raise Failure("start %d: the box watcher did not end within %ss" % (self.index, limit))
            if not self.relaunch_if_never_started():
                break
        if not os.path.exists(self.result_path):
            raise Failure("start %d: the box watcher wrote no result (see %s.err)" % (self.index, self.log_base))
        with open(self.result_path) as f:
            self.result = StartResult(json.load(f))
        if self.result.error:
            raise Failure("start %d: %s" % (self.index, self.result.error))
        return self.result



def begin(index, watcher, unix_env, row_dir, line, directory, hold_ms, timeout_ms, press, changes):
    """Writes the job file of one start (command line, current directory, the box timing, the
    button pressed on every box: True for OK, a name of BUTTONS, False for none; the environment
    changes, None unsetting) into row_dir and starts the box watcher on it without waiting;
    returns the Start."""
    answer = BUTTONS["ok" if press is True else press] if press else BUTTONS["ok"]
    job = ["cmdline " + hexed(line), "cwd " + hexed(directory), "hold %d" % hold_ms,
           "timeout %d" % timeout_ms, "press %d" % (1 if press else 0), "answer %d" % answer]
    for name, value in changes.items():
        if value is None:
            job.append("env-unset " + hexed(name))
        else:
            job.append("env-set %s %s" % (hexed(name), hexed(value)))
    base = os.path.join(row_dir, "start%d" % index)
    with open(base + ".job", "w") as f:
        f.write("\n".join(job) + "\n")
    result = base + ".result.json"

    def launch():
        with open(base + ".out", "wb") as out, open(base + ".err", "wb") as err:
            return subprocess.Popen(["wine", watcher, to_wine_path(base + ".job"), to_wine_path(result)],
                                    env=unix_env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
    return Start(index, launch, result, base, timeout_ms)
