#!/usr/bin/python3
"""Class-data sharing for the wrapped application's classes: whether a second start that maps the
classes PackLoader defined from a dynamic archive beats plain java's first start.

Workloads (real JARs from Debian packages, installed when missing):
  - classes: the pack loader benchmark's 50 MB class path, about 3,000 classes spread over every
    JAR loaded shuffled (its BenchMain, asked once, then its input closed so that it ends);
  - ecj: Debian's Eclipse batch compiler compiling 36 generated source files.
Modes, each a new process, timed from its start to its end, with its peak resident memory:
  java          java -cp ... (plain java's first start, no archive of its own)
  java+cds      java -XX:SharedArchiveFile=its own dynamic archive, made once before the rounds
  loader        PackLoader over the built payload through JNI (bench_linux_start), no archive
  loader dump   the same with -XX:ArchiveClassesAtExit=a fresh archive (the first start)
  loader cds    the same with -XX:SharedArchiveFile=the archive the round's dump made (a second start)
Then, end to end under Wine through the bridge's jvm.dll (unless --no-wine), the launcher itself
with --flags CLASSCACHE, the user's folder on Z: (the bridge maps the archive's path to Linux):
  floor         a program that creates the VM through the same bridge with -cp and calls main
  exe           the executable built without the flag
  exe first     with the flag, its archive folder emptied before (the start that dumps)
  exe second    with the flag, the archive there (the start that maps it)
Whole process, start to end; the bridge's transfer of the resources to the Linux side (the test
rig's cost, not the product's) is taken out of the executables' figures, as bench_startup does.
Rounds are interleaved, the order of the modes turning each round; printed per JDK and workload:
the median time and memory of each mode and the median of the paired ratios to plain java (to
the floor under Wine). Prints figures; it is no test.

Usage: bench_cds.py --build BUILD --work WORK --floor FLOOR.exe [--runs N] [--jdk 17,25]
       [--workloads classes,ecj] [--no-wine]"""
import argparse
import os
import shutil
import statistics
import subprocess
import re
import sys
import threading
import time
import zipfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
for folder in (os.path.join(HERE, "..", "packloader"), os.path.join(SOURCE, "tests", "wine"),
               os.path.join(SOURCE, "tests", "bridge")):
    sys.path.insert(0, folder)
import bench_packloader  # noqa: E402

JDKS = {17: "/usr/lib/jvm/java-17-openjdk-amd64", 25: "/usr/lib/jvm/temurin-25-jdk-amd64"}
ECJ = ("/usr/share/java/eclipse-jdt-core.jar", "libeclipse-jdt-core-java")
ECJ_MAIN = "org.eclipse.jdt.internal.compiler.batch.Main"
MODES = ["java", "java+cds", "loader", "loader dump", "loader cds"]
WINE_MODES = ["floor", "exe", "exe first", "exe second"]
TRANSFER = re.compile(r"^bridge transfer: (\S+) (\d+) bytes ([0-9.]+) ms$", re.M)
RELEASE = {17: "17.0.21", 25: "25.0.3"}
SOURCE = """package gen;
import java.util.*;
import java.util.function.*;
import java.util.stream.*;
public class C%(n)d<T extends Comparable<T>> implements Iterable<T> {
    private final List<T> items = new ArrayList<>();
    public C%(n)d<T> add(T t) { items.add(t); return this; }
    public Iterator<T> iterator() { return items.iterator(); }
    public Optional<T> max() { return items.stream().max(Comparator.naturalOrder()); }
    public <R> List<R> map(Function<? super T, ? extends R> f) { return items.stream().map(f).collect(Collectors.toList()); }
    public Map<Boolean, List<T>> split(Predicate<T> p) { return items.stream().collect(Collectors.partitioningBy(p)); }
    enum Kind { A, B, C; Kind next() { return values()[(ordinal() + 1) %% values().length]; } }
    record Pair<A, B>(A a, B b) {}
    static String describe(Object o) {
        if (o instanceof Integer i && i > 3) return "big " + i;
        return switch (o.hashCode() %% 3) { case 0 -> "zero"; case 1 -> "one"; default -> "other"; };
    }
    public static int work(int k) {
        C%(p)d<String> other = new C%(p)d<>();
        for (int i = 0; i < k; i++) other.add("x" + i);
        Pair<Integer, String> pair = new Pair<>(k, describe(k));
        return other.map(String::length).stream().mapToInt(Integer::intValue).sum() + pair.a() + Kind.A.next().ordinal();
    }
}
"""


def make_sources(folder, count=36):
    os.makedirs(os.path.join(folder, "gen"), exist_ok=True)
    paths = []
    for n in range(count):
        path = os.path.join(folder, "gen", "C%d.java" % n)
        with open(path, "w") as f:
            f.write(SOURCE % {"n": n, "p": (n + 1) % count})
        paths.append(path)
    return paths


def run(command, stdin_text, log):
    """(seconds from start to end, peak resident bytes); fails naming the command."""
    with open(log, "wb") as out:
        start = time.monotonic()
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT)
        process.stdin.write(stdin_text.encode())
        process.stdin.close()
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in (0, 1) or (stdin_text and process.returncode):
        sys.exit("failed (%d): %s (see %s)" % (process.returncode, " ".join(command), log))
    return seconds, usage.ru_maxrss * 1024


class Workload:
    def __init__(self, name, plain, wrapped_jar, main_args, stdin_text):
        self.name, self.plain, self.wrapped_jar, self.main_args, self.stdin_text = (
            name, plain, wrapped_jar, main_args, stdin_text)


def make_classes_application(folder, javac_home):
    """FOLDER/app.jar: CdsMain, its list of classes and a Class-Path of the 50 MB application's
    JARs copied into FOLDER/lib (the pack loader benchmark's application and list)."""
    classes = folder + "-main"
    subprocess.run([os.path.join(javac_home, "bin", "javac"), "--release", "8", "-nowarn", "-Xlint:-options", "-d",
                    classes, os.path.join(HERE, "CdsMain.java")], check=True)
    app, _, _ = bench_packloader.make_application(folder, 50, os.path.join(classes, "CdsMain.class"))
    with zipfile.ZipFile(app) as z:
        listed = z.read("bench-classes.txt")
        manifest = z.read("META-INF/MANIFEST.MF").replace(b"BenchMain", b"CdsMain")
    with zipfile.ZipFile(app, "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("META-INF/MANIFEST.MF", manifest)
        out.write(os.path.join(classes, "CdsMain.class"), "CdsMain.class")
        out.writestr("cds-classes.txt", listed)
    return app


def turned(modes, r, before=None, after=None):
    """The modes in the order of round r (turning each round), with after kept behind before."""
    order = modes[r % len(modes):] + modes[:r % len(modes)]
    if before and order.index(after) < order.index(before):
        order.remove(after)
        order.insert(order.index(before) + 1, after)
    return order


def print_figures(title, modes, figures, base):
    print(title)
    for m in modes:
        times = [t for t, _ in figures[m]]
        peaks = [p for _, p in figures[m]]
        ratio_t = statistics.median(t / b[0] for (t, _), b in zip(figures[m], figures[base]))
        ratio_p = statistics.median(p / b[1] for (_, p), b in zip(figures[m], figures[base]))
        print("  %-12s time %6.3f s (%.2f-%.2f)  %.2fx %s   peak %6.1f MiB  %.2fx" % (
            m, statistics.median(times), min(times), max(times), ratio_t, base, statistics.median(peaks) / 1048576.0,
            ratio_p))
    sys.stdout.flush()


class WineBench:
    """The executables end to end under Wine through the bridge, against the floor program."""

    def __init__(self, build, work, floor):
        import harness
        from bridge_server import BridgeServer
        self.harness, self.BridgeServer = harness, BridgeServer
        os.environ.setdefault("QUORVEL_BUILD_DIR", build)
        self.build = harness.Build()
        self.server = os.path.join(self.build.host_bin, "quorvel-bridge-server")
        self.dll = os.path.join(self.build.win_bin["x86"], "bridge", "jvm.dll")
        self.floor = floor
        self.work = work
        self.prefix = harness.Prefix(self.build, "win32", os.path.join(work, "prefix"))
        self.count = 0

    def close(self):
        self.prefix.close()

    def tool(self, quorvel, jar, folder, jdk):
        """FOLDER/Tool: Tool.exe (CLASSCACHE) and Plain.exe beside a runtime whose jvm.dll is the
        bridge, with a release file and a base archive there."""
        tool = os.path.join(folder, "Tool")
        server = os.path.join(tool, "jre", "bin", "server")
        os.makedirs(server)
        shutil.copyfile(self.dll, os.path.join(server, "jvm.dll"))
        with open(os.path.join(server, "classes.jsa"), "wb") as f:
            f.write(b"stands for the runtime's base archive")
        with open(os.path.join(tool, "jre", "release"), "w") as f:
            f.write('JAVA_VERSION="%s"\n' % RELEASE[jdk])
        for name, flags in (("Tool", "NOLOG,CLASSCACHE"), ("Plain", "NOLOG")):
            with open(os.path.join(folder, "build.err"), "ab") as err:
                subprocess.run([quorvel, "build", jar, "-o", os.path.join(tool, name + ".exe"), "-q", "--flags", flags],
                               check=True, stderr=err)
        return tool

    def run(self, jdk, command, log):
        """(seconds start to end less the bridge's transfer, peak resident bytes of the VM)."""
        self.count += 1
        work = os.path.join(self.work, "runs", "%04d" % self.count)
        os.makedirs(work)
        # the server maps the archive's C: path through the prefix's drives
        os.environ["WINEPREFIX"] = self.prefix.path
        server = self.BridgeServer(self.server, os.path.join(JDKS[jdk], "lib", "server", "libjvm.so"), work)
        try:
            env = self.prefix.env({"QUORVEL_BRIDGE_SERVER": server.address, "QUORVEL_BRIDGE_TRACE": "1"})
            err = os.path.join(work, "wine.err")
            peak = [0]

            def watch():  # the VM's process peak, read until it has gone
                while server.proc.poll() is None:
                    try:
                        peak[0] = max(peak[0], bench_packloader.peak_of(server.proc.pid))
                    except OSError:
                        return
                    time.sleep(0.01)
            watcher = threading.Thread(target=watch, daemon=True)
            watcher.start()
            with open(os.path.join(work, "wine.out"), "wb") as out, open(err, "wb") as errors:
                start = time.monotonic()
                done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=errors)
                status = server.wait(120)
                seconds = time.monotonic() - start
            watcher.join()
        finally:
            server.stop()
        if status is None or done.returncode not in (0, 1, 255):
            sys.exit("failed (%s, %s): %s (see %s)" % (done.returncode, status, " ".join(command), work))
        with open(err, encoding="utf-8", errors="replace") as f:
            transfer = sum(float(ms) for _, _, ms in TRANSFER.findall(f.read())) / 1000.0
        with open(log, "w") as f:
            f.write(work + "\n")
        return seconds - transfer, peak[0]

    def measure(self, jdk, quorvel, w, folder, runs):
        tool = self.tool(quorvel, w.wrapped_jar, folder, jdk)
        users = os.path.join(self.prefix.path, "drive_c", "users")
        cache = os.path.join(users, [u for u in os.listdir(users) if u != "Public"][0], "AppData", "Local", "Tool")
        main_class = w.plain[2]
        commands = {
            "floor": ["wine", self.floor, self.harness.to_wine_path(self.dll), w.plain[1], main_class.replace(".", "/")]
            + w.main_args,
            "exe": ["wine", os.path.join(tool, "Plain.exe")] + w.main_args,
            "exe first": ["wine", os.path.join(tool, "Tool.exe")] + w.main_args,
            "exe second": ["wine", os.path.join(tool, "Tool.exe")] + w.main_args,
        }
        figures = {m: [] for m in WINE_MODES}
        for m in WINE_MODES:  # one of each first, not counted: the prefix and the caches warm
            self.run(jdk, commands[m], os.path.join(folder, "warm-%s.log" % m.replace(" ", "-")))
        for r in range(runs):
            for m in turned(WINE_MODES, r, "exe first", "exe second"):
                if m == "exe first":
                    shutil.rmtree(cache, ignore_errors=True)
                figures[m].append(self.run(jdk, commands[m], os.path.join(folder, "%d-%s.log" % (r, m.replace(" ", "-")))))
            archives = [n for n in os.listdir(cache) if n.endswith(".jsa")] if os.path.isdir(cache) else []
            if len(archives) != 1:
                sys.exit("the first start left %r in %s, not one archive" % (archives, cache))
        return figures


def build_payload(quorvel, jar, folder):
    payload = os.path.join(folder, "PAYLOAD.bin")
    bench_packloader.builder_payload(quorvel, jar, payload, folder)
    return os.path.join(folder, "app.exe"), payload


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--jdk", default="17,25")
    parser.add_argument("--workloads", default="classes,ecj")
    parser.add_argument("--floor", help="the start-up floor program (bench/startup/floor.cpp)")
    parser.add_argument("--no-wine", action="store_true", help="only the Linux runs")
    options = parser.parse_args()
    if not options.no_wine and not options.floor:
        parser.error("--floor is needed for the Wine runs (or --no-wine)")
    build = os.path.abspath(options.build)
    quorvel = os.path.join(build, "bin", "quorvel")
    starter = os.path.join(build, "bin", "bench_linux_start")
    bootstrap = os.path.join(build, "bootstrap", "classes")
    wanted = options.workloads.split(",")
    bench_packloader.install_sources([50] if "classes" in wanted else [])
    if "ecj" in wanted and not os.path.exists(ECJ[0]):
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", ECJ[1]], check=True)
    java17 = JDKS[17]
    work = os.path.abspath(options.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    workloads = []
    if "classes" in wanted:
        folder = os.path.join(work, "classes")
        app = make_classes_application(folder, java17)
        workloads.append(Workload("classes", ["-cp", app, "CdsMain"], app, [], ""))
    if "ecj" in wanted:
        folder = os.path.join(work, "ecj")
        os.makedirs(folder)
        jar = os.path.join(folder, "ecj.jar")
        shutil.copyfile(os.path.realpath(ECJ[0]), jar)
        sources = make_sources(os.path.join(folder, "src"))
        args = ["-d", os.path.join(folder, "out"), "-17", "-proc:none", "-nowarn", "-cp",
                os.path.join(folder, "src")] + sources
        # The wrapped compiler takes its main class from the JAR's manifest, as the builder does.
        workloads.append(Workload("ecj", ["-cp", jar, ECJ_MAIN] + args, jar, args, ""))

    wine = None if options.no_wine else WineBench(build, work, os.path.abspath(options.floor))
    try:
        run_jdks(options, build, quorvel, starter, bootstrap, workloads, work, wine)
    finally:
        if wine:
            wine.close()


def run_jdks(options, build, quorvel, starter, bootstrap, workloads, work, wine):
    for jdk in [int(j) for j in options.jdk.split(",")]:
        home = JDKS[jdk]
        if not os.path.exists(home):
            print("JDK %d: not installed, skipped" % jdk)
            continue
        java = os.path.join(home, "bin", "java")
        libjvm = os.path.join(home, "lib", "server", "libjvm.so")
        for w in workloads:
            folder = os.path.join(work, "%s-%d" % (w.name, jdk))
            os.makedirs(folder)
            exe, payload = build_payload(quorvel, w.wrapped_jar, folder)
            plain_archive = os.path.join(folder, "plain.jsa")
            run([java, "-XX:ArchiveClassesAtExit=" + plain_archive] + w.plain, w.stdin_text,
                os.path.join(folder, "plain-dump.log"))
            loader = [starter, libjvm, bootstrap, exe, payload, "-", "-"]
            figures = {m: [] for m in MODES}
            for r in range(options.runs):
                archive = os.path.join(folder, "loader-%d.jsa" % r)
                commands = {
                    "java": [java] + w.plain,
                    "java+cds": [java, "-XX:SharedArchiveFile=" + plain_archive] + w.plain,
                    "loader": loader + ["--"] + w.main_args,
                    "loader dump": loader + ["-XX:ArchiveClassesAtExit=" + archive, "--"] + w.main_args,
                    "loader cds": loader + ["-XX:SharedArchiveFile=" + archive, "--"] + w.main_args,
                }
                for m in turned(MODES, r, "loader dump", "loader cds"):  # a second start follows its dump
                    figures[m].append(run(commands[m], w.stdin_text,
                                          os.path.join(folder, "%d-%s.log" % (r, m.replace(" ", "-")))))
                if r:
                    os.remove(os.path.join(folder, "loader-%d.jsa" % (r - 1)))
            size = os.path.getsize(os.path.join(folder, "loader-%d.jsa" % (options.runs - 1)))
            print_figures("JDK %d, %s, Linux (%d rounds; loader archive %.1f MiB, plain's %.1f MiB):" % (
                jdk, w.name, options.runs, size / 1048576.0, os.path.getsize(plain_archive) / 1048576.0),
                MODES, figures, "java")
            if wine:
                figures = wine.measure(jdk, quorvel, w, os.path.join(work, "%s-%d-wine" % (w.name, jdk)), options.runs)
                print_figures("JDK %d, %s, Wine end to end, CLASSCACHE (%d rounds; time less the bridge's transfer; "
                              "peak of the VM's process):" % (jdk, w.name, options.runs), WINE_MODES, figures, "floor")


if __name__ == "__main__":
    main()
