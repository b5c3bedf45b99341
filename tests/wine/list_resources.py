#!/usr/bin/python3
"""Lists the resources of a built launcher for the Wine harness: list_resources.py EXE JSON.

Writes every resource of EXE (type, name, language) with its bytes into the folder JSON.d next
to JSON, and JSON as {"launcher": EXE, "resources": [{"type", "name", "lang", "size", "sha256",
"file"}]}, types and names as numbers or strings as the executable holds them. The harness links
launchers with these resources as the defaults of a row (tests/wine/harness/relink.py), so they
are the built launcher's own, whatever script made them. A file whose content is unchanged is
not rewritten. Exits 1 with a message when EXE is missing or carries no resources.
"""
import hashlib
import json
import os
import sys


def entry_id(entry):
    return str(entry.name) if entry.name is not None else entry.id


def resources(exe):
    """(type, name, lang, bytes) of every resource of the PE file exe, in directory order."""
    import pefile
    pe = pefile.PE(exe, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = []
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        for name in rtype.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                found.append((entry_id(rtype), entry_id(name), lang.id,
                              pe.get_data(data.OffsetToData, data.Size)))
    return found


def write_if_changed(path, data):
    if os.path.isfile(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    tmp = "%s.%d" % (path, os.getpid())
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(exe, out):
    if not os.path.isfile(exe):
        print("list_resources: no launcher at %s" % exe, file=sys.stderr)
        return 1
    found = resources(exe)
    if not found:
        print("list_resources: %s carries no resources" % exe, file=sys.stderr)
        return 1
    folder = out + ".d"
    os.makedirs(folder, exist_ok=True)
    listed = []
    for rtype, name, lang, data in found:
        path = os.path.join(folder, "%s-%s-%s.bin" % (rtype, name, lang))
        write_if_changed(path, data)
        listed.append({"type": rtype, "name": name, "lang": lang, "size": len(data),
                       "sha256": hashlib.sha256(data).hexdigest(), "file": path})
    text = json.dumps({"launcher": os.path.abspath(exe), "resources": listed}, indent=1) + "\n"
    write_if_changed(out, text.encode())
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.split("\n")[0], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
