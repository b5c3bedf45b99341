"""The values a row is written with: markers, files to copy, raw registry values, Windows paths
and the layout of a runtime folder."""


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


class Copy:
    """A file of the host copied into the layout: files={r"D:\\x.jar": Copy("/path/x.jar")}."""

    def __init__(self, path):
        self.path = path


REG_TYPES = {"REG_NONE": 0, "REG_SZ": 1, "REG_EXPAND_SZ": 2, "REG_BINARY": 3, "REG_DWORD": 4,
             "REG_MULTI_SZ": 7, "REG_QWORD": 11}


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
