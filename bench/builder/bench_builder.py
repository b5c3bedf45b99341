#!/usr/bin/python3
"""Wraps a generated JAR of about 50 MB (class files and PNG pictures) and prints the time and
peak memory of `quorvel build`, the time `gzip -6` takes for the same bytes (the two uncompressed
archives), their ratio (goal: 1.3 or less) and the sizes involved. Best of three runs each."""
import argparse
import gzip
import os
import random
import struct
import subprocess
import time
import zipfile
import zlib

import pefile


NIBBLES = bytes(b & 0xF0 for b in range(256))


def png(rng, width, height):
    """A PNG of noisy pixels: it compresses about as badly as a photo does."""
    noise = rng.randbytes(width * 3 * height).translate(NIBBLES)
    stride = width * 3
    rows = b"".join(b"\0" + noise[y * stride:(y + 1) * stride] for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def make_jar(path):
    rng = random.Random(7)
    words = [("field%d" % i).encode() for i in range(400)] + [b"java/lang/String", b"Ljava/util/List;", b"<init>"]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n\r\n")
        z.writestr("app/Main.class", b"\xca\xfe\xba\xbe\0\0\0\x34main")
        for i in range(8000):
            body = b"".join(rng.choice(words) + bytes([rng.getrandbits(8)]) for _ in range(300))
            z.writestr("app/p%d/C%d.class" % (i % 40, i), b"\xca\xfe\xba\xbe\0\0\0\x34" + body)
        for i in range(700):
            z.writestr("app/pictures/picture%04d.png" % i, png(rng, 120, 320))


def best_of(n, run):
    return min(run() for _ in range(n))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--work", required=True)
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    jar = os.path.join(a.work, "bench-input.jar")
    if not os.path.exists(jar):
        print("generating", jar, "...", flush=True)
        make_jar(jar)
    exe = os.path.join(a.work, "Bench.exe")
    peak = [0]

    def build():
        start = time.perf_counter()
        child = subprocess.Popen([a.quorvel, "build", jar, "-o", exe, "-q"])
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        if status != 0:
            raise SystemExit("quorvel build failed")
        peak[0] = max(peak[0], usage.ru_maxrss)
        return elapsed

    build_time = best_of(3, build)
    pe = pefile.PE(exe)
    archives = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == 10:
            for n in t.directory.entries:
                if str(n.name) in ("CLASSES_PACK_GZ", "RESOURCES_GZ"):
                    d = n.directory.entries[0].data.struct
                    archives[str(n.name)] = pe.get_data(d.OffsetToData, d.Size)
    raw = os.path.join(a.work, "archives.raw")
    with open(raw, "wb") as f:
        for name in ("CLASSES_PACK_GZ", "RESOURCES_GZ"):
            f.write(gzip.decompress(archives[name]))

    def gzip6():
        start = time.perf_counter()
        with open(raw, "rb") as src, open(os.devnull, "wb") as sink:
            subprocess.run(["gzip", "-6", "-c"], stdin=src, stdout=sink, check=True)
        return time.perf_counter() - start

    gzip_time = best_of(3, gzip6)
    mb = 1024 * 1024
    print(f"input JAR           {os.path.getsize(jar) / mb:8.1f} MB")
    print(f"uncompressed        {os.path.getsize(raw) / mb:8.1f} MB (both archives before gzip)")
    print(f"CLASSES_PACK_GZ     {len(archives['CLASSES_PACK_GZ']) / mb:8.1f} MB")
    print(f"RESOURCES_GZ        {len(archives['RESOURCES_GZ']) / mb:8.1f} MB")
    print(f"executable          {os.path.getsize(exe) / mb:8.1f} MB")
    print(f"quorvel build       {build_time:8.2f} s, peak memory {peak[0] / 1024:.0f} MB")
    print(f"gzip -6, same bytes {gzip_time:8.2f} s")
    print(f"ratio               {build_time / gzip_time:8.2f} (goal 1.3 or less)")


if __name__ == "__main__":
    main()
