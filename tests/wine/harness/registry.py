"""A row's registry values, written through the box watcher's --reg mode; the keys a row wrote
are deleted before the next row of the same prefix."""
import os
import re

from .errors import Failure, HarnessError
from .values import Raw
from .wine import hexed, run_logged, to_wine_path, watcher_error


def registry_job(registry, default_view, written):
    """The --reg job lines: delete every (view, key) in written (then emptied), set the row's
    values; written then holds the row's keys. A key prefix "32:" or "64:" picks the view."""
    job = ["delete %s %s" % (view, hexed(key)) for view, key in sorted(written)]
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
            job.append("set %s %s %s %d %s %s" % (view, hexed(key), hexed(value_name) or "", rtype, api,
                                                  data.hex() or ""))
    return job


def apply_registry(build, prefix, row, row_dir, written, unix_env):
    """Deletes the keys that earlier rows wrote in this prefix (the set written), then writes
    this row's. The default view: the only one in win32, the launcher's own in win64. Failure
    when the watcher could not write them."""
    default_view = "0" if prefix.kind == "win32" else ("32" if row["arch"] == "x86" else "64")
    job = registry_job(row["registry"], default_view, written)
    if not job:
        return
    base = os.path.join(row_dir, "registry")
    with open(base + ".job", "w") as f:
        f.write("\n".join(job) + "\n")
    watcher = build.win_file(row["arch"] if prefix.kind == "win64" else "x86", "boxwatch.exe")
    run_logged(["wine", watcher, "--reg", to_wine_path(base + ".job"), to_wine_path(base + ".json")],
               unix_env, base)
    error = watcher_error(base + ".json", base, "registry result")
    if error:
        raise Failure("registry: " + error)
