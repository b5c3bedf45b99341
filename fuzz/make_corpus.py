#!/usr/bin/python3
"""Writes the committed seed corpus of the fuzz targets into fuzz/corpus/TARGET/: small, valid
inputs of each reader, and one file for each fault found so far (named after what it is).

Run it again only to change the seeds: the files are committed, and the replay test runs them
as they are. A version resource is taken from an executable the builder wrote (argument 1), and
the payload from one it wrote with --payload payload (argument 2, the PAYLOAD resource);
example-format-2.payload and example-format-3.payload, from builders of those earlier layouts, stay
as they are committed."""
import gzip
import io
import os
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def png(width, height, cut=None):
    raw = (b"\0" + b"\x80" * width) * height
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    return data[:cut] if cut else data


def gif():
    """A 2x2 picture with a two-colour table, LZW minimum code size 2."""
    return (b"GIF89a" + struct.pack("<HHBBB", 2, 2, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
            + b"\x2c" + struct.pack("<HHHHB", 0, 0, 2, 2, 0) + b"\x02\x02\x44\x01\x00" + b"\x3b")


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory, blobs = b"", b""
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + directory + blobs


def resource_tree():
    """RT_RCDATA / "NAME" / language 0 / four bytes, laid out as a resource section at RVA 0x1000."""
    name = "NAME".encode("utf-16-le")
    types = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 10, 0x80000000 | 24)
    names = struct.pack("<IIHHHH", 0, 0, 0, 0, 1, 0) + struct.pack("<II", 0x80000000 | 72, 0x80000000 | 48)
    languages = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 0, 82)
    text = struct.pack("<H", 4) + name
    entry = struct.pack("<IIII", 0x1000 + 98, 4, 0, 0)
    tree = types + names + languages + text + entry + b"data"
    assert len(types + names) == 48 and len(types + names + languages) == 72 and len(tree) == 102
    return tree


def pe_image(section):
    """A PE32 image with one section, .rsrc at RVA 0x1000, holding the resource section given."""
    raw = (len(section) + 0x1FF) & ~0x1FF
    f = bytearray(0x200)
    f[0:2] = b"MZ"
    struct.pack_into("<I", f, 0x3C, 0x40)
    f[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", f, 0x44, 0x14C, 1, 0, 0, 0, 224, 0x0102)
    opt = 0x58
    struct.pack_into("<H", f, opt, 0x10B)
    struct.pack_into("<II", f, opt + 32, 0x1000, 0x200)
    struct.pack_into("<II", f, opt + 56, 0x1000 + ((raw + 0xFFF) & ~0xFFF), 0x200)
    struct.pack_into("<H", f, opt + 68, 2)
    struct.pack_into("<I", f, opt + 92, 16)
    struct.pack_into("<II", f, opt + 96 + 16, 0x1000, len(section))
    struct.pack_into("<8sIIIIIIHHI", f, opt + 224, b".rsrc", len(section), 0x1000, raw, 0x200, 0, 0, 0, 0, 0x40000040)
    return bytes(f) + section + b"\0" * (raw - len(section))


def jar():
    out = io.BytesIO()
    entry = lambda name: zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))  # the same bytes every run
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(entry("META-INF/MANIFEST.MF"), "Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n",
                   zipfile.ZIP_DEFLATED)
        z.writestr(entry("app/"), b"")
        z.writestr(entry("app/Main.class"), b"\xca\xfe\xba\xbe" + b"x" * 40, zipfile.ZIP_DEFLATED)
        z.writestr(entry("stored.txt"), b"stored as it is")
    return out.getvalue()


def inflate_input(data, level, dictionary, step=1024, piece=8192):
    """The inflate target's input: the block's length, the dictionary's choice (1 for 32 KiB of
    the target's own bytes, i * 31), the step and piece sizes, then the raw deflate stream."""
    flags = (1 if dictionary else 0) | ((step - 1) // 256) << 2
    if dictionary:
        d = zlib.compressobj(level, zlib.DEFLATED, -15, zdict=bytes(i * 31 & 255 for i in range(32768)))
    else:
        d = zlib.compressobj(level, zlib.DEFLATED, -15)
    stream = d.compress(data) + d.flush()
    return struct.pack(">HBB", (len(data) - 1) % 65536, flags & 255, (piece - 1) // 64) + stream


def main():
    icon_png = open(os.path.join(ROOT, "examples", "icon.png"), "rb").read()
    write("ico", "two-images.ico", ico([(16, png(16, 16)), (32, png(32, 32))]))
    write("ico", "cut-inside-its-directory.ico", bytes([0, 0, 1, 0, 1, 0, 0x10, 0x10]))
    write("ico", "icon-group.bin", struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 16, 16, 0, 0, 1, 32, 1000, 1))
    write("picture", "grey.png", png(8, 8))
    write("picture", "example-icon.png", icon_png)
    write("picture", "two-by-two.gif", gif())
    write("picture", "splash-cut-after-its-header.png", png(64, 64)[:60])
    write("picture", "one-by-30000.png", png(1, 30000))
    write("resource_tree", "one-rcdata.bin", resource_tree())
    write("pe_image", "one-rcdata.exe", pe_image(resource_tree()))
    write("zip", "small.jar", jar())
    write("zip", "empty.zip", b"PK\x05\x06" + b"\0" * 18)
    write("gzip", "small-jar.gz", gzip.compress(jar(), mtime=0))
    write("gzip", "empty.gz", gzip.compress(b"", mtime=0))
    write("launcher_text", "target-version", struct.pack("<I", 0x01080000) + b"1.8\0")
    write("launcher_text", "vm-args", b"-Xmx64m -Dtitle=My App  -Dx= -Xss1m")
    write("launcher_text", "message-format", b"Java %s or higher is required.\x0117.0.1")
    write("launcher_text", "release-file", b'IMPLEMENTOR="x"\nJAVA_VERSION="1.8.0_392"\n')
    # Argument files: the first byte is the room left for arguments.
    write("argument_file", "release-options",
          b"\x40" + "-o App.exe --product 'My App' # the rest is a comment\r\n-Dname=\"a \\\n  b\" \u65e5\n".encode())
    write("argument_file", "utf-16-with-byte-order-mark", b"\x40" + "\ufeff-o A.exe".encode("utf-16-le"))
    write("argument_file", "utf-16-without-byte-order-mark", b"\x40" + "-o A.exe".encode("utf-16-le"))
    write("argument_file", "latin-1-product-name", b"\x40" + "--product Caf\u00e9".encode("latin-1"))
    write("argument_file", "more-arguments-than-room", b"\x03" + b"a b c d e f")
    write("class_path", "zero-byte-in-a-name", b"Manifest-Version: 1.0\r\nClass-Path: z.jar%00.txt c.jar\r\n\r\n")
    write("class_path", "urls-of-every-kind",
          b"Class-Path: lib/a.jar file:/opt/b.jar FILE://host/c.jar http://x/d.jar lib/%41%2.jar\r\n  e.jar\n")
    write("forward_text", "arguments", "C:\\App\\Tool.exe\0first\0\0with space\0last".encode("utf-16-le"))
    write("forward_text", "newline-and-japanese", "Tool.exe\0two\nlines\0\u65e5\u672c\u8a9e.txt".encode("utf-16-le"))
    text = b"java/lang/Object ()V Code LineNumberTable <init> " * 300
    write("inflate", "dynamic-with-dictionary", inflate_input(text, 6, True))
    write("inflate", "stored", inflate_input(bytes(range(256)) * 20, 0, False, step=257, piece=65))
    write("inflate", "fixed", inflate_input(b"abcabcabd" * 10, 1, False, step=1, piece=1))
    if len(sys.argv) > 2:
        write("payload", "example.payload", open(sys.argv[2], "rb").read())
    if len(sys.argv) > 1:
        import pefile
        pe = pefile.PE(sys.argv[1])
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if t.id == 16:
                d = t.directory.entries[0].directory.entries[0].data.struct
                write("version_info", "version.bin", pe.get_data(d.OffsetToData, d.Size))


if __name__ == "__main__":
    main()
