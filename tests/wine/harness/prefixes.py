"""Wine prefixes: the base prefixes made once per build tree, the cheap copy each scenario file
works in (with its own wineserver and mapped drives), and the Japanese locale of the ja rows."""
import os
import re
import shutil
import subprocess

from .errors import Failure, HarnessError
from .wine import FileLock, run_logged, wine_env, wine_version

PREFIX_KINDS = ("win32", "win64")
# A row's lang: the Unix locale variables its wine processes run under. "ja": a Japanese system
# (ANSI code page 932); "ja-user": Japanese regional settings with English for programs that are
# not Unicode (the user locale Japanese, the ANSI code page 1252). C.UTF-8 is in every glibc;
# a LANG naming a locale that is not installed would make wine fall back to English throughout.
LOCALES = {"ja": {"LANG": "ja_JP.UTF-8", "LC_ALL": "ja_JP.UTF-8"},
           "ja-user": {"LANG": "C.UTF-8", "LC_MESSAGES": "ja_JP.UTF-8"}}


def base_prefix(build, kind):
    """Makes the base prefix of the kind (win32 or win64) once per build tree, under a lock, with
    the null graphics driver set before any GUI process runs in it. Returns its path; raises
    HarnessError when wineboot makes no prefix."""
    root = os.path.join(build.work, "prefix")
    os.makedirs(root, exist_ok=True)
    path = os.path.join(root, kind)
    stamp = os.path.join(path, ".quorvel-ready")
    version = wine_version()
    with FileLock(os.path.join(root, kind + ".lock")):
        # A prefix of another wine version would be updated by wine in every copy, writing through
        # the hard links into the base: remake it instead.
        if os.path.exists(stamp):
            with open(stamp) as f:
                if f.read().strip() == version:
                    return path
        shutil.rmtree(path, ignore_errors=True)
        log = os.path.join(root, kind + "-boot")
        env = wine_env(path, {"WINEARCH": kind})
        if run_logged(["wineboot", "-i"], env, log, timeout=600) != 0:
            raise HarnessError("wineboot failed for %s (see %s.err)" % (path, log))
        run_logged(["wineserver", "-k"], env, log)
        run_logged(["wineserver", "-w"], env, log)
        run_logged(["wine", "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics",
                    "/d", "null", "/f"], env, log)
        run_logged(["wineserver", "-w"], env, log)
        if not os.path.isfile(os.path.join(path, "user.reg")):
            raise HarnessError("wineboot made no prefix at %s (see %s.err)" % (path, log))
        with open(stamp, "w") as f:
            f.write(version + "\n")
    return path


def japanese_locale(build):
    """Makes the ja_JP.UTF-8 locale inside the build tree once (localedef) and returns LOCPATH;
    HarnessError when localedef makes none."""
    root = os.path.join(build.work, "locale")
    os.makedirs(root, exist_ok=True)
    target = os.path.join(root, "ja_JP.UTF-8")
    with FileLock(os.path.join(root, ".lock")):
        if not os.path.isfile(os.path.join(target, "LC_CTYPE")):
            log = os.path.join(root, "localedef")
            run_logged(["localedef", "-i", "ja_JP", "-f", "UTF-8", target], dict(os.environ), log, timeout=300)
            if not os.path.isfile(os.path.join(target, "LC_CTYPE")):
                raise HarnessError("localedef made no ja_JP.UTF-8 locale (see %s.err)" % log)
    return root


class Prefix:
    """A cheap copy of a base prefix (hard links, real copies of the registry files) with its own
    wineserver kept warm until close()."""

    def __init__(self, build, kind, path):
        self.kind = kind
        self.path = path
        base = base_prefix(build, kind)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["cp", "-al", base, path], check=True, stdin=subprocess.DEVNULL)
        for name in os.listdir(path):
            if name.endswith(".reg"):
                target = os.path.join(path, name)
                os.unlink(target)
                shutil.copy2(os.path.join(base, name), target)
        os.unlink(os.path.join(path, ".quorvel-ready"))
        self.log = path + "-wine"
        self.drives = {}
        run_logged(["wineserver", "-p"], self.env(), self.log)

    def env(self, extra=None):
        return wine_env(self.path, extra)

    def map_drive(self, letter, target):
        """Maps a drive letter (not C or Z) to a host folder through dosdevices."""
        letter = letter.lower()
        if letter in ("c", "z"):
            raise HarnessError("drive %s: is the prefix's own" % letter.upper())
        link = os.path.join(self.path, "dosdevices", letter + ":")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(target, link)
        self.drives[letter] = target

    def unmap_drives(self):
        for letter in list(self.drives):
            link = os.path.join(self.path, "dosdevices", letter + ":")
            if os.path.lexists(link):
                os.unlink(link)
            del self.drives[letter]

    def unix_path(self, win_path):
        """The host path of a Windows path in this prefix (C:, Z: and the mapped drives); Failure
        for a drive the row did not map."""
        m = re.match(r"^([A-Za-z]):\\?(.*)$", win_path)
        if not m:
            raise HarnessError("not an absolute Windows path: %r" % win_path)
        letter, rest = m.group(1).lower(), m.group(2)
        parts = [p for p in rest.split("\\") if p]
        if letter == "c":
            top = os.path.join(self.path, "drive_c")
        elif letter == "z":
            top = "/"
        elif letter in self.drives:
            top = self.drives[letter]
        else:
            raise Failure("drive %s: is not mapped in this row (no file of the row lies on it)" % letter.upper())
        return os.path.join(top, *parts)

    def close(self):
        run_logged(["wineserver", "-k"], self.env(), self.log)

    def restart(self):
        """Ends every process of the prefix and starts its wineserver again (after a row that
        left processes behind, so that they cannot hold named objects for the next row)."""
        run_logged(["wineserver", "-k"], self.env(), self.log)
        run_logged(["wineserver", "-w"], self.env(), self.log)
        run_logged(["wineserver", "-p"], self.env(), self.log)
