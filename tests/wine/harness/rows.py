"""Rows: every key a row may hold with its default, the one builder that makes rows (presets
layered under the row's own keys), and the loading of a scenario file's ROWS.

A row is checked once, where Scenario makes it; the runner reads every key from it directly.
"""
import importlib.util
import os
import re

from .errors import HarnessError
from .prefixes import LOCALES, PREFIX_KINDS
from .starts import BUTTONS

DEFAULT_EXE = "D:\\App\\App.exe"
ARCHS = ("x86", "x64")

# Every key of a row and its default (tests/wine/README.md says what each means). "prefix"
# defaults to the prefix of the row's arch.
DEFAULTS = {
    "name": None, "arch": "x86", "prefix": None, "files": {}, "exe": DEFAULT_EXE, "program": None,
    "resources": {}, "default_resources": True, "version": None, "registry": {}, "env": {},
    "lang": None, "unix_env": {}, "cwd": None, "args": None, "cmdline": None, "double": {},
    "hold_ms": 0, "press": True, "timeout_ms": 30000, "exit": 0, "boxes": [], "events": [], "check": None,
    "script": None,
}
# Keys whose dicts a later layer adds to instead of replacing (a None value in them keeps its own
# meaning: a removed resource, an unset variable, a folder).
MERGED_KEYS = ("files", "resources", "env", "double", "registry", "unix_env")
# Keys where None stands for the empty value.
EMPTY_WHEN_NONE = ("files", "resources", "registry", "env", "unix_env", "double", "events")


class Row(dict):
    """One scenario row as Scenario made it: every key present, checked."""


def layered(*layers):
    """The keys of the layers, each over the ones before it; the dicts of MERGED_KEYS merged."""
    keys = {}
    for layer in layers:
        for key, value in layer.items():
            if key in MERGED_KEYS and isinstance(keys.get(key), dict) and isinstance(value, dict):
                keys[key] = {**keys[key], **value}
            else:
                keys[key] = value
    return keys


def Scenario(name, *presets, **keys):
    """One row named name: the defaults, then each preset (a dict of row keys, such as a file's
    common layout), then the keys given, later ones over earlier ones (dicts of MERGED_KEYS
    merged). Raises HarnessError for an unknown key or value, where the row is written."""
    given = layered(*presets, keys)
    unknown = set(given) - set(DEFAULTS) - {"name"}
    if unknown:
        raise HarnessError("row %r: unknown row keys: %s" % (name, ", ".join(sorted(unknown))))
    row = Row(DEFAULTS)
    row.update(given)
    row["name"] = name
    for key in EMPTY_WHEN_NONE:
        if row[key] is None:
            row[key] = type(DEFAULTS[key])()
    if not isinstance(name, str) or not name:
        raise HarnessError("a row needs a name, not %r" % (name,))
    if row["arch"] not in ARCHS:
        raise HarnessError("row %r: unknown arch %r" % (name, row["arch"]))
    if row["prefix"] is None:
        row["prefix"] = "win64" if row["arch"] == "x64" else "win32"
    if row["prefix"] not in PREFIX_KINDS:
        raise HarnessError("row %r: unknown prefix kind %r" % (name, row["prefix"]))
    if row["press"] not in (True, False) and row["press"] not in BUTTONS:
        raise HarnessError("row %r: unknown press %r (True, False or one of %s)" % (name, row["press"], ", ".join(BUTTONS)))
    if row["lang"] is not None and row["lang"] not in LOCALES:
        raise HarnessError("row %r: unknown lang %r (known: %s)" % (name, row["lang"], ", ".join(LOCALES)))
    return row


def preset(*presets):
    """A row builder of a file's own layout: preset(LAYOUT)("name", exit=7) is
    Scenario("name", LAYOUT, exit=7)."""
    def make(name, *more, **keys):
        return Scenario(name, *presets, *more, **keys)
    return make


def load_rows(path):
    """The ROWS of a scenario file (the file may import harness). HarnessError when the file has
    no ROWS list, an entry was not made by Scenario, two rows share a name, or the file changes
    sys.path: its helpers are found on PYTHONPATH (harness, scenarios.NAME, bridge_server), and a
    helper found through a folder of its own as well is a second module with a state of its own."""
    with open(path, encoding="utf-8") as f:
        if re.search(r"\bsys\.path\.(insert|append)\b", f.read()):
            raise HarnessError("%s changes sys.path: import its helpers as harness, scenarios.NAME or "
                               "bridge_server (CTest puts their folders on PYTHONPATH)" % path)
    stem = os.path.splitext(os.path.basename(path))[0]
    spec = importlib.util.spec_from_file_location("scenario_" + stem, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    rows = getattr(module, "ROWS", None)
    if not isinstance(rows, list):
        raise HarnessError("%s defines no ROWS list" % path)
    loose = [r for r in rows if not isinstance(r, Row)]
    if loose:
        raise HarnessError("%s: every row is made by Scenario (%r is not)" % (path, loose[0]))
    names = [r["name"] for r in rows]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        raise HarnessError("%s: every row needs a unique name (%s)" % (path, ", ".join(map(str, duplicates))))
    return rows
