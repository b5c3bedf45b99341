"""Launchers with chosen resources: the launcher's code relinked with a resource script of the
row's own (the launcher's default resources, minus removals, plus overrides), cached by content
so that equal rows link once.

The default resources are those of the built launcher, as the build lists them with their bytes
(list_resources.py, run by tests/wine/CMakeLists.txt); each goes into the row's script as a raw
resource of its type, name and language."""
import hashlib
import json
import os
import re
import shutil

from .errors import HarnessError
from .values import NO_VERSION
from .wine import run_logged

RT_RCDATA = 10
RT_VERSION = 16
RC_NAME = re.compile(r"^[A-Z_][A-Z0-9_]*$")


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
        self.listed = {}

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

    def defaults(self, arch):
        """The built launcher's resources as the build listed them; HarnessError when the list
        or a file of it is missing."""
        if arch not in self.listed:
            path = self.build.launcher_resources(arch)
            with open(path) as f:
                listed = json.load(f)["resources"]
            for res in listed:
                if not os.path.isfile(res["file"]):
                    raise HarnessError("missing build piece: %s (listed in %s)" % (res["file"], path))
            self.listed[arch] = listed
        return self.listed[arch]

    def script(self, arch, resources, version, defaults):
        """The resource script text of a row: the launcher's resources (when defaults is true)
        less the RCDATA the row overrides or removes and less the version resource when the row
        gives its own, then the row's RCDATA and version."""
        overrides = {name.upper(): value for name, value in (resources or {}).items()}
        out = []
        if defaults:
            for res in self.defaults(arch):
                rtype, name = res["type"], res["name"]
                if rtype == RT_RCDATA and str(name).upper() in overrides:
                    continue
                if rtype == RT_VERSION and version is not None:
                    continue
                if not isinstance(rtype, int) or not (isinstance(name, int) or RC_NAME.match(name)):
                    raise HarnessError("launcher resource %r of type %r cannot be written in a script" % (name, rtype))
                out.append("LANGUAGE %d, %d" % (res["lang"] & 0x3FF, res["lang"] >> 10))
                out.append("%s %d %s" % (name, rtype, rc_string(res["file"])))
            out.append("LANGUAGE 0, 0")  # the row's own resources: neutral, as the launcher's are
        for name in sorted(overrides):
            value = overrides[name]
            if value is None:
                continue
            # Unquoted: windres joins a quoted name to the quoted file name on the line before.
            if not RC_NAME.match(name):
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

