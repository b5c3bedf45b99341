#!/usr/bin/python3
"""Tests of the builder's class-path input and of the indexed payload it writes, run by CTest one
group at a time: payload_tests.py GROUP.

Every payload is taken out of the executable with pefile and read back with payload_format.py, a
reader written from launcher/format.h that shares no code with quorvel; entry bytes are compared
with what Python's zipfile reads from the input JARs."""
import os
import resource
import signal
import struct
import subprocess
import sys
import unittest
import zipfile
import zlib

import pefile

import payload_format
from builder_tests import QUORVEL, Work, class_file, make_jar, quorvel, rcdata

MIB = 1 << 20


def manifest(main="app.Main", class_path=None, extra=""):
    text = "Manifest-Version: 1.0\r\n"
    if main:
        text += "Main-Class: %s\r\n" % main
    if class_path:
        text += "Class-Path: %s\r\n" % class_path
    return text + extra + "\r\n"


def pooled_class(name):
    """A class file whose constant pool holds two strings every class has and its own name."""
    utf8 = lambda text: b"\x01" + struct.pack(">H", len(text)) + text
    pool = utf8(b"Code") + utf8(b"java/lang/Object") + utf8(name.encode())
    return b"\xca\xfe\xba\xbe\x00\x00\x00\x34" + struct.pack(">H", 4) + pool + name.encode() * 20


def payload_of(exe):
    return payload_format.Payload(rcdata(exe)["PAYLOAD"])


def zip_files(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: (b"" if i.is_dir() else z.read(i)) for i in z.infolist()}


def zeros_deflated(size, wbits):
    """Deflate (or gzip, wbits 31) of `size` zero bytes, made from one repeated full-flush chunk
    so that a GiB costs no time; returns (compressed, crc)."""
    chunk_size = MIB
    c = zlib.compressobj(9, zlib.DEFLATED, wbits)
    head = c.compress(b"")
    first = c.compress(bytes(chunk_size)) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(bytes(chunk_size)) + c.flush(zlib.Z_FULL_FLUSH)
    assert c.compress(bytes(chunk_size)) + c.flush(zlib.Z_FULL_FLUSH) == again
    crc = 0
    zero_chunk = bytes(chunk_size)
    for _ in range(size // chunk_size):
        crc = zlib.crc32(zero_chunk, crc)
    body = head + first + again * (size // chunk_size - 1) + b"\x03\x00"  # an empty final block
    return body, crc


def stored_jar_with_raw_entry(path, name, method, data, crc, size, main="app.Main"):
    """A ZIP whose one extra entry is written from given compressed bytes and claimed size."""
    out = bytearray()
    entries = []

    def add(entry_name, entry_method, payload, entry_crc, entry_size):
        raw = entry_name.encode()
        entries.append((raw, entry_method, len(payload), entry_crc, entry_size, len(out)))
        out.extend(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, entry_method, 0, 0x21, entry_crc, len(payload),
                               entry_size, len(raw), 0) + raw)
        out.extend(payload)

    text = manifest(main).encode()
    add("META-INF/MANIFEST.MF", 0, text, zlib.crc32(text), len(text))
    main_class = class_file("Main")
    add("app/Main.class", 0, main_class, zlib.crc32(main_class), len(main_class))
    add(name, method, data, crc, size)
    directory = len(out)
    for raw, entry_method, csize, entry_crc, entry_size, offset in entries:
        out.extend(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, entry_method, 0, 0x21, entry_crc, csize,
                               entry_size, len(raw), 0, 0, 0, 0, 0, offset) + raw)
    out.extend(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(out) - directory,
                           directory, 0))
    open(path, "wb").write(out)
    return path


def build_measured(args):
    """Runs quorvel and returns (CompletedProcess-like tuple of rc, stderr, peak RSS in MiB)."""
    with open(os.devnull, "rb") as nothing:
        child = subprocess.Popen([QUORVEL, *args], stdin=nothing, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
        out, err = child.stdout.read(), child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    return child.returncode, out, err, usage.ru_maxrss / 1024


class ClassPath(Work):
    def make_application(self):
        """app.jar -> lib/b.jar -> lib/c.jar (and back to app.jar), a missing element, then d.jar and
        a class folder on the command line."""
        os.makedirs(self.path("lib"))
        self.app = make_jar(self.path("app.jar"), {
            "app/Main.class": class_file("Main"), "app/Dup.class": class_file("Dup-app"),
            "app/notes.txt": b"app notes", "META-INF/services/app.Service": b"app.Impl\n"},
            manifest=manifest(class_path="lib/b.jar missing.jar lib/b.jar"))
        self.b = make_jar(self.path("lib/b.jar"), {
            "b/B.class": class_file("B"), "res.txt": b"from b", "META-INF/services/app.Service": b"b.Impl\n",
            # Signature files stay with their JAR as plain entries.
            "META-INF/B.SF": b"Signature-Version: 1.0\r\n", "META-INF/B.RSA": b"\x30\x82"},
            # A percent-encoded zero byte names no file, not the z.jar the name would be cut to.
            manifest=manifest(main=None, class_path="c.jar ../app.jar z.jar%00.txt"))
        make_jar(self.path("lib/z.jar"), {"z.txt": b"z"})
        self.c = make_jar(self.path("lib/c.jar"), {"app/Dup.class": class_file("Dup-c"), "c/C.class": class_file("C")},
                          manifest=manifest(main=None))
        self.d = make_jar(self.path("d.jar"), {"res.txt": b"from d", "d/D.class": class_file("D")}, manifest=None)
        os.makedirs(self.path("classes/e/sub"))
        open(self.path("classes/e/E.class"), "wb").write(class_file("E"))
        open(self.path("classes/e/sub/e.properties"), "wb").write(b"k=v\n")
        # A class folder's manifest does not extend the class path (java reads Class-Path of JARs only).
        os.makedirs(self.path("classes/META-INF"))
        self.folder_manifest = manifest(main=None, class_path="not-followed.jar").encode()
        open(self.path("classes/META-INF/MANIFEST.MF"), "wb").write(self.folder_manifest)
        make_jar(self.path("classes/not-followed.jar"), {"n.txt": b"n"})

    def test_class_path_order_identity_and_chains(self):
        self.make_application()
        out = self.path("App.exe")
        r = quorvel("build", self.app, self.d, self.path("classes"), "-o", out, "--payload", "payload")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("main class app.Main (from the manifest of app.jar)", r.stdout)
        self.assertIn("missing.jar", r.stderr)          # a missing Class-Path element is named
        self.assertIn("app.jar (a cycle)", r.stderr)     # the way back to app.jar is taken once
        self.assertIn("names z.jar%00.txt, which is not a local file; it is left out", r.stderr)
        p = payload_of(out)
        self.assertEqual(p.main_class, "app.Main")
        self.assertEqual([j["name"] for j in p.jars], ["app.jar", "lib/b.jar", "lib/c.jar", "d.jar", "classes"])
        self.assertEqual([j["flags"] for j in p.jars], [0, 0, 0, 0, payload_format.JAR_FOLDER])
        sources = [zip_files(self.app), zip_files(self.b), zip_files(self.c), zip_files(self.d),
                   {"META-INF/": b"", "META-INF/MANIFEST.MF": self.folder_manifest, "e/": b"",
                    "e/E.class": class_file("E"), "e/sub/": b"", "e/sub/e.properties": b"k=v\n",
                    "not-followed.jar": open(self.path("classes/not-followed.jar"), "rb").read()}]
        next_first = 0
        for j, jar in enumerate(p.jars):
            with self.subTest(jar=jar["name"]):
                self.assertEqual(jar["first"], next_first)  # entries contiguous, jar after jar
                next_first += jar["count"]
                names = [p.entries[i]["name"] for i in p.jar_entries(j)]
                expected = list(sources[j])
                self.assertEqual(names, sorted(expected) if j == 4 else expected)  # the JAR's own order
                for i in p.jar_entries(j):
                    e = p.entries[i]
                    self.assertEqual(e["jar"], j)
                    self.assertEqual(bool(e["flags"] & payload_format.ENTRY_DIRECTORY), e["name"].endswith("/"))
                    self.assertEqual(p.read(i), sources[j][e["name"]], e["name"])
                manifest_index = jar["manifest"]
                if "META-INF/MANIFEST.MF" in sources[j]:
                    self.assertEqual(p.entries[manifest_index]["name"], "META-INF/MANIFEST.MF")
                else:
                    self.assertEqual(manifest_index, payload_format.NONE)
        self.assertEqual(next_first, len(p.entries))
        # Every name is found through the hash table, then its chain, in class path order.
        for name, jars in (("app/Dup.class", [0, 2]), ("res.txt", [1, 3]), ("META-INF/services/app.Service", [0, 1]),
                           ("META-INF/MANIFEST.MF", [0, 1, 2, 4]), ("e/sub/", [4]), ("nothing.txt", [])):
            with self.subTest(name=name):
                self.assertEqual([p.entries[i]["jar"] for i in p.find(name)], jars)
        distinct = {e["name"] for e in p.entries}
        self.assertGreaterEqual(p.slots, 2 * len(distinct))
        for name in distinct:
            self.assertEqual(p.entries[p.find(name)[0]]["name"], name)
        shown = quorvel("inspect", out)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        for text in ("5 JARs", "JAR 2  lib/c.jar: ", "app/Dup.class (taken from app.jar)", "a class folder",
                     "also in an earlier JAR (each found by getResources): 2 resources"):
            self.assertIn(text, shown.stdout)

    def test_class_order_lays_the_recorded_classes_first(self):
        self.make_application()
        # The lines a user may give: logs of Java 8 and of 9 and later, names in either spelling,
        # and lines that name nothing of the class path.
        order = self.path("classes.log")
        open(order, "w").write("\n".join([
            "[0.021s][info][class,load] java.lang.Object source: shared objects file",
            "[0.072s][info][class,load] d.D source: file:/somewhere/d.jar",
            "[Loaded app.Dup from file:/somewhere/app.jar]",   # the first of its name: app.jar's
            "  e/E.class  ",
            "# a comment",
            "",
            "c.C",
            "d.D",                                              # named again: laid out once
            "app/Main",
            "no.Such",
            "[0.1s][info][class,load] app.Main$$Lambda/0x0000000801001000 source: app.Main",
        ]) + "\r\n")
        out = self.path("App.exe")
        r = quorvel("build", self.app, self.d, self.path("classes"), "-o", out, "--payload", "payload",
                    "--class-order", order)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("5 of the 8 classes that --class-order names laid out first", r.stdout)
        p = payload_of(out)
        placed = sorted((e for e in p.entries if e["length"]), key=lambda e: e["offset"])
        self.assertEqual([(e["name"], p.jars[e["jar"]]["name"]) for e in placed[:5]],
                         [("d/D.class", "d.jar"), ("app/Dup.class", "app.jar"), ("e/E.class", "classes"),
                          ("c/C.class", "lib/c.jar"), ("app/Main.class", "app.jar")])
        # Otherwise the same payload: every entry reads as it did, and no order is no change.
        plain = self.path("Plain.exe")
        self.assertEqual(quorvel("build", self.app, self.d, self.path("classes"), "-o", plain, "--payload",
                                 "payload").returncode, 0)
        q = payload_of(plain)
        self.assertEqual(sorted((e["name"], e["jar"], q.read(i)) for i, e in enumerate(q.entries)),
                         sorted((e["name"], e["jar"], p.read(i)) for i, e in enumerate(p.entries)))
        empty = self.path("empty.log")
        open(empty, "w").close()
        again = self.path("Again.exe")
        self.assertEqual(quorvel("build", self.app, self.d, self.path("classes"), "-o", again, "--payload", "payload",
                                 "--class-order", empty).returncode, 0)
        self.assertEqual(rcdata(again)["PAYLOAD"], rcdata(plain)["PAYLOAD"])
        # Refused: a file that is not there, and the archives, which have no layout to order.
        for options, message in ((["--payload", "payload", "--class-order", self.path("none.log")], "none.log"),
                                 (["--payload", "archives", "--class-order", order],
                                  "--class-order lays out the indexed payload: give --payload payload")):
            with self.subTest(options=options):
                r = quorvel("build", self.app, "-o", self.path("Refused.exe"), *options)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(self.path("Refused.exe")))

    def test_archives_merge_the_class_path_first_wins(self):
        self.make_application()
        out = self.path("Old.exe")
        r = quorvel("build", self.app, self.d, "-o", out, "--payload", "archives")
        self.assertEqual(r.returncode, 0, r.stderr)
        import gzip
        import io
        rc = rcdata(out)
        classes = zipfile.ZipFile(io.BytesIO(gzip.decompress(rc["CLASSES_PACK_GZ"])))
        others = zipfile.ZipFile(io.BytesIO(gzip.decompress(rc["RESOURCES_GZ"])))
        self.assertEqual(classes.read("app/Dup.class"), class_file("Dup-app"))
        self.assertIn("d/D.class", classes.namelist())
        self.assertEqual(others.read("res.txt"), b"from b")
        self.assertIn("Main-Class: app.Main", classes.read("META-INF/MANIFEST.MF").decode())

    def test_a_name_twice_in_one_jar_is_taken_later_in_the_place_of_the_first(self):
        # As java's JarFile reads it: the later entry of a name, where the first one stood. The
        # first name found twice comes late (the entries before it keep their places) and another
        # one three times.
        jar = self.path("twice.jar")
        written = [("META-INF/MANIFEST.MF", manifest().encode()), ("a.txt", b"first a"), ("b.txt", b"first b"),
                   ("c.txt", b"c"), ("b.txt", b"second b"), ("d.txt", b"d"), ("a.txt", b"second a"),
                   ("b.txt", b"third b"), ("e/E.class", class_file("E"))]
        import warnings
        with warnings.catch_warnings(), zipfile.ZipFile(jar, "w", zipfile.ZIP_DEFLATED) as z:
            warnings.simplefilter("ignore")  # zipfile warns of each name written twice
            for name, data in written:
                z.writestr(name, data)
        out = self.path("Twice.exe")
        r = quorvel("build", jar, "-o", out, "--payload", "payload")
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, times in (("a.txt", 1), ("b.txt", 2), ("c.txt", 0)):
            self.assertEqual(r.stderr.count("holds %s twice; the later one is taken" % name), times, r.stderr)
        p = payload_of(out)
        self.assertEqual([(e["name"], p.read(i)) for i, e in enumerate(p.entries)],
                         [("META-INF/MANIFEST.MF", manifest().encode()), ("a.txt", b"second a"),
                          ("b.txt", b"third b"), ("c.txt", b"c"), ("d.txt", b"d"), ("e/E.class", class_file("E"))])
        self.assertEqual(p.jars[0]["manifest"], 0)
        for name in ("a.txt", "b.txt", "e/E.class"):
            self.assertEqual(len(p.find(name)), 1, name)

    def test_main_class_option_multi_release_and_versions(self):
        mr = make_jar(self.path("mr.jar"), {
            "app/Main.class": class_file("Main"), "META-INF/versions/9/app/Main.class": class_file("M9"),
            "META-INF/versions/11/": b"", "META-INF/versions/11/app/Main.class": class_file("M11"),
            "META-INF/versions/63/x.txt": b"63"},
            manifest=manifest(main=None, extra="Multi-Release:  TRUE \r\n"))
        plain = make_jar(self.path("plain.jar"), {"META-INF/versions/abc/x.txt": b"not versioned"},
                         manifest=manifest(main=None))
        out = self.path("Mr.exe")
        r = quorvel("build", mr, plain, "--main-class", "app.Main", "-o", out, "--payload", "payload")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("main class app.Main (from --main-class)", r.stdout)
        p = payload_of(out)
        self.assertEqual(p.main_class, "app.Main")
        self.assertEqual(p.jars[0]["flags"], payload_format.JAR_MULTI_RELEASE)
        self.assertEqual(p.jars[0]["versions"], (1 << 9) | (1 << 11) | (1 << 63))
        self.assertEqual((p.jars[1]["flags"], p.jars[1]["versions"]), (0, 0))
        self.assertEqual(p.read(p.find("META-INF/versions/11/app/Main.class")[0]), class_file("M11"))
        self.assertIn("multi-release (versions 9, 11, 63)", quorvel("inspect", out).stdout)

    def test_libraries_that_list_the_class_path_and_the_option_for_them(self):
        app = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")},
                       manifest=manifest(class_path="extra.jar"))
        make_jar(self.path("extra.jar"), {"extra.txt": b"x"}, manifest=manifest(main=None))
        libraries = {
            "guava.jar": ("com/google/common/reflect/ClassPath.class", "Guava's ClassPath"),
            "spring-core.jar": ("org/springframework/core/io/support/PathMatchingResourcePatternResolver.class",
                                "Spring's classpath*: patterns"),
            "jython.jar": ("org/python/core/PySystemState.class", "Jython"),
            "reflections.jar": ("org/reflections/Reflections.class", "Reflections"),
            "checkstyle.jar": ("com/puppycrawl/tools/checkstyle/PackageObjectFactory.class", "Checkstyle"),
        }
        libs = [make_jar(self.path(name), {marker: class_file("X")}, manifest=manifest(main=None))
                for name, (marker, _) in libraries.items()]
        again = make_jar(self.path("guava-copy.jar"), {"com/google/common/reflect/ClassPath.class": class_file("Y")},
                         manifest=manifest(main=None))
        out = self.path("Scan.exe")
        r = quorvel("build", app, *libs, again, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        warnings = [line for line in r.stderr.splitlines() if "lists the class path" in line]
        self.assertEqual(len(warnings), len(libraries), "one warning per library, not per copy:\n" + r.stderr)
        for line, (name, (_, library)) in zip(warnings, libraries.items()):
            self.assertIn(name, line)
            self.assertIn(library, line)
            self.assertIn("--class-path-files", line)
        self.assertTrue(all(j["flags"] & payload_format.JAR_AS_FILE == 0 for j in payload_of(out).jars))

        r = quorvel("build", app, *libs, "-o", out, "--class-path-files")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("lists the class path", r.stderr, "the option is given: nothing to suggest")
        jars = payload_of(out).jars
        self.assertTrue(all(j["flags"] & payload_format.JAR_AS_FILE for j in jars))
        self.assertEqual([j["name"] for j in jars if j["flags"] & payload_format.JAR_BY_MANIFEST], ["extra.jar"],
                         "java.class.path will leave out what a manifest's Class-Path reached")
        self.assertIn("real JAR files in the user's cache", quorvel("inspect", out).stdout)

        r = quorvel("build", app, "-o", self.path("No.exe"), "--class-path-files", "--payload", "archives")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--class-path-files", r.stderr)
        self.assertFalse(os.path.exists(self.path("No.exe")))

    def test_entries_across_blocks_and_stored_blocks(self):
        rng = __import__("random").Random(5)
        entries = {"app/Main.class": class_file("Main")}
        entries["big/noise.bin"] = rng.randbytes(3 * MIB + 12345)          # spans a hundred blocks, never shrinks
        entries["big/text.txt"] = b"".join(b"line %d of a long text\n" % i for i in range(200000))
        for i in range(3000):
            entries["app/p%d/C%d.class" % (i % 7, i)] = pooled_class("C%d" % i) * rng.randint(1, 40)
        entries["empty.txt"] = b""
        jar = make_jar(self.path("big.jar"), entries)
        one, every = self.path("one.exe"), self.path("every.exe")
        self.build(jar, one, "--payload", "payload", "--threads", "1")
        self.build(jar, every, "--payload", "payload")
        self.assertEqual(rcdata(one)["PAYLOAD"], rcdata(every)["PAYLOAD"])
        p = payload_of(every)
        self.assertEqual((p.version, p.block_size), (4, 1 << 15))
        self.assertGreater(len(p.index_chunks), 3)  # 3,000 entries: an index of several chunks
        # The dictionary holds the strings the class files share, not one class's own.
        self.assertIn(b"\x01\x00\x04Code", p.dictionary)
        self.assertIn(b"\x01\x00\x10java/lang/Object", p.dictionary)
        self.assertNotIn(b"C1234", p.dictionary)
        self.assertGreaterEqual(p.stored_blocks(), 2)  # the noise does not shrink: stored as it is
        files = zip_files(jar)
        for i, e in enumerate(p.entries):
            self.assertEqual(p.read(i), files[e["name"]], e["name"])
        # The layout: no entry smaller than a block is split between two; a larger one begins a
        # block; the entries that begin in a block lie smallest first, after what came in from
        # the block before; the bytes no entry holds are zeros.
        placed = sorted((e for e in p.entries if e["length"]), key=lambda e: e["offset"])
        size = p.block_size
        for e in placed:
            first, last = e["offset"] // size, (e["offset"] + e["length"] - 1) // size
            if e["length"] < size:
                self.assertEqual(first, last, e["name"])
            else:
                self.assertEqual(e["offset"] % size, 0, e["name"])
        by_block = {}
        for e in placed:
            if e["length"] < size:
                by_block.setdefault(e["offset"] // size, []).append(e["length"])
        self.assertTrue(all(lengths == sorted(lengths) for lengths in by_block.values()))
        self.assertGreater(len(by_block), 100)
        stream = b"".join(p.block(b) for b in range(p.block_count))
        held = bytearray(len(stream))
        for e in placed:
            held[e["offset"]:e["offset"] + e["length"]] = b"\x01" * e["length"]
        gaps = bytes(b for b, h in zip(stream, held) if not h)
        self.assertEqual(gaps.count(0), len(gaps))
        self.assertEqual(p.data_size, placed[-1]["offset"] + placed[-1]["length"])
        self.assertLess(p.data_size, 1.1 * sum(len(v) for v in files.values()))


class ClassPathRefusals(Work):
    def test_each_names_the_jar_exits_1_and_writes_nothing(self):
        os.makedirs(self.path("lib"))
        good = make_jar(self.path("good.jar"), {"app/Main.class": class_file("Main")})
        damaged_lib = self.path("lib/damaged.jar")
        data = bytearray(open(make_jar(self.path("d.jar"), {"x/X.class": class_file("X") * 50}), "rb").read())
        data[60:70] = b"\xff" * 10
        open(damaged_lib, "wb").write(data)
        uses_damaged = make_jar(self.path("uses.jar"), {"app/Main.class": class_file("Main")},
                                manifest=manifest(class_path="lib/damaged.jar"))
        non_utf8 = self.path("latin1.jar")
        raw = open(make_jar(self.path("l.jar"), {"app/Main.class": class_file("Main"), "badX.txt": b"x"}), "rb").read()
        open(non_utf8, "wb").write(raw.replace(b"badX", b"bad\xff"))
        malformed = {}
        for label, folder in (("letters", "abc"), ("too old", "8"), ("leading zero", "09"), ("too new", "64")):
            malformed[label] = make_jar(self.path("mr-%s.jar" % folder), {
                "app/Main.class": class_file("Main"), "META-INF/versions/%s/app/Main.class" % folder: class_file("V")},
                manifest=manifest(extra="Multi-Release: true\r\n"))
        file_in_versions = make_jar(self.path("mr-file.jar"), {"app/Main.class": class_file("Main"),
                                                               "META-INF/versions/11": b"a file"},
                                    manifest=manifest(extra="Multi-Release: true\r\n"))
        small = zlib.compressobj(6, zlib.DEFLATED, -15)
        tiny = small.compress(b"abc") + small.flush()
        claims_4gib = stored_jar_with_raw_entry(self.path("claims.jar"), "huge.bin", 8, tiny, zlib.crc32(b"abc"),
                                                0xFFFFFFF0)
        wrong_size = stored_jar_with_raw_entry(self.path("wrong.jar"), "short.bin", 8, tiny, zlib.crc32(b"abc"), 2)
        latin1_folder = self.path("classes")
        os.makedirs(latin1_folder)
        open(os.path.join(os.fsencode(latin1_folder), b"bad\xff.txt"), "wb").write(b"x")
        out = self.path("Out.exe")
        cases = [
            # (name, command-line elements, exit code, words in the message)
            ("file name in a class folder not UTF-8", [good, latin1_folder], 1, "whose name is not UTF-8"),
            ("named twice", [good, good], 1, "good.jar is named twice"),
            ("named twice, spelled otherwise", [good, os.path.join(self.dir, ".", "good.jar")], 1, "named twice"),
            ("damaged library on the command line", [good, damaged_lib], 1, "damaged.jar is damaged"),
            ("damaged library through Class-Path", [uses_damaged], 1,
             "lib/damaged.jar (in the Class-Path of uses.jar) is damaged"),
            ("entry name not UTF-8", [non_utf8], 1, "latin1.jar holds an entry whose name is not UTF-8"),
            ("file inside META-INF/versions", [file_in_versions], 1, "malformed entry META-INF/versions/11"),
            ("entry claims 4 GiB from a few bytes", [claims_4gib], 1, "more than deflate can produce"),
            ("entry larger than it claims", [wrong_size], 1, "holds more bytes than its directory claims"),
            ("missing element", [good, self.path("none.jar")], 1, "cannot read"),
        ] + [("multi-release versions: " + label, [jar], 1, "is a multi-release JAR with a malformed entry")
             for label, jar in malformed.items()]
        for name, elements, code, words in cases:
            for kind in ("payload", "archives"):
                with self.subTest(case=name, payload=kind):
                    open(out, "wb").write(b"old")
                    r = quorvel("build", *elements, "-o", out, "--payload", kind)
                    self.assertEqual(r.returncode, code, r.stderr)
                    self.assertIn(words, r.stderr)
                    self.assertTrue(r.stderr.startswith("quorvel: "), r.stderr)
                    self.assertEqual(open(out, "rb").read(), b"old")


    def test_a_damaged_small_entry_is_named_with_what_is_wrong_with_it(self):
        """An entry smaller than a block is inflated whole in one call; when that fails, the checked
        reader reads it again and names the fault, on any number of threads and in both payloads."""
        text = b"".join(b"line %d of a resource that is read whole\n" % i for i in range(400))
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = packer.compress(text) + packer.flush()
        bad_type = bytes([packed[0] | 0x06]) + packed[1:]  # block type 3, which deflate does not have
        crc = zlib.crc32(text)
        cases = [
            # (name, compressed bytes, CRC, claimed size, what the message says of the entry)
            ("a block of no known type", bad_type, crc, len(text), "cannot be decompressed"),
            ("compressed data cut short", packed[:len(packed) // 2], crc, len(text), "is cut short"),
            ("fewer bytes than claimed", packed, crc, len(text) + 10, "holds fewer bytes than its directory claims"),
            ("more bytes than claimed", packed, crc, len(text) - 10, "holds more bytes than its directory claims"),
            ("wrong CRC", packed, crc ^ 1, len(text), "fails its CRC check"),
        ]
        out = self.path("Out.exe")
        for name, data, entry_crc, size, why in cases:
            jar = stored_jar_with_raw_entry(self.path("damaged.jar"), "res/big.txt", 8, data, entry_crc, size)
            for kind, threads in (("payload", "1"), ("payload", "4"), ("archives", "1")):
                with self.subTest(case=name, payload=kind, threads=threads):
                    open(out, "wb").write(b"old")
                    r = quorvel("build", jar, "-o", out, "--payload", kind, "--threads", threads)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("damaged.jar is damaged: entry res/big.txt " + why, r.stderr)
                    self.assertEqual(open(out, "rb").read(), b"old")

    def test_a_damaged_entry_across_blocks_is_named_wherever_it_lies(self):
        """An entry that spans blocks is read whole ahead of its blocks, by the worker of a block
        32 before its first, or by its own first block's worker near the stream's start: either
        way its fault is named, and the build waits for no piece that never comes."""
        rng = __import__("random").Random(11)
        out = self.path("Out.exe")
        for name, fillers in (("in the first blocks", 0), ("read ahead", 40)):
            entries = {"app/Main.class": class_file("Main")}
            entries.update({"fill/%02d.bin" % i: rng.randbytes(32 << 10) for i in range(fillers)})  # a block each
            entries["res/big.bin"] = rng.randbytes(100 << 10)  # deflate stores it: a flipped byte fails the CRC
            jar = make_jar(self.path("spans.jar"), entries)
            data = bytearray(open(jar, "rb").read())
            with zipfile.ZipFile(jar) as z:
                big = z.getinfo("res/big.bin")
            data[big.header_offset + 30 + len(big.filename) + 1000] ^= 0xFF
            open(jar, "wb").write(data)
            for threads in ("1", "4", "15"):
                with self.subTest(case=name, threads=threads):
                    open(out, "wb").write(b"old")
                    r = quorvel("build", jar, "-o", out, "--payload", "payload", "--threads", threads)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("spans.jar is damaged: entry res/big.bin fails its CRC check", r.stderr)
                    self.assertEqual(open(out, "rb").read(), b"old")

    def test_a_large_directory_names_its_first_damaged_entry_whatever_the_threads(self):
        """A directory of thousands of entries is read on several threads: the fault reported is
        still that of the first damaged entry in the directory's order."""
        entries = {"app/Main.class": class_file("Main")}
        entries.update({"p/E%05d.txt" % i: b"entry %d" % i for i in range(9000)})
        jar = make_jar(self.path("many.jar"), entries)
        data = bytearray(open(jar, "rb").read())
        with zipfile.ZipFile(jar) as z:
            infos = {i.filename: i for i in z.infolist()}
        for name in ("p/E07000.txt", "p/E02500.txt", "p/E08999.txt"):  # local headers lost
            data[infos[name].header_offset:infos[name].header_offset + 4] = b"XXXX"
        open(jar, "wb").write(data)
        for threads in ("1", "3", "15"):
            with self.subTest(threads=threads):
                r = quorvel("build", jar, "-o", self.path("Out.exe"), "--threads", threads)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("entry p/E02500.txt has no local header", r.stderr)


class ChangingInputs(Work):
    def test_a_jar_changed_while_it_is_read_is_named_and_nothing_is_written(self):
        """A JAR cut short or written again at any moment of its reading (the shim does it once it
        is mapped, or once its first pages are read) ends the build with one message naming it:
        not a bus error, not damage, not an executable made of two versions of the file."""
        entries = {"app/Main.class": class_file("Main")}
        entries.update({"data/%02d.bin" % i: os.urandom(256 << 10) for i in range(32)})
        jar = make_jar(self.path("big.jar"), entries)
        lib = make_jar(self.path("lib.jar"), {"lib/L.class": class_file("L")}, manifest=None)
        out = self.path("Out.exe")
        cases = [("mapped", "cut:4096"), ("mapped", "cut:0"), ("mapped", "rewrite"), ("reading", "cut:4096"),
                 ("reading", "cut:%d" % (os.path.getsize(jar) // 2)), ("reading", "rewrite")]
        original = open(jar, "rb").read()
        for moment, action in cases:
            for kind in ("payload", "archives"):
                with self.subTest(moment=moment, action=action, payload=kind):
                    open(jar, "wb").write(original)
                    open(out, "wb").write(b"old")
                    r = subprocess.run([QUORVEL, "build", jar, lib, "-o", out, "--payload", kind],
                                       capture_output=True, text=True,
                                       env={**os.environ, "LD_PRELOAD": os.environ["INPUT_CHANGE_SHIM"],
                                            "QUORVEL_SHIM_CHANGE": "%s %s %s" % (jar, moment, action)})
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr, "quorvel: %s changed while it was read\n" % os.path.realpath(jar))
                    self.assertEqual(open(out, "rb").read(), b"old")
                    self.assertEqual([f for f in os.listdir(self.dir) if ".tmp" in f], [])


    def test_a_build_failing_midway_leaves_the_earlier_output(self):
        """The payload goes to the new file as it is compressed: a failure once part of it is
        written (the file may not grow further, or an entry near the end is damaged) leaves the
        earlier output as it was and no temporary file."""
        rng = __import__("random").Random(7)
        entries = {"app/Main.class": class_file("Main")}
        entries.update({"data/%02d.bin" % i: rng.randbytes(256 << 10) for i in range(24)})
        jar = make_jar(self.path("big.jar"), entries)
        damaged = self.path("damaged.jar")
        with zipfile.ZipFile(damaged, "w") as z:
            for name, data in entries.items():
                z.writestr(name, data, zipfile.ZIP_DEFLATED)
            z.writestr("zz/last.bin", rng.randbytes(64 << 10), zipfile.ZIP_STORED)
        data = bytearray(open(damaged, "rb").read())
        with zipfile.ZipFile(damaged) as z:
            last = z.getinfo("zz/last.bin")
        data[last.header_offset + 30 + len(last.filename) + 1000] ^= 0xFF  # its bytes, not its headers
        open(damaged, "wb").write(data)

        def no_larger_than_a_mib():
            resource.setrlimit(resource.RLIMIT_FSIZE, (MIB, MIB))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # the write fails instead of ending the process

        out = self.path("Out.exe")
        cases = [("file limit", jar, no_larger_than_a_mib, "File too large"),
                 ("damaged near the end", damaged, None, "zz/last.bin fails its CRC check")]
        for name, source, limit, words in cases:
            for threads in ("1", "4"):
                with self.subTest(case=name, threads=threads):
                    open(out, "wb").write(b"old")
                    r = subprocess.run([QUORVEL, "build", source, "-o", out, "--main-class", "app.Main", "--payload",
                                        "payload", "--threads", threads], capture_output=True, text=True,
                                       preexec_fn=limit, restore_signals=False)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(words, r.stderr)
                    self.assertEqual(open(out, "rb").read(), b"old")
                    self.assertEqual([f for f in os.listdir(self.dir) if ".tmp" in f], [])
        # Without the limit the same build succeeds: the limit, not the input, stopped it.
        self.build(jar, out, "--payload", "payload")
        self.assertGreater(os.path.getsize(out), 4 * MIB)


class Bounded(Work):
    """Memory follows the bytes that are there, not what an input claims."""

    def test_a_gib_entry_in_a_small_jar_is_streamed(self):
        body, crc = zeros_deflated(1 << 30, -15)
        jar = stored_jar_with_raw_entry(self.path("zeros.jar"), "zeros.bin", 8, body, crc, 1 << 30)
        self.assertLess(os.path.getsize(jar), 2 * MIB)
        out = self.path("Zeros.exe")
        code, _, err, peak = build_measured(["build", jar, "-o", out, "--payload", "payload", "-q"])
        self.assertEqual(code, 0, err)
        self.assertLess(peak, 400, "peak memory %.0f MiB for a 1 GiB entry" % peak)
        p = payload_of(out)
        zeros = p.find("zeros.bin")[0]
        self.assertEqual(p.entries[zeros]["length"], 1 << 30)
        last = p.block(p.block_count - 1)
        self.assertEqual(last, bytes(len(last)))
        # The two archives are made in memory: they are refused past their limit, before any inflation.
        code, _, err, peak = build_measured(["build", jar, "-o", out, "--payload", "archives"])
        self.assertEqual(code, 1, err)
        self.assertIn("--payload archives takes at most 512 MiB", err)
        self.assertLess(peak, 100)

    def test_inspect_of_overlapping_resources_and_of_an_archive_of_a_gib(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main"), "r.bin": os.urandom(MIB)})
        exe = self.build(jar, self.path("App.exe"), "--payload", "archives")
        # Every leaf of the resource tree pointed at the largest resource's bytes.
        pe = pefile.PE(exe)
        leaves = [lang.data.struct for t in pe.DIRECTORY_ENTRY_RESOURCE.entries for n in t.directory.entries
                  for lang in n.directory.entries]
        big = max(leaves, key=lambda d: d.Size)
        for d in leaves:
            d.OffsetToData, d.Size = big.OffsetToData, big.Size
        overlapping = self.path("overlap.exe")
        pe.write(overlapping)
        code, _, err, peak = build_measured(["inspect", overlapping])
        self.assertEqual(code, 1, err)
        self.assertIn("resources overlap", err)
        # An archive that inflates to a quarter of a GiB is listed as a stream.
        body, crc = zeros_deflated(1 << 28, -15)
        zeros = stored_jar_with_raw_entry(self.path("zeros.jar"), "zeros.bin", 8, body, crc, 1 << 28)
        old = self.build(zeros, self.path("Old.exe"), "--payload", "archives", "-q")
        code, out, err, peak = build_measured(["inspect", old])
        self.assertEqual(code, 0, err)
        self.assertIn("Resources archive   1 files, 268435456 bytes", out)
        self.assertLess(peak, 100, "inspect took %.0f MiB" % peak)

    def test_inspect_reads_a_build_of_classes_only(self):
        jar = make_jar(self.path("classes.jar"), {"app/Main.class": class_file("Main")})
        for kind in ("archives", "payload"):
            with self.subTest(payload=kind):
                exe = self.build(jar, self.path(kind + ".exe"), "--payload", kind)
                r = quorvel("inspect", exe)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("app.Main", r.stdout)

    def test_extract_writes_one_resource(self):
        jar = make_jar(self.path("app.jar"), {"app/Main.class": class_file("Main")})
        exe = self.build(jar, self.path("App.exe"), "--payload", "payload")
        target = self.path("payload.bin")
        r = quorvel("inspect", exe, "--extract", "PAYLOAD", "-o", target)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(open(target, "rb").read(), rcdata(exe)["PAYLOAD"])
        r = quorvel("inspect", exe, "--extract", "CLASSES_PACK_GZ", "-o", self.path("none.bin"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("no RT_RCDATA resource named CLASSES_PACK_GZ", r.stderr)
        self.assertFalse(os.path.exists(self.path("none.bin")))


if __name__ == "__main__":
    group = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)  # a group that ran nothing fails
