#!/usr/bin/python3
"""Tests of the quorvel builder, run by CTest one group at a time: builder_tests.py GROUP.

Every built executable is read back with readers that share no code with quorvel: pefile,
wrestool and icotool, and Python's gzip and zipfile; the archives are also read by the real
PackLoader on the JDK."""
import gzip
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

import pefile

QUORVEL = os.environ["QUORVEL"]
BIN = os.environ["QUORVEL_BIN"]
EXAMPLE_JAR = os.environ["EXAMPLE_JAR"]
EXAMPLE_DIR = os.environ["EXAMPLE_DIR"]
WORK = os.environ["WORK_DIR"]
RT_ICON, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 10, 14, 16, 24
MAIN_CLASS = "com.example.viewer.PictureViewer"


def quorvel(*args):
    return subprocess.run([QUORVEL, *args], capture_output=True, text=True)


def resources(path):
    """{(type, name, language): bytes} of a PE file, names as str and ids as int, in file order."""
    pe = pefile.PE(path)
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for n in t.directory.entries:
            for lang in n.directory.entries:
                d = lang.data.struct
                key = (t.id if t.name is None else str(t.name), n.id if n.name is None else str(n.name), lang.id)
                out[key] = pe.get_data(d.OffsetToData, d.Size)
    return out


def rcdata(path):
    return {name: data for (t, name, _), data in resources(path).items() if t == RT_RCDATA}


def make_jar(path, entries, manifest="Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n"):
    """A JAR the way the jar tool writes one: deflated entries, the manifest first."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        if manifest is not None:
            z.writestr("META-INF/MANIFEST.MF", manifest)
        for name, data in entries.items():
            z.writestr(name, data)
    return path


def png(width, height):
    """A grey PNG of the given size, as small as zlib makes it: what a picture's header claims is
    not what its file holds."""
    raw = (b"\0" + b"\x80" * width) * height
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rgba_png(width, height, pixels):
    """An 8-bit RGBA PNG of the pixel bytes (rows top-down), every row unfiltered."""
    stride = 4 * width
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def png_rgba(data):
    """The pixels of an 8-bit RGBA PNG (any row filters) as bytes, rows top-down, and its size."""
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert (depth, colour) == (8, 6), "not an 8-bit RGBA PNG"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), 4 * width, [], bytes(4 * width)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b, c = line[i - 4] if i >= 4 else 0, previous[i], previous[i - 4] if i >= 4 else 0
            p = a + b - c
            paeth = min((abs(p - a), 0, a), (abs(p - b), 1, b), (abs(p - c), 2, c))[2]
            line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth)[kind]) & 0xFF
        rows.append(bytes(line))
        previous = line
    return b"".join(rows), width, height


def dib_rgba(data):
    """The colour pixels of a 32-bit icon DIB as RGBA bytes, rows top-down, and its side."""
    _, width, _, _, bits = struct.unpack_from("<IiiHH", data)
    assert bits == 32
    stride = 4 * width
    rows = [data[40 + y * stride:40 + (y + 1) * stride] for y in range(width)][::-1]
    return b"".join(bytes(row[i + k] for i in range(0, stride, 4) for k in (2, 1, 0, 3)) for row in rows), width


def vm_options(count):
    return " ".join(f"-Dquorvel.option{i}=x" for i in range(count))


def class_file(name):
    return b"\xca\xfe\xba\xbe\x00\x00\x00\x34" + name.encode() * 20


class Work(unittest.TestCase):
    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(dir=WORK, prefix=self.id().split(".")[-1] + "-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def build(self, jar, out, *options):
        r = quorvel("build", jar, "-o", out, *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out


class RoundTrip(Work):
    def full_build(self, arch, payload="archives"):
        out = self.path(f"Viewer-{arch}.exe")
        self.build(EXAMPLE_JAR, out, "--payload", payload, "--arch", arch, "--flags", "nolog, single", "--vm-args", "-Xmx256m -Dx=a b",
                   "--class-path", r"lib\a.jar;E:\b.jar", "--java", "17.0.1", "--splash",
                   os.path.join(EXAMPLE_DIR, "splash.png"), "--splash-name", "images/splash.png", "--icon",
                   os.path.join(EXAMPLE_DIR, "icon.png"), "--version", "2.5.0.7", "--product", "Viewer",
                   "--company", "Example Co", "--description", "Picture viewer", "--copyright", "(c) 2024 Ünïcode",
                   "--java-url", "HTTPS://java.example/get?lang=ja&os=win%20x64#top")
        return out

    def test_settings_version_icons_and_launcher_resources(self):
        for arch, machine in (("x86", 0x14C), ("x64", 0x8664)):
            with self.subTest(arch=arch):
                out = self.full_build(arch)
                launcher = os.path.join(BIN, f"quorvel-launcher-{arch}.exe")
                pe = pefile.PE(out)
                self.assertEqual(pe.FILE_HEADER.Machine, machine)
                self.assertTrue(pe.verify_checksum())
                rsrc = [s for s in pe.sections if s.VirtualAddress == pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress]
                self.assertEqual(len(rsrc), 1)
                self.assertEqual(rsrc[0].Characteristics, 0xC0000040)
                last = pe.sections[-1]
                self.assertEqual(pe.OPTIONAL_HEADER.SizeOfImage,
                                 (last.VirtualAddress + last.Misc_VirtualSize + 0xFFF) & ~0xFFF)
                rc = rcdata(out)
                self.assertEqual(rc["EXTFLAGS"], b"NOLOG,SINGLE\0")
                self.assertEqual(rc["VMARGS"], b"-Xmx256m -Dx=a b\0")
                self.assertEqual(rc["RELATIVE_CLASSPATH"], b"lib\\a.jar;E:\\b.jar\0")
                self.assertEqual(rc["TARGET_VERSION"], struct.pack("<I", 0x11000100) + b"17.0.1\0")
                self.assertEqual(rc["SPLASH_PATH"], b"images/splash.png")
                self.assertEqual(rc["SPLASH_IMAGE"], open(os.path.join(EXAMPLE_DIR, "splash.png"), "rb").read())
                self.assertEqual(rc["JAVA_URL"], b"HTTPS://java.example/get?lang=ja&os=win%20x64#top\0")
                # Every launcher resource survives unchanged, apart from the version and the icons.
                built = resources(out)
                for key, data in resources(launcher).items():
                    if key[0] not in (RT_VERSION, RT_ICON, RT_GROUP_ICON):
                        self.assertEqual(built[key], data, key)
                # Named entries first, in code-unit order, then ids ascending, on every level.
                for entries in [pe.DIRECTORY_ENTRY_RESOURCE.entries] + [t.directory.entries for t in pe.DIRECTORY_ENTRY_RESOURCE.entries]:
                    keys = [(0, str(e.name)) if e.name is not None else (1, e.id) for e in entries]
                    self.assertEqual(keys, sorted(keys))
                fixed = pe.VS_FIXEDFILEINFO[0]
                self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00020005, 0x00000007))
                strings = {k.decode(): v.decode() for fi in pe.FileInfo[0] if hasattr(fi, "StringTable")
                           for table in fi.StringTable for k, v in table.entries.items()}
                self.assertEqual(strings["ProductName"], "Viewer")
                self.assertEqual(strings["CompanyName"], "Example Co")
                self.assertEqual(strings["FileDescription"], "Picture viewer")
                self.assertEqual(strings["LegalCopyright"], "(c) 2024 Ünïcode")
                self.assertEqual(strings["FileVersion"], "2.5.0.7")
                self.assertEqual(strings["OriginalFilename"], f"Viewer-{arch}.exe")
                # wrestool agrees on every resource and its size; icotool reads the icon.
                listing = subprocess.run(["wrestool", "-l", out], capture_output=True, text=True, check=True).stdout
                self.assertEqual(len(listing.splitlines()), len(built))
                for (t, name, lang), data in built.items():
                    label = f"--name='{name}'" if isinstance(name, str) else f"--name={name}"
                    self.assertIn(f"--type={t} {label} --language={lang} ", listing)
                    self.assertTrue(any(f"{label} " in l and f"size={len(data)}]" in l for l in listing.splitlines()), name)
                ico = self.path(f"icon-{arch}.ico")
                subprocess.run(["wrestool", "-x", "--type=group_icon", "--name=1", "-o", ico, out], check=True)
                icons = subprocess.run(["icotool", "-l", ico], capture_output=True, text=True, check=True).stdout
                sizes = [int(l.split("--width=")[1].split()[0]) for l in icons.splitlines()]
                self.assertEqual(sizes, [16, 20, 24, 32, 40, 48, 128, 256])
                self.assertTrue(all("--bit-depth=32" in l for l in icons.splitlines()))
                # Our own reader says the same.
                shown = quorvel("inspect", out)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                for text in ['"NOLOG,SINGLE"', "17.0.1 (0x11000100)", 'shown as "17.0.1"', MAIN_CLASS,
                             "-Djava.application.version=2.5.0.7", '"images/splash.png"', "checksum", "(valid)",
                             "16x16/32bpp 20x20/32bpp 24x24/32bpp 32x32/32bpp 40x40/32bpp 48x48/32bpp 128x128/32bpp 256x256/32bpp"]:
                    self.assertIn(text, shown.stdout)

    def test_archives(self):
        out = self.full_build("x86")
        rc = rcdata(out)
        original = zipfile.ZipFile(EXAMPLE_JAR)
        files = {i.filename: original.read(i) for i in original.infolist() if not i.is_dir()}
        for name in ("CLASSES_PACK_GZ", "RESOURCES_GZ"):
            header = rc[name][:10]
            self.assertEqual(header[:4], b"\x1f\x8b\x08\x00", name)  # deflate, no optional fields
            self.assertEqual(header[4:8], b"\0\0\0\0", name)        # modification time 0
        classes = zipfile.ZipFile(io.BytesIO(gzip.decompress(rc["CLASSES_PACK_GZ"])))
        stored = zipfile.ZipFile(io.BytesIO(gzip.decompress(rc["RESOURCES_GZ"])))
        names = classes.namelist()
        self.assertEqual(names[0], "META-INF/MANIFEST.MF")
        self.assertIn(f"Main-Class: {MAIN_CLASS}", classes.read(names[0]).decode())
        self.assertEqual(sorted(names[1:]), sorted(n for n in files if n.endswith(".class")))
        self.assertEqual(sorted(stored.namelist()),
                         sorted(n for n in files if not n.endswith(".class") and n != "META-INF/MANIFEST.MF"))
        for archive in (classes, stored):
            infos = archive.infolist()
            self.assertEqual(infos[0].extra, b"\xfe\xca\x00\x00")
            for info in infos:
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED, info.filename)
                self.assertTrue(info.flag_bits & 0x800, info.filename)
                self.assertFalse(info.is_dir())
                if info.filename != "META-INF/MANIFEST.MF":
                    self.assertEqual(archive.read(info), files[info.filename])

    def test_unicode_names_other_files_and_input_order(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main"), "bilder/grüße.png": b"png",
                                               "z.txt": b"z", "a.txt": b"a", "META-INF/services/x": b"svc",
                                               "META-INF/versions/11/app/Main.class": class_file("M11")})
        out = self.build(jar, self.path("App.exe"), "--payload", "archives")
        stored = zipfile.ZipFile(io.BytesIO(gzip.decompress(rcdata(out)["RESOURCES_GZ"])))
        self.assertEqual(stored.namelist(), ["bilder/grüße.png", "z.txt", "a.txt", "META-INF/services/x",
                                             "META-INF/versions/11/app/Main.class"])
        classes = zipfile.ZipFile(io.BytesIO(gzip.decompress(rcdata(out)["CLASSES_PACK_GZ"])))
        self.assertEqual(classes.namelist(), ["META-INF/MANIFEST.MF", "app/Main.class"])

    def test_defaults(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        out = self.build(jar, self.path("Tool.exe"))
        rc = rcdata(out)
        self.assertEqual(rc["TARGET_VERSION"], struct.pack("<I", 0x01080000) + b"1.8\0")
        for absent in ("EXTFLAGS", "VMARGS", "RELATIVE_CLASSPATH", "SPLASH_IMAGE", "SPLASH_PATH", "JAVA_URL",
                       "CLASSES_PACK_GZ", "RESOURCES_GZ"):
            self.assertNotIn(absent, rc)
        self.assertEqual(rc["PAYLOAD"][:4], b"QVP1")  # the indexed payload unless --payload archives
        pe = pefile.PE(out)
        self.assertEqual((pe.VS_FIXEDFILEINFO[0].FileVersionMS, pe.VS_FIXEDFILEINFO[0].FileVersionLS), (0x10000, 0))
        # Without --icon the launcher's icon stays.
        launcher = resources(os.path.join(BIN, "quorvel-launcher-x86.exe"))
        built = resources(out)
        for key, data in launcher.items():
            if key[0] in (RT_ICON, RT_GROUP_ICON):
                self.assertEqual(built[key], data)

    def test_java_versions(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        for given, text, packed in (("1.8", None, 0x01080000), ("11", None, 0x0B000000),
                                    ("25.0.3", None, 0x19000300), ("1.5.0", "Java 5.0", 0x01050000)):
            with self.subTest(java=given):
                extra = ["--java-text", text] if text else []
                out = self.build(jar, self.path("V.exe"), "--java", given, *extra)
                self.assertEqual(rcdata(out)["TARGET_VERSION"], struct.pack("<I", packed) + (text or given).encode() + b"\0")

    def test_ico_file_taken_as_it_is(self):
        pngs = []
        for size in (16, 48):
            png = self.path(f"i{size}.png")
            subprocess.run(["icotool", "-x", "-w", str(size), "-o", png, self.extract_launcher_icon()], check=True)
            pngs.append(png)
        ico = self.path("app.ico")
        subprocess.run(["icotool", "-c", "-o", ico, *pngs], check=True)
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        out = self.build(jar, self.path("I.exe"), "--icon", ico)
        built = resources(out)
        icons = [data for (t, _, _), data in built.items() if t == RT_ICON]
        data = open(ico, "rb").read()
        images = []
        for i in range(struct.unpack_from("<H", data, 4)[0]):
            size, offset = struct.unpack_from("<II", data, 6 + 16 * i + 8)
            images.append(data[offset:offset + size])
        self.assertEqual(len(icons), 2)
        self.assertTrue(icons == images, "the icon images are not the .ico file's")
        group = [data for (t, n, _), data in built.items() if t == RT_GROUP_ICON and n == 1][0]
        self.assertEqual(struct.unpack_from("<HHH", group), (0, 1, 2))

    def test_picture_of_an_icon_size_is_taken_pixel_for_pixel(self):
        # One-pixel checks with every alpha from clear to opaque: any resampling changes pixels.
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        for side in (48, 256):
            with self.subTest(side=side):
                pixels = bytes(v for y in range(side) for x in range(side)
                               for v in ((255, 40, 0, (x * 7 + y) % 256) if (x + y) % 2 else (0, 90, 255, 255)))
                icon = self.path(f"sharp{side}.png")
                open(icon, "wb").write(rgba_png(side, side, pixels))
                built = resources(self.build(jar, self.path(f"S{side}.exe"), "--icon", icon))
                group = [data for (t, n, _), data in built.items() if t == RT_GROUP_ICON and n == 1][0]
                entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
                           for i in range(struct.unpack_from("<H", group, 4)[0])]
                self.assertEqual([e[0] or 256 for e in entries], [16, 20, 24, 32, 40, 48, 128, 256])
                image = [built[(RT_ICON, e[7], lang)] for e in entries if (e[0] or 256) == side
                         for (t, n, lang) in built if t == RT_ICON and n == e[7]][0]
                taken = png_rgba(image)[0] if image.startswith(b"\x89PNG") else dib_rgba(image)[0]
                self.assertTrue(taken == pixels, f"the {side}-pixel image is not the picture's own pixels")

    def extract_launcher_icon(self):
        ico = self.path("launcher.ico")
        if not os.path.exists(ico):
            subprocess.run(["wrestool", "-x", "--type=group_icon", "-o", ico,
                            os.path.join(BIN, "quorvel-launcher-x86.exe")], check=True)
        return ico

    def test_main_class_supplied(self):
        for manifest in ("Manifest-Version: 1.0\r\nCreated-By: test\r\n\r\nName: app/Main.class\r\nX: y\r\n\r\n", None,
                         "Manifest-Version: 1.0\r\nMain-Class: old.Main\r\n\r\n"):
            with self.subTest(manifest=manifest):
                jar = make_jar(self.path("m.jar"), {"app/Main.class": class_file("Main")}, manifest=manifest)
                out = self.build(jar, self.path("M.exe"), "--main-class", "app.Main", "--payload", "archives")
                classes = zipfile.ZipFile(io.BytesIO(gzip.decompress(rcdata(out)["CLASSES_PACK_GZ"])))
                text = classes.read("META-INF/MANIFEST.MF").decode()
                main_section = text.split("\r\n\r\n")[0]
                self.assertIn("Main-Class: app.Main\r\n", text)
                self.assertNotIn("old.Main", text)
                self.assertTrue(main_section.startswith("Manifest-Version: 1.0"))
                if manifest and "Name:" in manifest:
                    self.assertIn("Name: app/Main.class\r\nX: y\r\n", text)

    def test_a_main_class_in_no_jar_is_warned_of_once(self):
        jar = make_jar(self.path("w.jar"), {"app/Other.class": class_file("Other")},
                       manifest="Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n")
        for payload in ("payload", "archives"):
            with self.subTest(payload):
                r = quorvel("build", jar, "-o", self.path("W.exe"), "--payload", payload)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.count("warning"), 1, r.stderr)
                self.assertIn("the main class app.Main is in no JAR or folder of the class path", r.stderr)

    def test_rewrapping_leaves_nothing_of_the_first_application(self):
        first = self.full_build("x86")
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        out = self.build(jar, self.path("Again.exe"), "--launcher", first, "--payload", "archives")
        rc = rcdata(out)
        for gone in ("EXTFLAGS", "VMARGS", "RELATIVE_CLASSPATH", "SPLASH_IMAGE", "SPLASH_PATH", "JAVA_URL"):
            self.assertNotIn(gone, rc)
        classes = zipfile.ZipFile(io.BytesIO(gzip.decompress(rc["CLASSES_PACK_GZ"])))
        self.assertEqual(classes.namelist(), ["META-INF/MANIFEST.MF", "app/Main.class"])
        self.assertTrue(pefile.PE(out).verify_checksum())

    def test_pack200_program(self):
        fake = self.path("pack200")
        with open(fake, "w") as f:
            f.write("#!/usr/bin/python3\n"
                    "import sys\n"
                    "assert sys.argv[1] == '--no-gzip', sys.argv\n"
                    "open(sys.argv[2], 'wb').write(b'\\xca\\xfe\\xd0\\x0d' + open(sys.argv[3], 'rb').read())\n")
        os.chmod(fake, 0o755)
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        out = self.build(jar, self.path("P.exe"), "--pack200", fake, "--payload", "archives")
        inner = gzip.decompress(rcdata(out)["CLASSES_PACK_GZ"])
        self.assertEqual(inner[:4], b"\xca\xfe\xd0\x0d")
        self.assertEqual(zipfile.ZipFile(io.BytesIO(inner[4:])).namelist(), ["META-INF/MANIFEST.MF", "app/Main.class"])
        self.assertIn("Pack200", quorvel("inspect", out).stdout)


class BadInput(Work):
    def test_each_is_a_clear_error_and_writes_nothing(self):
        good = make_jar(self.path("good.jar"), {"app/Main.class": class_file("Main")})
        damaged = self.path("damaged.jar")
        data = bytearray(open(make_jar(self.path("d.jar"), {"app/Main.class": class_file("Main") * 50}), "rb").read())
        data[60:70] = b"\xff" * 10  # inside the first entry's compressed bytes
        open(damaged, "wb").write(data)
        truncated = self.path("truncated.jar")
        open(truncated, "wb").write(open(good, "rb").read()[:-30])
        text = self.path("notes.jar")
        open(text, "w").write("not a jar")
        no_manifest = make_jar(self.path("nm.jar"), {"app/Main.class": class_file("Main")}, manifest=None)
        no_main = make_jar(self.path("nomain.jar"), {"app/Main.class": class_file("Main")},
                           manifest="Manifest-Version: 1.0\r\n\r\n")
        bad_picture = self.path("bad.png")
        open(bad_picture, "wb").write(b"\x89PNG\r\n\x1a\nnot really")
        launcher = open(os.path.join(BIN, "quorvel-launcher-x86.exe"), "rb").read()
        foreign = self.path("foreign.exe")  # a PE without the bootstrap classes
        open(foreign, "wb").write(launcher.replace("PACK_LOADER".encode("utf-16-le"), "PACK_LOADEX".encode("utf-16-le")))
        signed = bytearray(launcher)
        pe = pefile.PE(data=launcher)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].get_file_offset()
        signed[security:security + 8] = struct.pack("<II", len(launcher), 8)
        open(self.path("signed.exe"), "wb").write(signed)
        cut = self.path("cut.exe")
        open(cut, "wb").write(launcher[:len(launcher) // 2])
        x64 = os.path.join(BIN, "quorvel-launcher-x64.exe")
        out = self.path("Out.exe")
        tall_icon = self.path("tall.png")  # 1x30000: decoding it whole took minutes and gigabytes
        open(tall_icon, "wb").write(png(1, 30000))
        wide_splash = self.path("wide.png")
        open(wide_splash, "wb").write(png(5000, 1))
        cut_splash = self.path("cut.png")  # its header is whole, its pixels are not
        whole = open(os.path.join(EXAMPLE_DIR, "splash.png"), "rb").read()
        open(cut_splash, "wb").write(whole[:len(whole) // 2])
        tiny_ico = self.path("tiny.ico")  # one directory entry announced, none there
        open(tiny_ico, "wb").write(bytes([0, 0, 1, 0, 1, 0, 0x10, 0x10]))
        echo_ico = self.path("echo.ico")  # 5,000 entries pointing at one 1,000-byte image
        open(echo_ico, "wb").write(struct.pack("<HHH", 0, 1, 5000) + b"".join(
            struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, 1000, 6 + 16 * 5000) for _ in range(5000)) + b"\1" * 1000)
        cases = [
            # (name, jar, options, exit code, words in the message)
            ("missing jar", self.path("none.jar"), [], 1, "cannot read"),
            ("not a jar", text, [], 1, "is not a JAR"),
            ("damaged jar", damaged, [], 1, "damaged"),
            ("truncated jar", truncated, [], 1, "not a JAR or ZIP"),
            ("no manifest", no_manifest, [], 1, "has no manifest"),
            ("no main class", no_main, [], 1, "names no Main-Class"),
            ("missing icon", good, ["--icon", self.path("none.png")], 1, "cannot read"),
            ("undecodable icon", good, ["--icon", bad_picture], 1, "cannot decode the icon"),
            ("undecodable splash", good, ["--splash", bad_picture], 1, "splash picture"),
            ("damaged ico", good, ["--icon", self.ico_pointing_past_its_end()], 1, "damaged"),
            ("ico cut inside its directory", good, ["--icon", tiny_ico], 1, "directory of 1 images is cut short"),
            ("ico images claim more than the file", good, ["--icon", echo_ico], 1, "claim more bytes than the file"),
            ("icon picture too tall", good, ["--icon", tall_icon], 1, "1x30000 pixels, more than the limit of 4096"),
            ("splash picture too wide", good, ["--splash", wide_splash], 1, "5000x1 pixels, more than the limit"),
            ("splash picture cut short", good, ["--splash", cut_splash], 1, "cut short or damaged"),
            ("more VM options than the launcher passes", good, ["--vm-args", vm_options(59)], 1,
             "holds 59 VM options, but the launcher can pass at most 58 besides its own 6"),
            ("launcher not ours", good, ["--launcher", foreign], 1, "not a Quorvel launcher"),
            ("launcher not a PE", good, ["--launcher", text], 1, "not a Windows executable"),
            ("launcher signed", good, ["--launcher", self.path("signed.exe")], 1, "signed"),
            ("launcher damaged", good, ["--launcher", cut], 1, "damaged"),
            ("launcher of the other arch", good, ["--launcher", x64], 1, "not an x86 program"),
            ("unwritable output", good, ["-o", "/proc/X.exe"], 1, "cannot write"),
            ("output folder missing", good, ["-o", self.path("nowhere/X.exe")], 1, "cannot write"),
            ("pack200 fails", good, ["--pack200", "/bin/false", "--payload", "archives"], 1, "pack200"),
            ("pack200 without the archives", good, ["--pack200", "/bin/false", "--payload", "payload"], 2,
             "--payload archives"),
            ("unknown payload kind", good, ["--payload", "zip"], 2, "--payload"),
            ("threads not a number", good, ["--threads", "many"], 2, "--threads"),
            ("unknown flag", good, ["--flags", "NOLOG,FAST"], 2, "unknown flag"),
            ("bad java version", good, ["--java", "1.8.x"], 2, "--java"),
            ("java part too large", good, ["--java", "256"], 2, "--java"),
            ("bad file version", good, ["--version", "1.2.3.4.5"], 2, "--version"),
            ("bad arch", good, ["--arch", "arm64"], 2, "--arch"),
            ("bad main class", good, ["--main-class", "app/Main"], 2, "--main-class"),
            ("splash name alone", good, ["--splash-name", "s.png"], 2, "--splash"),
            # The launcher opens only a web page: never a program, a file or a script.
            ("java page of another scheme", good, ["--java-url", "file:///C:/Windows/notepad.exe"], 2,
             "give an http:// or https:// address"),
            ("java page that is a script", good, ["--java-url", "javascript:alert(1)"], 2, "http:// or https://"),
            ("java page without a host", good, ["--java-url", "https:///path"], 2, "names no host"),
            ("java page with a blank", good, ["--java-url", "https://java.example/a b"], 2, "%20 for a blank"),
            ("java page outside ASCII", good, ["--java-url", "https://java.example/ä"], 2, "outside ASCII"),
            ("java page too long", good, ["--java-url", "https://java.example/" + "a" * 2100], 2,
             "longer than 2047 characters"),
            ("unknown option", good, ["--frobnicate"], 2, "unknown option"),
        ]
        for name, jar, options, code, words in cases:
            with self.subTest(case=name):
                open(out, "wb").write(b"old")
                target = options[options.index("-o") + 1] if "-o" in options else out
                args = ["build", jar] + ([] if "-o" in options else ["-o", out]) + options
                r = quorvel(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertTrue(r.stderr.startswith("quorvel: "), r.stderr)
                self.assertEqual(open(out, "rb").read(), b"old")
                self.assertFalse(target != out and os.path.exists(target))
                self.assertEqual([f for f in os.listdir(self.dir) if ".tmp" in f], [])

    def test_output_never_replaces_an_input(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        icon = shutil.copy(os.path.join(EXAMPLE_DIR, "icon.png"), self.path("icon.png"))
        os.makedirs(self.path("sub"))
        os.symlink(jar, self.path("link.jar"))
        os.link(jar, self.path("hard.jar"))
        kept = {path: open(path, "rb").read() for path in (jar, icon)}
        cases = [
            # (name, output, more options, words in the message)
            ("the same name", jar, [], "it is the JAR"),
            ("another spelling", self.path("sub/../app.jar"), [], "it is the JAR"),
            ("a relative spelling", os.path.relpath(jar), [], "it is the JAR"),
            ("a symbolic link to it", self.path("link.jar"), [], "it is the JAR"),
            ("a hard link to it", self.path("hard.jar"), [], "it is the JAR"),
            ("the icon", icon, ["--icon", icon], "it is the icon"),
            ("the splash picture", icon, ["--splash", icon], "it is the splash picture"),
        ]
        for name, output, options, words in cases:
            with self.subTest(case=name):
                r = quorvel("build", jar, "-o", output, *options)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                for path, data in kept.items():
                    self.assertEqual(open(path, "rb").read(), data, path)
                self.assertEqual([f for f in os.listdir(self.dir) if ".tmp" in f], [])

    def test_temporary_files_of_a_killed_build_are_removed(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        out = self.path("Out.exe")
        dead, alive = 4194305, os.getpid()  # above Linux's largest process id; this test's own
        for name in (f"Out.exe.tmp{dead}", f"Out.exe.tmp{alive}", f"Other.exe.tmp{dead}", "Out.exe.tmpx1"):
            open(self.path(name), "wb").write(b"left behind")
        self.build(jar, out)
        self.assertEqual(sorted(f for f in os.listdir(self.dir) if ".tmp" in f),
                         sorted([f"Out.exe.tmp{alive}", f"Other.exe.tmp{dead}", "Out.exe.tmpx1"]))
        # A terminating signal while the new executable is being written (the shim raises it in
        # place of the final rename) removes the temporary file; the old output stays.
        for signal_name, number in (("SIGTERM", 15), ("SIGINT", 2), ("SIGHUP", 1)):
            with self.subTest(signal=signal_name):
                open(out, "wb").write(b"old")
                r = subprocess.run([QUORVEL, "build", jar, "-o", out], capture_output=True, text=True,
                                   env={**os.environ, "LD_PRELOAD": os.environ["RENAME_SIGNAL_SHIM"],
                                        "QUORVEL_SHIM_SIGNAL": str(number)})
                self.assertEqual(r.returncode, -number, r.stderr)
                self.assertEqual(open(out, "rb").read(), b"old")
                self.assertEqual(sorted(f for f in os.listdir(self.dir) if f.startswith("Out.exe.tmp")),
                                 sorted([f"Out.exe.tmp{alive}", "Out.exe.tmpx1"]))

    def test_vm_options_up_to_what_the_launcher_passes(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        for text in (vm_options(58), vm_options(56) + " -Dspaced=a  b -X", "-Da=-b -Dc= -d"):
            with self.subTest(text=text[:30]):
                out = self.build(jar, self.path("V.exe"), "--vm-args", text)
                self.assertEqual(rcdata(out)["VMARGS"], text.encode() + b"\0")

    def test_vm_options_files_read_unless_turned_off(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        cases = ((["--flags", "single"], b"SINGLE\0",
                  "read after VMARGS, when there: My App.vmoptions beside the executable, "
                  "then %LOCALAPPDATA%\\My App\\My App.vmoptions"),
                 (["--no-vmoptions-file", "--console"], b"NOLOG,NOVMOPTIONS\0", "not read (NOVMOPTIONS)"),
                 (["--no-vmoptions-file", "--flags", "NoVmOptions"], b"NOVMOPTIONS\0", "not read (NOVMOPTIONS)"))
        for options, flags, shown in cases:
            with self.subTest(options=options):
                out = self.build(jar, self.path("My App.exe"), *options)
                self.assertEqual(rcdata(out)["EXTFLAGS"], flags)
                self.assertIn("VM options files    " + shown, quorvel("inspect", out).stdout)
        # The launcher reads the flags up to their first NUL: a word behind it is not set.
        out = self.build(jar, self.path("Cut.exe"), "--flags", "SHARE,NOVMOPTIONS")
        data = open(out, "rb").read()
        self.assertEqual(data.count(b"SHARE,NOVMOPTIONS\0"), 1)
        open(out, "wb").write(data.replace(b"SHARE,NOVMOPTIONS\0", b"SHARE\0NOVMOPTIONS\0"))
        self.assertIn("VM options files    read after VMARGS", quorvel("inspect", out).stdout)

    def test_a_missing_or_short_minimum_version_is_shown_as_none(self):
        # The launcher reads both as no minimum; inspect says so.
        out = self.build(EXAMPLE_JAR, self.path("V.exe"))
        pe = pefile.PE(out)
        entry = next(e for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == RT_RCDATA
                     for e in t.directory.entries if e.name and str(e.name) == "TARGET_VERSION")
        size_at = entry.directory.entries[0].data.struct.get_file_offset() + 4
        data = bytearray(open(out, "rb").read())
        short = bytearray(data)
        short[size_at:size_at + 4] = struct.pack("<I", 3)
        renamed = data.replace("TARGET_VERSION".encode("utf-16-le"), "TARGET_VERSIOX".encode("utf-16-le"))
        for name, image, shown in (("short", short, "no minimum version (3 bytes, too few for the number)"),
                                   ("missing", renamed, "(none: no minimum version)")):
            with self.subTest(name):
                open(self.path(name + ".exe"), "wb").write(image)
                r = quorvel("inspect", self.path(name + ".exe"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("TARGET_VERSION      " + shown + "\n", r.stdout)

    def ico_pointing_past_its_end(self):
        path = self.path("damaged.ico")
        open(path, "wb").write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, 5000, 22))
        return path

    def test_usage(self):
        for args, code, stream in ((["--help"], 0, "stdout"), (["build", "--help"], 0, "stdout"),
                                   (["inspect", "--help"], 0, "stdout"), ([], 2, "stderr"),
                                   (["frob"], 2, "stderr"), (["build", "a.jar"], 2, "stderr"),
                                   (["inspect"], 2, "stderr")):
            with self.subTest(args=args):
                r = quorvel(*args)
                self.assertEqual(r.returncode, code)
                self.assertIn("quorvel", getattr(r, stream))
        r = quorvel("inspect", EXAMPLE_JAR)
        self.assertEqual(r.returncode, 1)
        self.assertIn("not a Windows executable", r.stderr)
        # A signed file can be inspected, only not wrapped.
        launcher = bytearray(open(os.path.join(BIN, "quorvel-launcher-x86.exe"), "rb").read())
        security = pefile.PE(data=bytes(launcher)).OPTIONAL_HEADER.DATA_DIRECTORY[4].get_file_offset()
        launcher[security:security + 8] = struct.pack("<II", len(launcher), 8)
        open(self.path("signed.exe"), "wb").write(launcher)
        r = quorvel("inspect", self.path("signed.exe"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(", signed,", r.stdout)


class Determinism(Work):
    def test_same_inputs_same_bytes(self):
        options = ["--icon", os.path.join(EXAMPLE_DIR, "icon.png"), "--splash", os.path.join(EXAMPLE_DIR, "splash.png"),
                   "--version", "3.1.4.1", "--flags", "SHARE"]
        os.makedirs(self.path("one"))
        os.makedirs(self.path("two"))
        copy = self.path("two/example.jar")
        shutil.copy(EXAMPLE_JAR, copy)
        os.utime(copy, (1, 1))
        a = self.build(EXAMPLE_JAR, self.path("one/App.exe"), *options)
        b = self.build(copy, self.path("two/App.exe"), *options)
        self.assertEqual(open(a, "rb").read(), open(b, "rb").read())
        for arch in ("x86", "x64"):
            c = self.build(EXAMPLE_JAR, self.path(f"one/{arch}.exe"), "--arch", arch, *options)
            d = self.build(EXAMPLE_JAR, self.path(f"two/{arch}.exe"), "--arch", arch, *options)
            self.assertEqual(open(c, "rb").read(), open(d, "rb").read(), arch)


class PackLoaderReads(Work):
    def test_example_runs_from_the_archives(self):
        out = self.build(EXAMPLE_JAR, self.path("Example.exe"), "--payload", "archives", "--splash",
                         os.path.join(EXAMPLE_DIR, "splash.png"),
                         "--splash-name", "splash/picture.png")
        dump = self.path("dump")
        os.makedirs(dump)
        for name, data in rcdata(out).items():
            open(os.path.join(dump, name), "wb").write(data)
        classes = self.path("driver")
        subprocess.run([os.environ["JAVAC"], "-d", classes, os.path.join(os.environ["TEST_DIR"], "PackLoaderDriver.java")],
                       check=True)
        # The payload classes of PackLoader lie in the boot loader, as the launcher defines them.
        r = subprocess.run([os.environ["JAVA"], "-Djava.awt.headless=true",
                            "-Xbootclasspath/a:" + os.environ["BOOTSTRAP_DIR"], "-cp", classes, "PackLoaderDriver",
                            os.environ["BOOTSTRAP_DIR"], dump, EXAMPLE_JAR, MAIN_CLASS],
                           capture_output=True, text=True)
        print(r.stdout, r.stderr)
        self.assertEqual(r.returncode, 0)
        self.assertNotIn("FAIL", r.stdout)
        self.assertIn("argument 1: second argument", r.stdout)
        self.assertIn("picture pictures/sun.png: quorvel://1/resources.jar!/com/example/viewer/pictures/sun.png", r.stdout)


if __name__ == "__main__":
    group = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)  # a group that ran nothing fails
