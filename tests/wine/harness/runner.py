"""Running the rows of one scenario file: each prefix kind copied once for the file, each row laid
out (drives, files, executable, registry, the double's script), started or scripted, and checked
(exit code, boxes, the double's events)."""
import fcntl
import os
import re
import shutil
import traceback

from .context import Context
from .errors import Failure, HarnessError
from .events import DOUBLE_CHECKSUMS_KEY, NoLog, is_violation, wants_checksums
from .prefixes import LOCALES, Prefix, japanese_locale
from .registry import apply_registry
from .relink import Linker
from .values import ANY, BOX_DEMO, DOUBLE_JVM, DOUBLE_SPLASH, FOLDER, Copy


class RowOutcome:
    def __init__(self, name, status, messages, row_dir):
        self.name, self.status, self.messages, self.dir = name, status, messages, row_dir


def compare_boxes(want, got):
    """Messages for every difference between the expected boxes, (caption, text) pairs, and the
    recorded ones, in order. A str is compared with what the user reads (the box's UTF-16 text),
    bytes with what an ANSI program reads from the box, ANY with anything."""
    messages = []
    if len(want) != len(got):
        messages.append("%d boxes, expected %d: %r" % (len(got), len(want), got))
        return messages
    for i, ((caption, text), box) in enumerate(zip(want, got), 1):
        for what, wanted, shown, ansi in (("caption", caption, box.caption, box.caption_ansi),
                                          ("text", text, box.text, box.text_ansi)):
            if wanted is ANY:
                continue
            value = ansi if isinstance(wanted, bytes) else shown
            if value != wanted:
                messages.append("box %d %s %r, expected %r" % (i, what, value, wanted))
    return messages


class Runner:
    """Runs the rows of one scenario file, each prefix kind made (copied) once for the file."""

    def __init__(self, build, file_name):
        self.build = build
        self.linker = Linker(build)
        stem = os.path.splitext(os.path.basename(file_name))[0]
        self.dir = os.path.join(build.work, "runs", stem)
        os.makedirs(os.path.dirname(self.dir), exist_ok=True)
        # Held for the whole run: a second run of the same file would remove this one's folder.
        self.lock = open(self.dir + ".lock", "a")
        try:
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            raise HarnessError("another run of %s is in progress (%s.lock)" % (stem, self.dir))
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.prefixes = {}
        self.registry_keys = {}  # prefix kind -> set of (view, key) written by earlier rows
        self.locpath = None
        self.keep_passed = False

    def prefix(self, row):
        kind = row["prefix"]
        if kind not in self.prefixes:
            self.prefixes[kind] = Prefix(self.build, kind, os.path.join(self.dir, "prefix-" + kind))
        return self.prefixes[kind]

    def unix_env(self, prefix, row=None):
        """The Unix environment of the row's wine processes (its locale, its unix_env); of any
        process in the prefix when row is None."""
        extra = {}
        lang = row["lang"] if row else None
        if lang:
            if self.locpath is None:
                self.locpath = japanese_locale(self.build)
            extra.update(LOCALES[lang])
            extra["LOCPATH"] = self.locpath
        if row:
            extra.update(row["unix_env"])
        return prefix.env(extra)

    def close(self, keep):
        for prefix in self.prefixes.values():
            prefix.close()
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)
        self.lock.close()

    # One row ----------------------------------------------------------------------------------
    def run_row(self, row):
        """Runs one row; its RowOutcome (PASS, or FAIL with the reasons).
        HarnessError goes through: the set-up is broken, not the row."""
        name = row["name"]
        row_dir = os.path.join(self.dir, re.sub(r"[^A-Za-z0-9_.-]+", "_", name))
        os.makedirs(row_dir, exist_ok=True)
        messages = []
        ctx = None
        try:
            ctx = self.prepare(row, row_dir)
            if row["script"]:
                row["script"](ctx)
                ctx.finish()
            else:
                result = ctx.run()
                messages += self.check_start(row, result)
            messages += ctx.errors
            messages += self.check_events(row, ctx)
            if row["check"] and not messages:
                outcome = row["check"](ctx.starts[0].result if ctx.starts else None, ctx)
                if outcome:
                    messages.append(str(outcome))
        except Failure as failure:
            messages.append(str(failure))
        except HarnessError:
            raise
        except Exception as error:  # a fault in a row's own script or check
            messages.append("%s: %s\n%s" % (type(error).__name__, error, traceback.format_exc()))
        finally:
            if ctx is not None:
                left = [start for start in ctx.starts if start.proc.poll() is None]
                if left:
                    messages.append("%d start(s) still running when the row ended: their prefix was "
                                    "restarted" % len(left))
                    ctx.prefix.restart()
                    for start in left:
                        start.proc.wait()
            for prefix in self.prefixes.values():
                prefix.unmap_drives()
        if messages:
            return RowOutcome(name, "FAIL", messages, row_dir)
        if not self.keep_passed:
            shutil.rmtree(row_dir, ignore_errors=True)
        return RowOutcome(name, "PASS", [], row_dir)

    def prepare(self, row, row_dir):
        """Lays out the row's drives and files, its executable, registry and double script."""
        arch = row["arch"]
        prefix = self.prefix(row)
        files = row["files"]
        exe = row["exe"]
        drives = {p[0].lower() for p in list(files) + [exe, row["cwd"] or "C:"] if re.match(r"^[A-Za-z]:", p)}
        for letter in sorted(drives - {"c", "z"}):
            target = os.path.join(row_dir, "drive-" + letter)
            os.makedirs(target, exist_ok=True)
            prefix.map_drive(letter, target)
        for win_path, value in sorted(files.items()):
            self.place(prefix, arch, win_path, value)
        program = row["program"]
        if program is None:
            source = self.linker.launcher(arch, row["resources"], row["version"], row["default_resources"])
        elif program is BOX_DEMO:
            source = self.build.win_file(arch, "boxwatch.exe")
        else:
            source = program
        self.place(prefix, arch, exe, Copy(source))
        apply_registry(self.build, prefix, row, row_dir, self.registry_keys.setdefault(prefix.kind, set()),
                       self.unix_env(prefix))
        double = row["double"]
        with open(os.path.join(row_dir, "double.txt"), "w", encoding="utf-8") as f:
            if isinstance(double, str):
                f.write(double if double.endswith("\n") or not double else double + "\n")
            else:
                for key, value in double.items():
                    f.write("%s=%s\n" % (key, value))
            if wants_checksums(row["events"]):
                f.write("%s=1\n" % DOUBLE_CHECKSUMS_KEY)
        return Context(self, row, row_dir, exe)

    def place(self, prefix, arch, win_path, value):
        """Puts one file of a layout at win_path: a folder, a double, a copy, bytes, or a str
        written as cp1252. HarnessError for any other value or a missing file to copy."""
        path = prefix.unix_path(win_path)
        if value is FOLDER or value is None or win_path.endswith("\\"):
            os.makedirs(path, exist_ok=True)
            return
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            os.unlink(path)  # C: files of the prefix copy are hard links into the base prefix
        if value is DOUBLE_JVM or value is DOUBLE_SPLASH:
            value = Copy(self.build.double(arch, value))
        if isinstance(value, Copy):
            if not os.path.isfile(value.path):
                raise HarnessError("missing file to copy: %s" % value.path)
            shutil.copyfile(value.path, path)
        elif isinstance(value, (bytes, bytearray)):
            with open(path, "wb") as f:
                f.write(value)
        elif isinstance(value, str):
            with open(path, "wb") as f:
                f.write(value.encode("cp1252"))
        else:
            raise HarnessError("files[%r]: unknown content %r" % (win_path, value))

    # Checks -----------------------------------------------------------------------------------
    def check_start(self, row, result):
        messages = []
        if result.timed_out:
            messages.append("timed out after %s ms (the watcher ended it)" % row["timeout_ms"])
        want_exit = row["exit"]
        if want_exit is not None and result.exit_code != want_exit:
            messages.append("exit code %s (0x%08x), expected %s" % (result.exit_code, result.exit_code or 0, want_exit))
        if row["boxes"] is not None:
            messages += compare_boxes(row["boxes"], result.boxes)
        return messages

    def check_events(self, row, ctx):
        """The row's checks over the double's log, and any strict-mode violation in it. A row
        whose double wrote no log passes only checks made for that (no_double); any other check
        fails, since no event can be judged."""
        messages = []
        try:
            events = ctx.events()
        except NoLog as missing:
            events, no_log = None, str(missing)
        for event in events or ():
            if is_violation(event):
                messages.append("strict-mode violation logged by the double: %r" % event)
        for check in row["events"]:
            if events is None and not getattr(check, "without_log", False):
                messages.append(no_log)
                break
        else:
            for check in row["events"]:
                outcome = check(events)
                if outcome:
                    messages.append(str(outcome))
        return messages
