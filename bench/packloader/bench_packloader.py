#!/usr/bin/python3
"""Start time and memory of PackLoader against plain `java -cp app.jar BenchMain`.

Applications of 1, 10 and 50 MB are made from real JARs of Debian packages (installed here when
missing): their entries, first JAR wins, signature files left out, recompressed into one app.jar
with the benchmark's main class. The same app.jar becomes a payload, through `quorvel build
--payload payload` and `quorvel inspect --extract PAYLOAD` when the builder can write one, else
through this script's own writer of the layout in launcher/format.h. Each run is a new JVM
process; runs are paired (plain java, then the loader, alternating which goes first) on JDK 17
and 25. Printed per size: the median time from process start to the first line printed by main,
the median peak resident memory (VmHWM) at that line, their ratios with the goal beside them
(1.2x time, 1.3x memory; "paired" is the median of the per-pair time ratios, which drifts less
on a busy machine), the payload's size against the JAR's, and the heap each JVM keeps after
start (after a full collection) against the payload's uncompressed content. Beside them, with no
goal, the time to load about 2,000 of the application's classes spread over it (every k-th in
JAR order, bench-classes.txt), in that order and shuffled: what block compression costs when an
application reaches far into its class path. This prints figures; it is
no test.

The loader runs under PayloadRunner, whose native half makes the launcher's JNI calls
(DefineClass into the boot loader, NewDirectByteBuffer over a read-only mapping of the payload,
CallStaticVoidMethodA of main), so that no Java-side mapping or reflection is counted.

Usage: bench_packloader.py BOOTSTRAP_DIR RUNNER_CLASSES_DIR APP_CLASSES_DIR NATIVE_LIBRARY WORK_DIR [--runs N] [--sizes 1,10,50]
       [--quorvel PATH] [--jdk HOME ...]
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zipfile
import zlib

# Packages whose JARs make the applications, class-heavy and resource-heavy ones, in the order
# their entries are taken; each JAR path with the package that installs it.
SOURCES = [
    ("/usr/share/plantuml/plantuml.jar", "plantuml"),
    ("/usr/share/java/eclipse-jdt-core-3.32.0.jar", "libeclipse-jdt-core-java"),
    ("/usr/share/java/fop-core.jar", "libfop-java"),
    ("/usr/share/java/batik-all.jar", "libbatik-java"),
    ("/usr/share/java/xalan2-2.7.2.jar", "libxalan2-java"),
    ("/usr/share/java/derby.jar", "libderby-java"),
    ("/usr/share/java/guava.jar", "libguava-java"),
    ("/usr/share/java/pdfbox2.jar", "libpdfbox2-java"),
    ("/usr/share/java/h2-2.1.214.jar", "libh2-java"),
    ("/usr/share/java/ant-1.10.13.jar", "ant"),
    ("/usr/share/java/hsqldb-2.6.0.jar", "libhsqldb-java"),
    ("/usr/share/java/fontbox2.jar", "libfontbox2-java"),
    ("/usr/share/java/xercesImpl-2.12.0.jar", "libxerces2-java"),
    ("/usr/share/java/js-1.7.14.jar", "librhino-java"),
    ("/usr/share/java/itext1-1.4.jar", "libitext1-java"),
    ("/usr/share/java/guice.jar", "libguice-java"),
    ("/usr/share/java/httpclient.jar", "libhttpclient-java"),
    ("/usr/share/java/xmlgraphics-commons.jar", "libxmlgraphics-commons-java"),
    ("/usr/share/java/jlatexmath.jar", "libjlatexmath-java"),
    ("/usr/share/java/commons-compress.jar", "libcommons-compress-java"),
    ("/usr/share/java/commons-lang3.jar", "libcommons-lang3-java"),
    ("/usr/share/java/commons-collections3-3.2.2.jar", "libcommons-collections3-java"),
    ("/usr/share/java/jsoup.jar", "libjsoup-java"),
    ("/usr/share/java/velocity.jar", "velocity"),
    ("/usr/share/java/picocli-4.6.2.jar", "libpicocli-java"),
    ("/usr/share/java/univocity-parsers.jar", "libunivocity-parsers-java"),
    ("/usr/share/java/icu4j-60.2.jar", "libicu4j-java"),
    ("/usr/share/java/junit-platform-console-standalone.jar", "junit5"),
    ("/usr/share/java/wagon-http-shaded-3.5.3.jar", "libwagon-http-shaded-java"),
]

TIME_GOAL = 1.2
MEMORY_GOAL = 1.3
MB = 1 << 20
CLASS_LIST = 2000


def install_sources():
    """Installs the packages of the source JARs that are missing; fails naming what stays missing."""
    missing = sorted({package for path, package in SOURCES if not os.path.exists(path)})
    if missing:
        print("installing", " ".join(missing), flush=True)
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    absent = [path for path, _ in SOURCES if not os.path.exists(path)]
    if absent:
        sys.exit("source JARs still missing: " + ", ".join(absent))


def skipped(name):
    upper = name.upper()
    return (upper == "META-INF/MANIFEST.MF" or upper.startswith("META-INF/") and
            upper.rsplit(".", 1)[-1] in ("SF", "RSA", "DSA", "EC") or upper == "META-INF/INDEX.LIST"
            or name.endswith("module-info.class"))


def make_jar(path, target_bytes, main_class_file):
    """Writes app.jar: the benchmark main class, then entries of the source JARs (first wins)
    until the JAR reaches target_bytes (its central directory comes on top)."""
    seen = set()
    classes = []
    written = 0
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as out:
        out.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: BenchMain\r\n\r\n")
        with open(main_class_file, "rb") as f:
            out.writestr("BenchMain.class", f.read())
        for source, _ in SOURCES:
            if written >= target_bytes:
                break
            with zipfile.ZipFile(source) as jar:
                for info in jar.infolist():
                    if written >= target_bytes:
                        break
                    if info.filename in seen or skipped(info.filename):
                        continue
                    seen.add(info.filename)
                    if info.is_dir():
                        out.writestr(info.filename, b"")
                        continue
                    out.writestr(info.filename, jar.read(info))
                    if info.filename.endswith(".class"):
                        classes.append(info.filename[:-6].replace("/", "."))
                    written = out.fp.tell()
        # Every k-th class in JAR order, so that the list spans the whole application.
        step = max(1, len(classes) // CLASS_LIST)
        out.writestr("bench-classes.txt", "\n".join(classes[::step][:CLASS_LIST]) + "\n")
    if written < target_bytes:
        sys.exit("the source JARs hold only %.1f MB" % (written / MB))


def deflate_block(block):
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    data = compressor.compress(block) + compressor.flush()
    return data if len(data) < len(block) else block


def fnv(data):
    value = 2166136261
    for b in data:
        value = ((value ^ b) * 16777619) & 0xFFFFFFFF
    return value


def write_payload(jar_path, payload_path, block_size=1 << 18):
    """Writes the payload of one JAR in the layout of launcher/format.h (this script's own writer,
    for when the builder cannot write one)."""
    names = bytearray()
    entries = []
    data = bytearray()
    manifest = 0xFFFFFFFF
    with zipfile.ZipFile(jar_path) as jar:
        for info in jar.infolist():
            name = info.filename.encode("utf-8")
            content = b"" if info.is_dir() else jar.read(info)
            if info.filename == "META-INF/MANIFEST.MF":
                manifest = len(entries)
            entries.append([len(names), len(name), 0, 1 if info.is_dir() else 0, len(data), len(content),
                            0xFFFFFFFF])
            names += name
            data += content
    jar_name = b"app.jar"
    jar_record = [len(names), len(jar_name), 0, manifest, 0, len(entries), 0, 0]
    names += jar_name
    main = b"BenchMain"
    main_offset = len(names)
    names += main
    slots = 2
    while slots < 2 * len(entries):
        slots *= 2
    table = [0xFFFFFFFF] * slots
    for index, entry in enumerate(entries):
        slot = fnv(names[entry[0]:entry[0] + entry[1]]) & (slots - 1)
        while table[slot] != 0xFFFFFFFF:
            slot = (slot + 1) & (slots - 1)
        table[slot] = index
    chunks = [bytes(data[i:i + block_size]) for i in range(0, len(data), block_size)]
    with concurrent.futures.ProcessPoolExecutor() as pool:
        blocks = list(pool.map(deflate_block, chunks))
    jar_table = 0
    entry_table = jar_table + 32
    hash_table = entry_table + len(entries) * 28
    pool_offset = hash_table + slots * 4
    index = (struct.pack("<8I", *jar_record) + b"".join(struct.pack("<7I", *entry) for entry in entries)
             + struct.pack("<%dI" % slots, *table) + bytes(names))
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    stream = packer.compress(index) + packer.flush()
    block_table = 80
    index_at = block_table + (len(blocks) + 1) * 4
    at = index_at + len(stream)
    offsets = []
    for block in blocks:
        offsets.append(at)
        at += len(block)
    offsets.append(at)
    header = [0x31505651, 2, 80, block_size, len(data), len(blocks), block_table, 1, jar_table, len(entries),
              entry_table, slots, hash_table, pool_offset, len(names), main_offset, len(main), index_at, len(stream),
              len(index)]
    with open(payload_path, "wb") as out:
        out.write(struct.pack("<20I", *header))
        out.write(struct.pack("<%dI" % len(offsets), *offsets))
        out.write(stream)
        for block in blocks:
            out.write(block)


def content_size(payload_path):
    """The uncompressed size of a payload's entries (its header's data size)."""
    with open(payload_path, "rb") as f:
        return struct.unpack("<20I", f.read(80))[4]


def builder_payload(quorvel, jar_path, payload_path, work):
    """Makes the payload with the real builder; False when this builder cannot write one."""
    if not quorvel or not os.path.exists(quorvel):
        return False
    exe = os.path.join(work, "app.exe")
    built = subprocess.run([quorvel, "build", jar_path, "-o", exe, "--payload", "payload"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if built.returncode != 0:
        return False
    subprocess.run([quorvel, "inspect", exe, "--extract", "PAYLOAD", "-o", payload_path], check=True,
                   stdout=subprocess.DEVNULL)
    return True


def ask(process, question):
    process.stdin.write(question.encode() + b"\n")
    process.stdin.flush()
    return process.stdout.readline().split()


def run_once(command, classes=None):
    """Starts one JVM; returns (seconds to its first line, peak RSS in bytes at that line, heap in
    use after a full collection once started, and with classes ("in order" or "shuffled") the
    seconds to load the application's listed classes then)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    line = process.stdout.readline()
    elapsed = time.perf_counter() - start
    peak = 0
    with open("/proc/%d/status" % process.pid) as status:
        for text in status:
            if text.startswith("VmHWM:"):
                peak = int(text.split()[1]) * 1024
    heap = ask(process, "heap")
    loaded = ask(process, "classes " + classes) if classes else [b"classes", b"0", b"0"]
    process.stdin.close()
    process.stdout.read()
    if process.wait() != 0 or line.strip() != b"first line" or len(heap) != 2 or len(loaded) != 3:
        sys.exit("run failed: %s printed %r" % (" ".join(command), line))
    return elapsed, peak, int(heap[1]), int(loaded[2]) / 1e9


def feature_version(java):
    text = subprocess.run([java, "-XshowSettings:properties", "-version"], capture_output=True, text=True).stderr
    for line in text.splitlines():
        if "java.specification.version" in line:
            return int(line.split("=")[1].strip().replace("1.", "", 1))
    return 8


def measure(jdk, bootstrap, classes, native, jar, payload, runs):
    java = os.path.join(jdk, "bin", "java")
    plain = [java, "-cp", jar, "BenchMain"]
    access = ["--enable-native-access=ALL-UNNAMED"] if feature_version(java) >= 22 else []
    loader = [java] + access + ["-cp", classes, "PayloadRunner", native, bootstrap, payload]
    for _ in range(2):
        run_once(plain)
        run_once(loader)
    figures = {"plain": [], "loader": []}
    for i in range(runs):
        order = [("plain", plain), ("loader", loader)] if i % 2 == 0 else [("loader", loader), ("plain", plain)]
        for name, command in order:
            figures[name].append(run_once(command))
    for classes in ("in order", "shuffled"):
        loads = {"plain": [], "loader": []}
        for _ in range(3):
            for name, command in (("plain", plain), ("loader", loader)):
                loads[name].append(run_once(command, classes.split()[-1])[3])
        figures[classes] = (statistics.median(loads["plain"]), statistics.median(loads["loader"]))
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bootstrap")
    parser.add_argument("classes")
    parser.add_argument("app_classes")
    parser.add_argument("native")
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--sizes", default="1,10,50")
    parser.add_argument("--quorvel")
    parser.add_argument("--jdk", action="append")
    arguments = parser.parse_args()
    jdks = [j for j in (arguments.jdk or ["/usr/lib/jvm/java-17-openjdk-amd64", "/usr/lib/jvm/temurin-25-jdk-amd64"])
            if os.path.exists(os.path.join(j, "bin", "java"))]
    install_sources()
    os.makedirs(arguments.work, exist_ok=True)
    main_class = os.path.join(arguments.app_classes, "BenchMain.class")
    if os.path.exists(os.path.join(arguments.classes, "BenchMain.class")):
        sys.exit("BenchMain.class lies on the runner's class path, where it would shadow the payload's")
    print("cold JVM processes, %d paired runs each, medians; goals: time %.1fx, memory %.1fx of plain java"
          % (arguments.runs, TIME_GOAL, MEMORY_GOAL))
    print("%-7s %-5s %9s %9s %8s %8s %7s %6s %6s %9s %9s %7s %6s" % (
        "jdk", "size", "jar MB", "payload", "java s", "loader s", "ratio", "paired", "goal", "java MiB", "loader",
        "ratio", "goal"))
    for size in [int(s) for s in arguments.sizes.split(",")]:
        folder = os.path.join(arguments.work, "%dmb" % size)
        os.makedirs(folder, exist_ok=True)
        jar = os.path.join(folder, "app.jar")
        payload = os.path.join(folder, "payload.bin")
        if not os.path.exists(jar):
            make_jar(jar + ".part", size * MB, main_class)
            os.rename(jar + ".part", jar)
        if os.path.exists(payload):
            os.remove(payload)
        source = "builder" if builder_payload(arguments.quorvel, jar, payload, folder) else "bench writer"
        if source != "builder":
            write_payload(jar, payload)
        heaps = []
        for jdk in jdks:
            figures = measure(jdk, arguments.bootstrap, arguments.classes, os.path.abspath(arguments.native), jar,
                              payload, arguments.runs)
            plain_time = statistics.median(f[0] for f in figures["plain"])
            loader_time = statistics.median(f[0] for f in figures["loader"])
            plain_rss = statistics.median(f[1] for f in figures["plain"])
            loader_rss = statistics.median(f[1] for f in figures["loader"])
            heaps.append((os.path.basename(jdk), statistics.median(f[2] for f in figures["plain"]),
                          statistics.median(f[2] for f in figures["loader"]), figures["in order"],
                          figures["shuffled"]))
            time_ratio = loader_time / plain_time
            memory_ratio = loader_rss / plain_rss
            paired = statistics.median(l[0] / p[0] for p, l in zip(figures["plain"], figures["loader"]))
            print("%-7s %-5s %9.1f %9.1f %8.3f %8.3f %7.2f %6.2f %6s %9.1f %9.1f %7.2f %6s" % (
                os.path.basename(jdk).split("-")[1] if "-" in os.path.basename(jdk) else jdk,
                "%dMB" % size, os.path.getsize(jar) / MB, os.path.getsize(payload) / MB, plain_time, loader_time,
                time_ratio, paired, "met" if time_ratio <= TIME_GOAL else "MISSED", plain_rss / MB, loader_rss / MB,
                memory_ratio, "met" if memory_ratio <= MEMORY_GOAL else "MISSED"), flush=True)
        print("        payload of %d MB written by the %s; %.1f MiB of content uncompressed" % (
            size, source, content_size(payload) / MB), flush=True)
        for name, plain_heap, loader_heap, in_order, shuffled in heaps:
            print("        %s heap kept after start: java %.1f MiB, loader %.1f MiB" % (
                name, plain_heap / MB, loader_heap / MB), flush=True)
            print("        %s %d listed classes loaded after start (no goal): in JAR order java %.2f s, "
                  "loader %.2f s; shuffled java %.2f s, loader %.2f s" % (
                      name, CLASS_LIST, in_order[0], in_order[1], shuffled[0], shuffled[1]), flush=True)


if __name__ == "__main__":
    main()
