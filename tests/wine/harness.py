"""Wine scenario harness: prefixes, executables with chosen resources, and the scenario runner.

A scenario file (tests/wine/scenarios/NAME.py) holds ROWS, a list of dicts, one per scenario
(see README.md for every key). `run.py FILE [-k PATTERN]` runs the rows of one file in a prefix
copy of its own and prints one line per row and "N passed, N failed".

Nothing here reads wine's output through a pipe: wine's helper processes inherit the handles and
outlive the call. Output goes to files, stdin comes from /dev/null, and the full exit code of a
started program comes from the box watcher's result file (GetExitCodeProcess), never from wine.
"""

import fcntl
import hashlib
import json
import os
import re
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))


class HarnessError(Exception):
    """A fault of the set-up (missing wine or build piece, a bad row): fails loudly."""


class Failure(Exception):
    """An expectation of a row that did not hold."""


# ------------------------------------------------------------------------------------------------
# Markers used in rows.

class _Marker:
    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return self.name


DOUBLE_JVM = _Marker("DOUBLE_JVM")        # the jvm.dll test double of the row's architecture
DOUBLE_SPLASH = _Marker("DOUBLE_SPLASH")  # the splashscreen.dll test double
FOLDER = _Marker("FOLDER")                # an empty folder (a path ending in a backslash is one too)
NO_VERSION = _Marker("NO_VERSION")        # version=NO_VERSION: the executable has no version resource
BOX_DEMO = _Marker("BOX_DEMO")            # program=BOX_DEMO: the box watcher's demo mode (one box)
ANY = _Marker("ANY")                      # a box caption or text that is not compared
REAL_LAUNCHER = "the real launcher (not its stand-in)"


class Copy:
    """A file of the host copied into the layout: files={r"D:\\x.jar": Copy("/path/x.jar")}."""

    def __init__(self, path):
        self.path = path


class Raw:
    """A registry value given as type and raw bytes, written through RegSetValueExA (the bytes are
    what an ANSI reader gets back, NUL or not). RawW writes the bytes through RegSetValueExW, so
    they are stored exactly (UTF-16 for string types)."""

    api = "A"

    def __init__(self, type, data):
        self.type = REG_TYPES.get(type, type) if isinstance(type, str) else type
        self.data = data


class RawW(Raw):
    api = "W"


REG_TYPES = {"REG_NONE": 0, "REG_SZ": 1, "REG_EXPAND_SZ": 2, "REG_BINARY": 3, "REG_DWORD": 4,
             "REG_MULTI_SZ": 7, "REG_QWORD": 11}


def D(path):
    """Spells a Windows path without doubling backslashes in rows: D("D:/Apps/Tool") gives
    "D:\\Apps\\Tool"."""
    return path.replace("/", "\\")


def jre_layout(root, vms=("client",), ext=True, double=DOUBLE_JVM):
    """Files of a runtime at root (a Windows path): bin, the jvm.dll double in bin\\VM for each VM
    named, and lib\\ext when ext is true. Merge the result into a row's files."""
    root = root.rstrip("\\")
    files = {root + "\\bin\\": FOLDER}
    for vm in vms:
        files[root + "\\bin\\" + vm + "\\jvm.dll"] = double
    if ext:
        files[root + "\\lib\\ext\\"] = FOLDER
    return files


# ------------------------------------------------------------------------------------------------
# Where the build lies.

class Build:
    """The paths of the build, from the environment that CTest passes (see CMakeLists.txt)."""

    def __init__(self, env=None):
        env = os.environ if env is None else env
        build_dir = env.get("QUORVEL_BUILD_DIR", "")

        def path(name, fallback):
            value = env.get(name) or (os.path.join(build_dir, fallback) if build_dir else "")
            if not value:
                raise HarnessError("%s is not set (run through ctest, or give --build)" % name)
            return value

        self.host_bin = path("QUORVEL_HOST_BIN", "bin")
        self.win_bin = {"x86": path("QUORVEL_WIN_X86_BIN", "windows-x86/bin"),
                        "x64": path("QUORVEL_WIN_X64_BIN", "windows-x64/bin")}
        self.bootstrap = path("QUORVEL_BOOTSTRAP_DIR", "bootstrap/classes")
        self.work = path("QUORVEL_WINE_WORK", "tests/wine/work")
        os.makedirs(self.work, exist_ok=True)
        for tool in ("wine", "wineserver", "wineboot"):
            if not shutil.which(tool):
                raise HarnessError("%s is not installed (scripts/install-deps.sh installs it)" % tool)

    def win_file(self, arch, name):
        """A file of a Windows sub-build; HarnessError when it has not been built."""
        candidate = os.path.join(self.win_bin[arch], name)
        if not os.path.isfile(candidate):
            raise HarnessError("missing build piece: %s (build the windows-%s sub-build)" % (candidate, arch))
        return candidate

    def double(self, arch, marker):
        """The test double of the marker for the architecture."""
        names = {DOUBLE_JVM: ["jvm.dll", "jvm_double/jvm.dll"],
                 DOUBLE_SPLASH: ["splashscreen.dll", "splash_double/splashscreen.dll"]}[marker]
        for name in names:
            candidate = os.path.join(self.win_bin[arch], name)
            if os.path.isfile(candidate):
                return candidate
        raise HarnessError("missing build piece: %s double (looked for %s in %s)"
                           % (marker, ", ".join(names), self.win_bin[arch]))


# ------------------------------------------------------------------------------------------------
# Wine processes and prefixes.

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


PREFIX_KINDS = {"win32": "win32", "win64": "win64"}


def base_prefix(build, kind):
    """Makes the base prefix of the kind (win32 or win64) once per build tree, under a lock, with
    the null graphics driver set before any GUI process runs in it. Returns its path."""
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


def wine_version():
    """wine --version, read through a file (never a pipe)."""
    import tempfile
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", "--version"], stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.DEVNULL, timeout=60)
        out.seek(0)
        return out.read().decode("utf-8", "replace").strip()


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
        """The host path of a Windows path in this prefix (C:, Z: and the mapped drives)."""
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


def to_wine_path(unix_path):
    """A host path as the Windows side sees it (through Z:)."""
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def _hex(text):
    if isinstance(text, str):
        text = text.encode("utf-8")
    return text.hex()


# ------------------------------------------------------------------------------------------------
# Executables with chosen resources: the launcher's code relinked with a resource script of the
# row's own (the launcher's default resources, minus removals, plus overrides).

RC_BLOCK_TYPES = {"VERSIONINFO", "STRINGTABLE", "DIALOG", "DIALOGEX", "MENU", "MENUEX", "ACCELERATORS"}
RC_DATA_TYPES = {"RCDATA", "10"}


def split_rc(text):
    """Cuts a resource script into statements: (name, type, lines). Preprocessor lines and
    comments come as (None, None, lines) and are kept as they are."""
    lines = text.splitlines()
    statements = []
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if not stripped or stripped.startswith("#") or stripped.startswith("//"):
            statements.append((None, None, [line]))
            i += 1
            continue
        words = stripped.split()
        name = words[0].strip('"').upper()
        rtype = words[1].upper() if len(words) > 1 else ""
        if name == "STRINGTABLE":
            rtype = "STRINGTABLE"
        body = [line]
        has_file = '"' in stripped[len(words[0]):] and "{" not in stripped
        j = i + 1
        nxt = lines[j].strip().upper() if j < len(lines) else ""
        if has_file and rtype not in RC_BLOCK_TYPES and not (nxt.startswith("BEGIN") or nxt.startswith("{")):
            statements.append((name, rtype, body))
            i += 1
            continue
        depth = stripped.count("{") - stripped.count("}") + (1 if re.search(r"\bBEGIN\b", stripped.upper()) else 0)
        opened = depth > 0
        while j < len(lines) and (depth > 0 or not opened):
            s = lines[j].strip()
            up = s.upper()
            body.append(lines[j])
            depth += s.count("{") - s.count("}")
            depth += len(re.findall(r"\bBEGIN\b", up)) - len(re.findall(r"\bEND\b", up))
            if depth > 0:
                opened = True
            j += 1
        statements.append((name, rtype, body))
        i = j
    return statements


def rc_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '""') + '"'


def version_block(version):
    parts = [int(p) for p in version.split(".")]
    parts += [0] * (4 - len(parts))
    numbers = ",".join(str(p) for p in parts[:4])
    dotted = ".".join(str(p) for p in parts[:4])
    return """1 VERSIONINFO
FILEVERSION %s
PRODUCTVERSION %s
FILEOS 0x40004
FILETYPE 1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "FileVersion", "%s"
      VALUE "ProductVersion", "%s"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
""" % (numbers, numbers, dotted, dotted)


def resource_bytes(value):
    """A row's resource value as bytes: bytes exactly; a str encoded as cp1252 with its NUL added
    (the launcher's text resources are NUL-terminated)."""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, str):
        return value.encode("cp1252") + b"\0"
    raise HarnessError("resource values are bytes or str, not %r" % type(value))


class Linker:
    """Links launchers with chosen resources, cached by content so that equal rows link once."""

    def __init__(self, build):
        self.build = build
        self.cache = os.path.join(build.work, "exe-cache")
        os.makedirs(os.path.join(self.cache, "blobs"), exist_ok=True)
        self.info = {}

    def relink_info(self, arch):
        if arch not in self.info:
            path = self.build.win_file(arch, "relink.json")
            with open(path) as f:
                info = json.load(f)
            if not os.path.isfile(info["library"]):
                raise HarnessError("missing build piece: %s" % info["library"])
            self.info[arch] = info
        return self.info[arch]

    def blob(self, data):
        digest = hashlib.sha256(data).hexdigest()
        path = os.path.join(self.cache, "blobs", digest + ".bin")
        if not os.path.exists(path):
            tmp = "%s.%d" % (path, os.getpid())
            with open(tmp, "wb") as f:
                f.write(data)
            os.replace(tmp, path)
        return path

    def script(self, arch, resources, version, defaults):
        """The resource script text of a row."""
        info = self.relink_info(arch)
        overrides = {name.upper(): value for name, value in (resources or {}).items()}
        out = []
        if defaults:
            with open(info["launcher_rc"], encoding="utf-8", errors="surrogateescape") as f:
                for name, rtype, lines in split_rc(f.read()):
                    if name is not None and rtype in RC_DATA_TYPES and name in overrides:
                        continue
                    if rtype == "VERSIONINFO" and version is not None:
                        continue
                    out.extend(lines)
        for name in sorted(overrides):
            value = overrides[name]
            if value is None:
                continue
            # Unquoted: windres joins a quoted name to the quoted file name on the line before.
            if not re.match(r"^[A-Z_][A-Z0-9_]*$", name):
                raise HarnessError("resource name %r: letters, digits and underscores only" % name)
            out.append("%s RCDATA %s" % (name, rc_string(self.blob(resource_bytes(value)))))
        if version is not None and version is not NO_VERSION:
            out.append(version_block(version))
        return "\n".join(out) + "\n"

    def launcher(self, arch, resources=None, version=None, defaults=True):
        """The path of a launcher of the architecture with the given resources (built or cached)."""
        info = self.relink_info(arch)
        text = self.script(arch, resources, version, defaults)
        h = hashlib.sha256()
        h.update(json.dumps(info, sort_keys=True).encode())
        with open(info["library"], "rb") as f:
            h.update(f.read())
        h.update(text.encode("utf-8", "surrogateescape"))
        for quoted in re.findall(r'"([^"]+)"', text):
            for folder in [""] + info["rc_include_dirs"]:
                candidate = os.path.join(folder, quoted) if folder else quoted
                if os.path.isfile(candidate):
                    with open(candidate, "rb") as f:
                        h.update(quoted.encode() + b"\0" + f.read())
                    break
        digest = h.hexdigest()[:32]
        exe = os.path.join(self.cache, "%s-%s.exe" % (arch, digest))
        if os.path.exists(exe):
            return exe
        work = "%s.%d.d" % (exe, os.getpid())
        os.makedirs(work, exist_ok=True)
        rc = os.path.join(work, "row.rc")
        with open(rc, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text)
        obj = os.path.join(work, "row.res.o")
        log = os.path.join(work, "link")
        windres = [info["windres"]] + info.get("rc_options", []) + ["-O", "coff", "-i", rc, "-o", obj]
        for folder in info["rc_include_dirs"]:
            windres += ["-I", folder]
        if run_logged(windres, dict(os.environ), log) != 0:
            raise HarnessError("windres failed for %s (see %s.err)" % (rc, log))
        tmp_exe = os.path.join(work, "row.exe")
        link = ([info["cxx"]] + info["link_options"] +
                [obj, "-Wl,--whole-archive", info["library"], "-Wl,--no-whole-archive"] +
                ["-l" + lib for lib in info["libraries"]] + ["-o", tmp_exe])
        if run_logged(link, dict(os.environ), log) != 0:
            raise HarnessError("link failed for %s (see %s.err)" % (rc, log))
        os.replace(tmp_exe, exe)
        shutil.rmtree(work, ignore_errors=True)
        return exe


# ------------------------------------------------------------------------------------------------
# Command lines, boxes and the double's log.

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


class Box:
    """One message box: caption and text as the raw ANSI bytes of the box."""

    def __init__(self, caption, text, t_ms=0):
        self.caption = caption
        self.text = text
        self.t_ms = t_ms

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
        self.boxes = [Box(bytes.fromhex(b["caption_hex"]), bytes.fromhex(b["text_hex"]), b.get("t_ms", 0))
                      for b in data.get("boxes", [])]


def read_events(path):
    """The double's log as a list of dicts (one JSON object a line). A line that is not JSON is a
    Failure (the double writes whole lines)."""
    if not os.path.exists(path):
        return []
    events = []
    with open(path, "rb") as f:
        for number, line in enumerate(f.read().split(b"\n"), 1):
            if not line.strip():
                continue
            try:
                events.append(json.loads(line.decode("utf-8", "surrogateescape")))
            except ValueError:
                raise Failure("double log line %d is not JSON: %r" % (number, line[:200]))
    return events


# The double's log vocabulary: the field naming an event's kind, the kind of a strict-mode
# violation, and the field holding the VM options. Kept in one place so that the helpers follow the
# double's README.
DOUBLE_KIND_FIELD = "event"
DOUBLE_VIOLATION = "violation"
DOUBLE_OPTIONS_FIELD = "options"
DOUBLE_CREATE_EVENT = "JNI_CreateJavaVM"


def is_violation(event):
    return event.get(DOUBLE_KIND_FIELD) == DOUBLE_VIOLATION


def matches(event, fields):
    """True when the event holds every field: a value is compared for equality, a callable is
    called with the event's value (absent fields never match)."""
    for key, want in fields.items():
        if key not in event:
            return False
        if callable(want):
            if not want(event[key]):
                return False
        elif event[key] != want:
            return False
    return True


def E(kind=None, **fields):
    """An event matcher: E("JNI_CreateJavaVM", result=0) matches events of that kind with those
    fields. Usable in has_event, no_event, in_order and Context.wait_for."""
    if kind is not None:
        fields[DOUBLE_KIND_FIELD] = kind
    return fields


def _as_matcher(m):
    return m if isinstance(m, dict) else E(m)


def has_event(kind=None, count=None, **fields):
    """Check: at least one event (or exactly count events) with these fields occurs."""
    want = E(kind, **fields)

    def check(events):
        found = [e for e in events if matches(e, want)]
        if count is None and not found:
            return "no event matching %r" % want
        if count is not None and len(found) != count:
            return "%d events matching %r, expected %d" % (len(found), want, count)
    check.__name__ = "has_event"
    return check


def no_event(kind=None, **fields):
    """Check: no event with these fields occurs."""
    want = E(kind, **fields)

    def check(events):
        found = [e for e in events if matches(e, want)]
        if found:
            return "unexpected event %r" % found[0]
    return check


def in_order(*matchers):
    """Check: events matching each matcher occur in this order (others may come between)."""
    wanted = [_as_matcher(m) for m in matchers]

    def check(events):
        position = 0
        for i, want in enumerate(wanted):
            while position < len(events) and not matches(events[position], want):
                position += 1
            if position == len(events):
                return "event %d of the order, %r, not found after the ones before it" % (i + 1, want)
            position += 1
    return check


def options_equal(options, kind=DOUBLE_CREATE_EVENT, field=DOUBLE_OPTIONS_FIELD):
    """Check: the VM options of the (first) VM creation event equal the list exactly."""
    def check(events):
        found = [e for e in events if e.get(DOUBLE_KIND_FIELD) == kind and field in e]
        if not found:
            return "no %s event with %s" % (kind, field)
        got = found[0][field]
        got = [o.get("optionString", o) if isinstance(o, dict) else o for o in got]
        if got != list(options):
            return "options differ:\n  got      %r\n  expected %r" % (got, list(options))
    return check


# ------------------------------------------------------------------------------------------------
# Running rows.

ROW_KEYS = {"name", "arch", "prefix", "files", "exe", "program", "resources", "default_resources",
            "version", "registry", "env", "lang", "unix_env", "cwd", "args", "cmdline", "double",
            "hold_ms", "timeout_ms", "exit", "boxes", "events", "check", "script", "skip", "needs"}

DEFAULT_EXE = "D:\\App\\App.exe"


def Scenario(**row):
    """One row, checked for unknown keys where it is written: Scenario(name="...", exit=7)."""
    unknown = set(row) - ROW_KEYS
    if unknown:
        raise HarnessError("unknown row keys: %s" % ", ".join(sorted(unknown)))
    return row
LOCALES = {"ja": "ja_JP.UTF-8"}


def japanese_locale(build):
    """Makes the ja_JP.UTF-8 locale inside the build tree once (localedef) and returns LOCPATH."""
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


class Start:
    """One started process under the box watcher; wait() gives its StartResult."""

    def __init__(self, ctx, index, proc, result_path, log_base, timeout_ms):
        self.ctx, self.index, self.proc = ctx, index, proc
        self.result_path, self.log_base = result_path, log_base
        self.timeout_ms = timeout_ms
        self.result = None

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=None):
        """Waits for the process and returns its StartResult; Failure when the watcher wrote none."""
        if self.result is not None:
            return self.result
        limit = timeout if timeout is not None else self.timeout_ms / 1000.0 + 30
        try:
            self.proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("start %d: the box watcher did not end within %ss" % (self.index, limit))
        if not os.path.exists(self.result_path):
            raise Failure("start %d: the box watcher wrote no result (see %s.err)" % (self.index, self.log_base))
        with open(self.result_path) as f:
            self.result = StartResult(json.load(f))
        if self.result.error:
            raise Failure("start %d: %s" % (self.index, self.result.error))
        return self.result


class Context:
    """What a row's script (and the runner for a plain row) uses: starts, the double's log, the
    release of a blocked double, files of the layout."""

    def __init__(self, runner, row, row_dir, exe_win):
        self.runner, self.row, self.dir = runner, row, row_dir
        self.prefix = runner.prefix(row)
        self.arch = row.get("arch", "x86")
        self.exe = exe_win
        self.double_log = os.path.join(row_dir, "double.log")
        self.double_script = os.path.join(row_dir, "double.txt")
        self.starts = []
        self.errors = []

    # Starting processes ---------------------------------------------------------------------
    def start(self, args=None, cmdline=None, env=None, cwd=None, hold_ms=None, exe=None,
              press=True, timeout_ms=None):
        """Starts the row's executable (or exe, a Windows path) under the box watcher and returns
        at once. env holds changes over the row's env (None unsets). Returns a Start."""
        row = self.row
        index = len(self.starts) + 1
        program = exe or self.exe
        if cmdline is None and args is None:
            args, cmdline = row.get("args"), row.get("cmdline")
        line = command_line(program, args, cmdline)
        changes = dict(row.get("env") or {})
        changes.update(env or {})
        changes["QUORVEL_DOUBLE_SCRIPT"] = to_wine_path(self.double_script)
        changes["QUORVEL_DOUBLE_LOG"] = to_wine_path(self.double_log)
        directory = cwd or row.get("cwd") or program.rsplit("\\", 1)[0] + "\\"
        timeout_ms = timeout_ms or row.get("timeout_ms", 30000)
        hold = row.get("hold_ms", 0) if hold_ms is None else hold_ms
        job = ["cmdline " + _hex(line), "cwd " + _hex(directory), "hold %d" % hold,
               "timeout %d" % timeout_ms, "press %d" % (1 if press else 0)]
        for name, value in changes.items():
            if value is None:
                job.append("env-unset " + _hex(name))
            else:
                job.append("env-set %s %s" % (_hex(name), _hex(value)))
        base = os.path.join(self.dir, "start%d" % index)
        with open(base + ".job", "w") as f:
            f.write("\n".join(job) + "\n")
        result = base + ".result.json"
        watcher = self.runner.build.win_file(self.arch, "boxwatch.exe")
        out, err = open(base + ".out", "wb"), open(base + ".err", "wb")
        proc = subprocess.Popen(["wine", watcher, to_wine_path(base + ".job"), to_wine_path(result)],
                                env=self.runner.unix_env(self.prefix, row), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err)
        out.close()
        err.close()
        start = Start(self, index, proc, result, base, timeout_ms)
        self.starts.append(start)
        return start

    def run(self, **kwargs):
        """Starts and waits: the StartResult of one start."""
        return self.start(**kwargs).wait()

    # The double ------------------------------------------------------------------------------
    def events(self):
        """The double's log so far, as a list of dicts (all starts of the row share it)."""
        return read_events(self.double_log)

    def wait_for(self, matcher, count=1, timeout=20.0):
        """Waits until count events match (an E(...) dict or a kind name); returns the events.
        Failure on timeout."""
        want = _as_matcher(matcher)
        end = time.time() + timeout
        while True:
            try:
                found = [e for e in self.events() if matches(e, want)]
            except Failure:
                found = []  # a line being written
            if len(found) >= count:
                return found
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
            try:
                with open(base + ".json") as f:
                    error = json.load(f)["error"]
            except (OSError, ValueError):
                error = "the box watcher wrote no result (see %s.err)" % base
            if not error:
                return
            if error != "no such event" or time.time() > end:
                raise Failure("set_event %s: %s" % (name, error))
            time.sleep(0.05)

    def host_path(self, win_path):
        """The host path of a Windows path of the layout (to write a release file, read a log)."""
        return self.prefix.unix_path(win_path)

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


class RowOutcome:
    def __init__(self, name, status, messages, row_dir):
        self.name, self.status, self.messages, self.dir = name, status, messages, row_dir


def encode_box_text(value, codepage):
    if value is ANY or isinstance(value, bytes):
        return value
    return value.encode(codepage)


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
        kind = row.get("prefix") or ("win64" if row.get("arch", "x86") == "x64" else "win32")
        if kind not in PREFIX_KINDS:
            raise HarnessError("unknown prefix kind %r" % kind)
        if kind not in self.prefixes:
            self.prefixes[kind] = Prefix(self.build, kind, os.path.join(self.dir, "prefix-" + kind))
        return self.prefixes[kind]

    def unix_env(self, prefix, row):
        extra = {}
        lang = row.get("lang")
        if lang:
            if lang not in LOCALES:
                raise HarnessError("unknown lang %r (known: %s)" % (lang, ", ".join(LOCALES)))
            if self.locpath is None:
                self.locpath = japanese_locale(self.build)
            extra.update({"LANG": LOCALES[lang], "LC_ALL": LOCALES[lang], "LOCPATH": self.locpath})
        extra.update(row.get("unix_env") or {})
        return prefix.env(extra)

    def close(self, keep):
        for prefix in self.prefixes.values():
            prefix.close()
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)
        self.lock.close()

    # One row ----------------------------------------------------------------------------------
    def run_row(self, row):
        name = row.get("name", "?")
        unknown = set(row) - ROW_KEYS
        row_dir = os.path.join(self.dir, re.sub(r"[^A-Za-z0-9_.-]+", "_", name))
        if unknown:
            return RowOutcome(name, "FAIL", ["unknown row keys: %s" % ", ".join(sorted(unknown))], row_dir)
        if row.get("skip"):
            return RowOutcome(name, "SKIP", [row["skip"]], row_dir)
        if row.get("needs") == REAL_LAUNCHER and launcher_is_stand_in():
            return RowOutcome(name, "SKIP", ["needs " + REAL_LAUNCHER], row_dir)
        os.makedirs(row_dir, exist_ok=True)
        messages = []
        ctx = None
        try:
            ctx = self.prepare(row, row_dir)
            script = row.get("script")
            if script:
                script(ctx)
                ctx.finish()
            else:
                result = ctx.run()
                messages += self.check_start(row, result)
            messages += ctx.errors
            messages += self.check_events(row, ctx)
            if row.get("check") and not messages:
                outcome = row["check"](ctx.starts[0].result if ctx.starts else None, ctx)
                if outcome:
                    messages.append(str(outcome))
        except Failure as failure:
            messages.append(str(failure))
        except HarnessError:
            raise
        except Exception as error:  # a fault in a row's own script or check
            import traceback
            messages.append("%s: %s\n%s" % (type(error).__name__, error, traceback.format_exc()))
        finally:
            if ctx is not None:
                left = [start for start in ctx.starts if start.running()]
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
        arch = row.get("arch", "x86")
        if arch not in ("x86", "x64"):
            raise HarnessError("unknown arch %r" % arch)
        prefix = self.prefix(row)
        files = dict(row.get("files") or {})
        exe = row.get("exe", DEFAULT_EXE)
        drives = {p[0].lower() for p in list(files) + [exe, row.get("cwd") or "C:"] if re.match(r"^[A-Za-z]:", p)}
        for letter in sorted(drives - {"c", "z"}):
            target = os.path.join(row_dir, "drive-" + letter)
            os.makedirs(target, exist_ok=True)
            prefix.map_drive(letter, target)
        for win_path, value in sorted(files.items()):
            self.place(prefix, arch, win_path, value)
        program = row.get("program")
        if program is None:
            source = self.linker.launcher(arch, row.get("resources"), row.get("version"),
                                          row.get("default_resources", True))
        elif program is BOX_DEMO:
            source = self.build.win_file(arch, "boxwatch.exe")
        else:
            source = program
        self.place(prefix, arch, exe, Copy(source))
        self.apply_registry(prefix, row, row_dir)
        double = row.get("double") or {}
        with open(os.path.join(row_dir, "double.txt"), "w", encoding="utf-8") as f:
            if isinstance(double, str):
                f.write(double if double.endswith("\n") or not double else double + "\n")
            else:
                for key, value in double.items():
                    f.write("%s=%s\n" % (key, value))
        return Context(self, row, row_dir, exe)

    def place(self, prefix, arch, win_path, value):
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

    def apply_registry(self, prefix, row, row_dir):
        """Deletes the keys that earlier rows wrote in this prefix, then writes this row's."""
        registry = row.get("registry") or {}
        arch = row.get("arch", "x86")
        default_view = "0" if prefix.kind == "win32" else ("32" if arch == "x86" else "64")
        written = self.registry_keys.setdefault(prefix.kind, set())
        job = ["delete %s %s" % (view, _hex(key)) for view, key in sorted(written)]
        written.clear()
        for key, values in registry.items():
            view = default_view
            m = re.match(r"^(32|64):(.*)$", key)
            if m:
                view, key = m.group(1), m.group(2)
            written.add((view, key))
            for value_name, value in values.items():
                if isinstance(value, Raw):
                    rtype, api, data = value.type, value.api, value.data
                elif isinstance(value, int):
                    rtype, api, data = 4, "W", value.to_bytes(4, "little")
                elif isinstance(value, str):
                    rtype, api, data = 1, "W", value.encode("utf-16-le") + b"\0\0"
                else:
                    raise HarnessError("registry value %r: str, int, Raw or RawW" % value_name)
                job.append("set %s %s %s %d %s %s" % (view, _hex(key), _hex(value_name) or "", rtype, api,
                                                      data.hex() or ""))
        if not job:
            return
        base = os.path.join(row_dir, "registry")
        with open(base + ".job", "w") as f:
            f.write("\n".join(job) + "\n")
        watcher = self.build.win_file(arch if prefix.kind == "win64" else "x86", "boxwatch.exe")
        run_logged(["wine", watcher, "--reg", to_wine_path(base + ".job"), to_wine_path(base + ".json")],
                   self.unix_env(prefix, {}), base)
        try:
            with open(base + ".json") as f:
                error = json.load(f)["error"]
        except (OSError, ValueError):
            error = "the box watcher wrote no registry result (see %s.err)" % base
        if error:
            raise Failure("registry: " + error)

    # Checks -----------------------------------------------------------------------------------
    def check_start(self, row, result):
        messages = []
        if result.timed_out:
            messages.append("timed out after %s ms (the watcher ended it)" % row.get("timeout_ms", 30000))
        want_exit = row.get("exit", 0)
        if want_exit is not None and result.exit_code != want_exit:
            messages.append("exit code %s (0x%08x), expected %s" % (result.exit_code, result.exit_code or 0, want_exit))
        want_boxes = row.get("boxes", [])
        if want_boxes is not None:
            messages += compare_boxes(want_boxes, result.boxes, "cp932" if row.get("lang") == "ja" else "cp1252")
        return messages

    def check_events(self, row, ctx):
        messages = []
        events = ctx.events()
        for event in events:
            if is_violation(event):
                messages.append("strict-mode violation logged by the double: %r" % event)
        for check in row.get("events") or []:
            outcome = check(events)
            if outcome:
                messages.append(str(outcome))
        return messages


def compare_boxes(want, got, codepage):
    """Messages for every difference between the expected boxes, (caption, text) pairs with str in
    the row's code page or exact bytes or ANY, and the recorded ones, in order."""
    messages = []
    want = [tuple(encode_box_text(v, codepage) for v in pair) for pair in want]
    if len(want) != len(got):
        messages.append("%d boxes, expected %d: %r" % (len(got), len(want), got))
        return messages
    for i, ((caption, text), box) in enumerate(zip(want, got), 1):
        if caption is not ANY and caption != box.caption:
            messages.append("box %d caption %r, expected %r" % (i, box.caption, caption))
        if text is not ANY and text != box.text:
            messages.append("box %d text %r, expected %r" % (i, box.text, text))
    return messages


def launcher_is_stand_in():
    """True while the launcher core is still its stand-in (core_stubs.cpp in the source tree)."""
    return os.path.exists(os.path.join(SOURCE_ROOT, "launcher", "core_stubs.cpp"))


def load_rows(path):
    """The ROWS of a scenario file (the file may import harness)."""
    import importlib.util
    import sys
    if HERE not in sys.path:
        sys.path.insert(0, HERE)
    spec = importlib.util.spec_from_file_location("scenario_" + os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    rows = getattr(module, "ROWS", None)
    if not isinstance(rows, list):
        raise HarnessError("%s defines no ROWS list" % path)
    names = [r.get("name") for r in rows]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates or None in names:
        raise HarnessError("%s: every row needs a unique name (%s)" % (path, ", ".join(map(str, duplicates))))
    return rows
