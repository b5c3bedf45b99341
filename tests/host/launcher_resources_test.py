#!/usr/bin/python3
"""The built launchers (x86 and x64) as files: the resources every launcher carries, the icon
group of five 32-bit images, the manifest, the version resource, a writable resource section
(the launch upper-cases EXTFLAGS in place), only system DLLs and msvcrt.dll imported; and the
committed icon is the one that resources/make_icon.py draws.

Usage: launcher_resources_test.py SOURCE_DIR BOOTSTRAP_DIR LAUNCHER.exe...
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

import pefile

RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll"}

SOURCE, BOOTSTRAP, LAUNCHERS = sys.argv[1], sys.argv[2], sys.argv[3:]


def bootstrap_table():
    """{resource name: class file} of every row of the bootstrap table in launcher/format.h, its
    rows read as ROW("class name", RESOURCE_NAME, "class file", ...)."""
    with open(os.path.join(SOURCE, "launcher", "format.h"), encoding="utf-8") as f:
        rows = re.findall(r'ROW\(\s*"[^"]+",\s*([A-Z0-9_]+),\s*"([^"]+)"', f.read())
    if not rows:
        raise SystemExit("launcher/format.h: no rows in the bootstrap table")
    return dict(rows)


CLASS_RESOURCES = bootstrap_table()


def resources(pe):
    """{(type, name or id): (language, bytes)} of the file."""
    out = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in kind.directory.entries:
            name = str(entry.name) if entry.name is not None else entry.id
            for language in entry.directory.entries:
                data = language.data.struct
                out[(kind.id, name)] = (language.id, pe.get_data(data.OffsetToData, data.Size))
    return out


class LauncherFile(unittest.TestCase):
    def each(self):
        for path in LAUNCHERS:
            with self.subTest(launcher=os.path.basename(path)):
                yield path, pefile.PE(path)

    def test_bootstrap_classes_whole_in_the_neutral_language(self):
        for path, pe in self.each():
            found = resources(pe)
            for name, file_name in CLASS_RESOURCES.items():
                self.assertIn((RT_RCDATA, name), found)
                language, data = found[(RT_RCDATA, name)]
                self.assertEqual(language, 0, name)
                with open(os.path.join(BOOTSTRAP, file_name), "rb") as f:
                    self.assertEqual(data, f.read(), name)

    def test_icon_group_of_five_32_bit_images(self):
        for path, pe in self.each():
            found = resources(pe)
            _, group = found[(RT_GROUP_ICON, 1)]
            reserved, kind, count = struct.unpack_from("<HHH", group)
            self.assertEqual((reserved, kind, count), (0, 1, 8))
            sizes = []
            for i in range(count):
                width, height, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
                self.assertEqual(bits, 32)
                _, image = found[(RT_ICON, icon_id)]
                self.assertEqual(len(image), size)
                if image.startswith(b"\x89PNG"):
                    w, h = struct.unpack_from(">II", image, 16)
                else:
                    header, w, double_h, _, image_bits = struct.unpack_from("<IiiHH", image)
                    self.assertEqual((header, image_bits), (40, 32))
                    h = double_h // 2
                self.assertEqual((width or 256, height or 256), (w, h))
                sizes.append(w)
            self.assertEqual(sorted(sizes), [16, 20, 24, 32, 40, 48, 128, 256])

    def test_manifest_and_version(self):
        for path, pe in self.each():
            found = resources(pe)
            _, manifest = found[(RT_MANIFEST, 1)]
            self.assertIn(b'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', manifest)
            self.assertIn(b'level="asInvoker"', manifest)
            # Windows refuses to start a program whose manifest is not well-formed XML.
            root = ElementTree.fromstring(manifest)
            os_ids = {e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
            self.assertEqual(os_ids, {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                                      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            settings = {e.tag.split("}")[1]: e.text for e in root.iter() if "WindowsSettings" in e.tag}
            # The awareness of the display's scale is the launcher's choice at run time, never the manifest's.
            self.assertEqual(settings, {"longPathAware": "true"})
            self.assertIn((RT_VERSION, 1), found)
            self.assertEqual(pe.VS_FIXEDFILEINFO[0].Signature, 0xFEEF04BD)

    def test_writable_resource_section_and_system_imports_only(self):
        for path, pe in self.each():
            directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
            section = [s for s in pe.sections if s.VirtualAddress <= directory < s.VirtualAddress + s.Misc_VirtualSize]
            self.assertEqual(len(section), 1)
            self.assertTrue(section[0].Characteristics & 0x80000000, "resource section not writable")
            imported = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
            self.assertLessEqual(imported, ALLOWED_IMPORTS)
            self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, 2)  # GUI, no console

    def test_committed_icon_is_the_drawn_one(self):
        with tempfile.TemporaryDirectory() as folder:
            drawn = os.path.join(folder, "launcher.ico")
            subprocess.run([sys.executable, os.path.join(SOURCE, "resources", "make_icon.py"), drawn], check=True)
            with open(drawn, "rb") as a, open(os.path.join(SOURCE, "resources", "launcher.ico"), "rb") as b:
                self.assertEqual(a.read(), b.read(), "resources/launcher.ico is not what make_icon.py draws")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
