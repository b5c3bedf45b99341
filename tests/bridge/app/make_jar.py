#!/usr/bin/python3
"""Makes the real-VM scenarios' application JAR: make_jar.py OUT.jar CLASSES_DIR.

The manifest first, names RealApp as main class; then the class files and two resources, one of
them with a non-ASCII name (stored with the UTF-8 name flag)."""
import os
import sys
import zipfile

RESOURCES = {
    "data/hello.txt": "hello from a resource\n",
    "data/gr\u00fc\u00dfe \u65e5\u672c.txt": "non-ASCII name works\n",
}


def main():
    out, classes = sys.argv[1], sys.argv[2]
    temporary = out + ".tmp"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as jar:
        jar.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: RealApp\r\n\r\n")
        for name in sorted(os.listdir(classes)):
            if name.endswith(".class"):
                jar.write(os.path.join(classes, name), name)
        for name, text in RESOURCES.items():
            jar.writestr(name, text.encode("utf-8"))
    os.replace(temporary, out)


if __name__ == "__main__":
    main()
