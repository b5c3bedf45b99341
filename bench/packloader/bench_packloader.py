#!/usr/bin/python3
"""Start time, class loading and memory of PackLoader against plain `java -cp app.jar BenchMain`.

Applications of 1, 10 and 50 MB are class paths of real JARs from Debian packages (installed here
when missing), copied into lib/ (without the Class-Path of their manifests) behind a small app.jar: the benchmark's main class, a
list of classes and a manifest whose Class-Path names the JARs, so that plain java and
`quorvel build app.jar` see the same class path. The payload comes from the real builder
(`quorvel build` and `quorvel inspect --extract PAYLOAD`).

Each run is a new JVM process. Runs are paired, plain java and the loader one after the other
(alternating which goes first), in interleaved rounds, on JDK 17 and 25 (each that is installed;
a missing one is named). Printed per size and JDK, each as the median of the paired ratios
(loader / plain java, the figure judged "met" or "MISSED"; the medians of the two sides beside):
  - the first line of main: time from process start, and peak resident memory (VmHWM) there;
  - scattered class loading: about 3,000 of the application's classes spread over every JAR of
    the class path (every k-th class in class-path order, bench-classes.txt), loaded after start
    in that order and shuffled: the time of the loads, the peak memory after them and the heap
    kept after them (after a full collection), which may exceed plain java's by the payload
    index at most.
This prints figures; it is no test.

The loader runs as the launcher hands over to it, under bench_linux_start (bench/startup): the VM
created through JNI in a process of its own, the bootstrap table's classes defined into the boot
loader, the payload mapped read-only and handed over as a direct buffer, main called through JNI,
so that the payload's touched pages count in the process's peak as they do in the executable's
on Windows. Where that program is not built (it is built with the Windows toolchain's
benchmarks), the loader runs under PayloadRunner, whose native half makes the same JNI calls from
a `java` process: that runner's own class and its System.load of the native half (about 1 ms on
JDK 17 and 25, 3-10 % of a first line) count against the loader there, which the launcher never
pays; the runner used is printed.

Usage: bench_packloader.py BOOTSTRAP_DIR RUNNER_CLASSES_DIR APP_CLASSES_DIR NATIVE_LIBRARY WORK_DIR --quorvel PATH
       [--linux-start PATH] [--runs N] [--sizes 1,10,50] [--jdk HOME ...]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zipfile

# Size in MB -> the class path's JARs, each with the Debian package that installs it.
APPLICATIONS = {
    1: [("/usr/share/java/commons-lang3.jar", "libcommons-lang3-java"),
        ("/usr/share/java/commons-io.jar", "libcommons-io-java"),
        ("/usr/share/java/jsoup.jar", "libjsoup-java"),
        ("/usr/share/java/commons-cli.jar", "libcommons-cli-java")],
    10: [("/usr/share/java/guava.jar", "libguava-java"), ("/usr/share/java/pdfbox2.jar", "libpdfbox2-java"),
         ("/usr/share/java/h2.jar", "libh2-java"), ("/usr/share/java/fontbox2.jar", "libfontbox2-java"),
         ("/usr/share/java/js.jar", "librhino-java")],
    50: [("/usr/share/plantuml/plantuml.jar", "plantuml"),
         ("/usr/share/java/eclipse-jdt-core.jar", "libeclipse-jdt-core-java"),
         ("/usr/share/java/fop-core.jar", "libfop-java"), ("/usr/share/java/batik-all.jar", "libbatik-java"),
         ("/usr/share/java/xalan2.jar", "libxalan2-java"), ("/usr/share/java/derby.jar", "libderby-java"),
         ("/usr/share/java/guava.jar", "libguava-java"), ("/usr/share/java/pdfbox2.jar", "libpdfbox2-java"),
         ("/usr/share/java/junit-platform-console-standalone.jar", "junit5"),
         ("/usr/share/java/h2.jar", "libh2-java"), ("/usr/share/java/ant.jar", "ant"),
         ("/usr/share/java/hsqldb.jar", "libhsqldb-java"),
         ("/usr/share/java/wagon-http-shaded.jar", "libwagon-http-shaded-java"),
         ("/usr/share/java/fontbox2.jar", "libfontbox2-java"), ("/usr/share/java/xercesImpl.jar", "libxerces2-java"),
         ("/usr/share/java/js.jar", "librhino-java")],
}

FIRST_LINE_TIME_GOAL = 1.0
FIRST_LINE_MEMORY_GOAL = 1.3
LOAD_TIME_GOAL = 1.0
LOAD_MEMORY_GOAL = 1.1
MB = 1 << 20
CLASS_LIST = 3000


def install_sources(sizes):
    """Installs the packages of the JARs that are missing; fails naming what stays missing."""
    wanted = [entry for size in sizes for entry in APPLICATIONS[size]]
    missing = sorted({package for path, package in wanted if not os.path.exists(path)})
    if missing:
        print("installing", " ".join(missing), flush=True)
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    absent = [path for path, _ in wanted if not os.path.exists(path)]
    if absent:
        sys.exit("JARs still missing: " + ", ".join(absent))


def class_names(jar):
    """The class names of a JAR's plain class files, in its own order."""
    with zipfile.ZipFile(jar) as z:
        return [n[:-6].replace("/", ".") for n in z.namelist()
                if n.endswith(".class") and not n.startswith("META-INF/") and not n.endswith("module-info.class")]


def copy_jar(source, target):
    """Writes the JAR again without its manifest's Class-Path (Debian's JARs name other JARs of
    /usr/share/java there, which would join both class paths) and without signature files;
    entries deflated as the jar tool does. Skipped when the copy exists."""
    if os.path.exists(target):
        return
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(target + ".part", "w", zipfile.ZIP_DEFLATED) as out:
        for info in z.infolist():
            upper = info.filename.upper()
            if upper.startswith("META-INF/") and upper.rsplit(".", 1)[-1] in ("SF", "RSA", "DSA", "EC"):
                continue
            data = b"" if info.is_dir() else z.read(info)
            if upper == "META-INF/MANIFEST.MF":
                lines, skipping = [], False
                for text in data.decode("utf-8", "replace").replace("\r\n", "\n").split("\n"):
                    if skipping and text.startswith(" "):
                        continue
                    skipping = text.lower().startswith("class-path:")
                    if not skipping:
                        lines.append(text)
                data = "\r\n".join(lines).encode("utf-8")
            out.writestr(info.filename, data)
    os.rename(target + ".part", target)


def make_application(folder, size, main_class_file):
    """FOLDER/app.jar and FOLDER/lib/*.jar; returns (app.jar, total bytes of the JARs, classes listed)."""
    app = os.path.join(folder, "app.jar")
    os.makedirs(os.path.join(folder, "lib"), exist_ok=True)
    names, seen, classes, total = [], set(), [], 0
    for path, _ in APPLICATIONS[size]:
        target = "lib/" + os.path.basename(path)
        copy_jar(os.path.realpath(path), os.path.join(folder, target))
        names.append(target)
        total += os.path.getsize(os.path.join(folder, target))
        for name in class_names(path):
            if name not in seen:  # the first of a name on the class path is the one loaded
                seen.add(name)
                classes.append(name)
    step = max(1, len(classes) // CLASS_LIST)  # every k-th, so that the list spans every JAR
    listed = classes[::step][:CLASS_LIST]
    with zipfile.ZipFile(app + ".part", "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: BenchMain\r\nClass-Path: %s\r\n\r\n"
                     % " ".join(names))
        with open(main_class_file, "rb") as f:
            out.writestr("BenchMain.class", f.read())
        out.writestr("bench-classes.txt", "\n".join(listed) + "\n")
    os.rename(app + ".part", app)
    total += os.path.getsize(app)
    return app, total, len(listed)


def builder_payload(quorvel, jar, payload, folder, options=()):
    """Makes FOLDER/app.exe with the real builder from JAR (a path, or a class path as a list, the
    main JAR first) and further build options, and its payload into the file PAYLOAD; fails with
    the builder's message. Returns the executable's path."""
    exe = os.path.join(folder, "app.exe")
    class_path = [jar] if isinstance(jar, str) else list(jar)
    built = subprocess.run([quorvel, "build"] + class_path + ["-o", exe, "--payload", "payload", "-q"] + list(options),
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if built.returncode != 0:
        sys.exit("quorvel build failed: " + built.stderr)
    subprocess.run([quorvel, "inspect", exe, "--extract", "PAYLOAD", "-o", payload], check=True,
                   stdout=subprocess.DEVNULL)
    return exe


def header_words(payload):
    with open(payload, "rb") as f:
        return struct.unpack("<20I", f.read(80))


def ask(process, question):
    process.stdin.write(question.encode() + b"\n")
    process.stdin.flush()
    return process.stdout.readline().split()


def peak_of(pid):
    with open("/proc/%d/status" % pid) as status:
        for text in status:
            if text.startswith("VmHWM:"):
                return int(text.split()[1]) * 1024
    return 0


def run_once(command, classes=None):
    """Starts one JVM. Without classes: (seconds to its first line, peak RSS there, heap kept after
    a full collection). With classes ("in order" or "shuffled"): (seconds to load the listed
    classes, peak RSS after the loads, heap kept after them, classes loaded)."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    line = process.stdout.readline()
    elapsed = time.perf_counter() - start
    peak = peak_of(process.pid)
    loaded = ask(process, "classes " + classes.split()[-1]) if classes else None
    if loaded:
        peak = peak_of(process.pid)
    heap = ask(process, "heap")
    process.stdin.close()
    process.stdout.read()
    if process.wait() != 0 or line.strip() != b"first line" or len(heap) != 2 or (loaded and len(loaded) != 3):
        sys.exit("run failed: %s printed %r" % (" ".join(command), line))
    if loaded:
        return int(loaded[2]) / 1e9, peak, int(heap[1]), int(loaded[1])
    return elapsed, peak, int(heap[1])


FORMAT_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "launcher", "format.h")


def bootstrap_classes():
    """The classes of launcher/format.h's table that the launcher defines whatever the flags and
    runtime (before the loader, for it, and the loader), in the table's order, slash names."""
    import re
    gap = r'[\s\\]*'  # blanks, and the backslashes that continue a row on the next line
    rows = re.findall(r'ROW\("([^"]+)",%s[A-Z0-9_]+,%s"[^"]+",%s[0-9]+,%s(QV_DEFINE_[A-Z_0-9]+)\)' % (gap, gap, gap, gap),
                      open(FORMAT_H).read())
    names = [name for name, when in rows
             if when in ("QV_DEFINE_BEFORE_LOADER", "QV_DEFINE_FOR_LOADER", "QV_DEFINE_AS_LOADER")]
    if not names or names[-1] != "PackLoader":
        sys.exit("launcher/format.h: no bootstrap table ending in PackLoader found")
    return ",".join(names)


def feature_version(java):
    text = subprocess.run([java, "-XshowSettings:properties", "-version"], capture_output=True, text=True).stderr
    for line in text.splitlines():
        if "java.specification.version" in line:
            return int(line.split("=")[1].strip().replace("1.", "", 1))
    return 8


KINDS = ("first line", "in order", "shuffled")


def measure(jdk, bootstrap, classes, native, jar, payload, runs, linux_start=None):
    """{kind: [(plain figures, loader figures)] per round}: rounds interleave the three kinds.
    The loader runs under linux_start when it is given (the payload file stands for the
    executable there too), else under PayloadRunner."""
    java = os.path.join(jdk, "bin", "java")
    plain = [java, "-cp", jar, "BenchMain"]
    if linux_start:
        loader = [linux_start, os.path.join(jdk, "lib", "server", "libjvm.so"), bootstrap, payload, payload, "-", "-"]
    else:
        access = ["--enable-native-access=ALL-UNNAMED"] if feature_version(java) >= 22 else []
        loader = [java] + access + ["-Dquorvel.bench.classes=" + bootstrap_classes(), "-cp", classes, "PayloadRunner",
                                    native, bootstrap, payload]
    for _ in range(2):
        run_once(plain)
        run_once(loader)
    pairs = {kind: [] for kind in KINDS}
    for i in range(runs):
        for kind in KINDS:
            load = None if kind == "first line" else kind
            if i % 2 == 0:
                p = run_once(plain, load)
                l = run_once(loader, load)
            else:
                l = run_once(loader, load)
                p = run_once(plain, load)
            pairs[kind].append((p, l))
    return pairs


def judged(pairs, at, goal):
    """(median plain, median loader, median paired ratio, "met"/"MISSED", lowest and highest paired
    ratio) of figure `at`."""
    ratios = [l[at] / p[at] for p, l in pairs]
    ratio = statistics.median(ratios)
    return (statistics.median(p[at] for p, _ in pairs), statistics.median(l[at] for _, l in pairs), ratio,
            "met" if ratio <= goal else "MISSED", min(ratios), max(ratios))


def row(jdk, size, what, figures, goal, unit, scale):
    plain, loader, ratio, verdict, lowest, highest = figures
    number = "%10.3f" if scale == 1 else "%10.1f"
    print(("%-7s %-5s %-24s " + number + " " + number + " %s  paired %5.2f  goal %.1f %-6s (range %.2f-%.2f)") % (
        jdk, size, what, plain / scale, loader / scale, unit, ratio, goal, verdict, lowest, highest), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bootstrap")
    parser.add_argument("classes")
    parser.add_argument("app_classes")
    parser.add_argument("native")
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--sizes", default="1,10,50")
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--jdk", action="append")
    parser.add_argument("--linux-start", help="the launcher's hand-over on Linux (bench_linux_start); when absent"
                        " or not built, PayloadRunner runs the loader")
    arguments = parser.parse_args()
    linux_start = arguments.linux_start if arguments.linux_start and os.access(arguments.linux_start, os.X_OK) else None
    candidates = arguments.jdk or ["/usr/lib/jvm/java-17-openjdk-amd64", "/usr/lib/jvm/temurin-25-jdk-amd64"]
    jdks = [j for j in candidates if os.path.exists(os.path.join(j, "bin", "java"))]
    for absent in sorted(set(candidates) - set(jdks)):
        print("not measured: no runtime at %s" % absent)
    sizes = [int(s) for s in arguments.sizes.split(",")]
    install_sources(sizes)
    os.makedirs(arguments.work, exist_ok=True)
    main_class = os.path.join(arguments.app_classes, "BenchMain.class")
    if os.path.exists(os.path.join(arguments.classes, "BenchMain.class")):
        sys.exit("BenchMain.class lies on the runner's class path, where it would shadow the payload's")
    print("cold JVM processes, %d interleaved rounds of paired runs; plain java and loader medians, and the median"
          " of the paired ratios loader / plain java, which is judged" % arguments.runs)
    print("loader run by %s" % ("the launcher's hand-over, " + linux_start if linux_start else
                                "PayloadRunner in a java process (bench_linux_start not built: its class and"
                                " System.load count against the loader)"))
    for size in sizes:
        folder = os.path.join(arguments.work, "%dmb" % size)
        jar, jars_size, listed = make_application(folder, size, main_class)
        payload = os.path.join(folder, "payload.bin")
        builder_payload(arguments.quorvel, jar, payload, folder)
        words = header_words(payload)
        payload_size = os.path.getsize(payload)
        print("\n%d MB: %d JARs, %.1f MiB; payload %.1f MiB (%.3f of the JARs), %.1f MiB uncompressed in %d blocks"
              " of %d KiB, index %.0f KiB inflated; %d classes listed" % (
                  size, len(APPLICATIONS[size]) + 1, jars_size / MB, payload_size / MB, payload_size / jars_size,
                  words[4] / MB, words[5], words[3] >> 10, words[19] / 1024, listed), flush=True)
        for jdk in jdks:
            name = os.path.basename(jdk)
            name = "jdk" + next((part for part in name.split("-") if part.isdigit()), name)
            pairs = measure(jdk, arguments.bootstrap, arguments.classes, os.path.abspath(arguments.native), jar,
                            payload, arguments.runs, linux_start)
            label = "%dMB" % size
            row(name, label, "first line time", judged(pairs["first line"], 0, FIRST_LINE_TIME_GOAL), FIRST_LINE_TIME_GOAL,
                "s  ", 1)
            row(name, label, "first line peak memory", judged(pairs["first line"], 1, FIRST_LINE_MEMORY_GOAL),
                FIRST_LINE_MEMORY_GOAL, "MiB", MB)
            for kind in ("in order", "shuffled"):
                loads = pairs[kind]
                row(name, label, "load, %s, time" % kind, judged(loads, 0, LOAD_TIME_GOAL), LOAD_TIME_GOAL, "s  ", 1)
                row(name, label, "load, %s, peak" % kind, judged(loads, 1, LOAD_MEMORY_GOAL), LOAD_MEMORY_GOAL,
                    "MiB", MB)
                plain_heap = statistics.median(p[2] for p, _ in loads)
                loader_heap = statistics.median(l[2] for _, l in loads)
                print("%-7s %-5s %-24s %10.1f %10.1f MiB  loader - java %+.1f MiB, index %.1f MiB: %s; classes loaded"
                      " %d / %d" % (
                          name, label, "load, %s, heap kept" % kind, plain_heap / MB, loader_heap / MB,
                          (loader_heap - plain_heap) / MB, words[19] / MB,
                          "met" if loader_heap - plain_heap <= words[19] else "MISSED",
                          loads[0][0][3], loads[0][1][3]), flush=True)
            first = pairs["first line"]
            print("%-7s %-5s %-24s %10.1f %10.1f MiB" % (
                name, label, "heap kept after start", statistics.median(p[2] for p, _ in first) / MB,
                statistics.median(l[2] for _, l in first) / MB), flush=True)


if __name__ == "__main__":
    main()
