#!/usr/bin/python3
"""Real applications' whole working life, wrapped, against plain `java -cp` of the same JARs.

Each application is a Debian package's JARs, the class path its own start script gives (the
packages are installed here when missing), doing work that reaches across the application:
  - ecj compiling the project's own Java sources (the bootstrap, its tests and fixtures, the
    benchmarks' classes; about 40 files, JUnit on their class path) into a new folder;
  - PlantUML rendering a sequence, a class and an activity diagram (workloads/*.puml) to PNG, and
    the same to SVG, each a run of its own;
  - Rhino running workloads/work.js (a parser of closures, regular expressions, JSON, sorting);
  - FOP (fop, batik, xalan, xerces, xmlgraphics, fontbox and more: a dozen JARs) laying out
    workloads/document.fo, text, a table and an SVG drawing, to PDF.
Every run is headless (-Djava.awt.headless=true on both sides).

The wrapped side is the real builder's payload (`quorvel build CLASS-PATH... --payload payload`)
run through the launcher's hand-over on Linux, bench_linux_start (bench/startup/linux_start.cpp:
the VM created through JNI, the bootstrap classes defined, PackLoader given the payload mapped
into memory, main called with the arguments); the other side is `java -cp CLASS-PATH MAIN` with
the same VM options and arguments. Each run is a new process, timed from its start to its exit,
its peak resident memory taken from the kernel when it has ended (wait4's maximum RSS). Runs are
paired, plain java and wrapped one after the other (alternating which goes first), in
interleaved rounds (each round runs every application once each way) on JDK 17 and 25 (each
that is installed; a missing one is named). What a run made (the files it wrote, its standard
output, its exit code; PDF dates and document IDs masked) must be what plain java's run made,
or the benchmark stops naming the difference, so that a failing run cannot pass as a fast one.

Printed per application and JDK: the medians of both sides and the median of the paired ratios
wrapped / plain java with their range, for the time (judged against 1.0: "met" or "MISSED"), for
the peak memory (against 1.1, as information) and, as information, for the processor time (user
and system, all threads), which a busy machine spoils less than the time. The peak counts the
pages of the payload's mapping that the run touched, as the executable's resource memory does on
Windows. This prints figures; it is no test.

With --class-order each payload is built with the builder's --class-order, from the class loading
log of one plain java run of the first JDK (-Xlog:class+load), as a user would record it.

Usage: bench_apps.py --build BUILD --linux-start PATH --work WORK [--runs N] [--apps NAME,...] [--jdk HOME ...]
                     [--class-order]
"""
import argparse
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
WORKLOADS = os.path.join(HERE, "workloads")
sys.path.insert(0, os.path.join(HERE, "..", "packloader"))
import bench_packloader  # noqa: E402  the real builder's payload, its header, the paired judgement

TIME_GOAL = 1.0
PEAK_GOAL = 1.1  # information: the issue sets no memory goal for these
MB = bench_packloader.MB
JAVA = "/usr/share/java/"
JUNIT = JAVA + "junit-platform-console-standalone.jar"
HEADLESS = "-Djava.awt.headless=true"
DIAGRAMS = [os.path.join(WORKLOADS, name + ".puml") for name in ("sequence", "class", "activity")]


def ecj_sources():
    """The project's Java sources that compile together with JUnit alone on the class path."""
    found = []
    for folder in ("bootstrap", "tests/java/src", "tests/java/fixtures", "bench"):
        for root, _, names in os.walk(os.path.join(SOURCE, folder)):
            found += [os.path.join(root, name) for name in names if name.endswith(".java")]
    return sorted(found)


# Each application: its name, the Debian packages that bring what it runs (JARs and the compile's
# class path), its class path in the order of the package's start script, its main class, the VM
# options of the script, and main's arguments, where OUT stands for the run's own output folder.
APPLICATIONS = [
    {"name": "ecj", "packages": ["libeclipse-jdt-core-java", "junit5"],
     "class_path": [JAVA + "eclipse-jdt-core.jar"], "main": "org.eclipse.jdt.internal.compiler.batch.Main",
     "vm": [HEADLESS],
     "arguments": lambda: ["-17", "-proc:none", "-encoding", "UTF-8", "-nowarn", "-cp", JUNIT, "-d", "OUT"]
     + ecj_sources()},
    {"name": "plantuml-png", "packages": ["plantuml"], "class_path": ["/usr/share/plantuml/plantuml.jar"],
     "main": "net.sourceforge.plantuml.Run", "vm": ["-Djava.net.useSystemProxies=true", HEADLESS],
     "arguments": lambda: ["-tpng", "-o", "OUT"] + DIAGRAMS},
    {"name": "plantuml-svg", "packages": ["plantuml"], "class_path": ["/usr/share/plantuml/plantuml.jar"],
     "main": "net.sourceforge.plantuml.Run", "vm": ["-Djava.net.useSystemProxies=true", HEADLESS],
     "arguments": lambda: ["-tsvg", "-o", "OUT"] + DIAGRAMS},
    {"name": "rhino", "packages": ["librhino-java", "libjline-java"],
     "class_path": [JAVA + "js.jar", JAVA + "jline.jar"], "main": "org.mozilla.javascript.tools.shell.Main",
     "vm": [HEADLESS], "arguments": lambda: [os.path.join(WORKLOADS, "work.js")]},
    {"name": "fop", "packages": ["libfop-java", "libcommons-io-java", "libxalan2-java", "libjaxp1.3-java",
                                 "libbatik-java", "libcommons-logging-java", "libxerces2-java",
                                 "libxmlgraphics-commons-java", "libxml-commons-external-java", "libfontbox2-java"],
     "class_path": [JAVA + name + ".jar" for name in ("commons-io", "serializer", "xalan2", "xml-apis", "batik-all",
                                                       "commons-logging", "xercesImpl", "xmlgraphics-commons",
                                                       "xml-apis-ext", "fontbox2")]
     + ["/usr/share/fop/fop-hyph.jar", JAVA + "fop.jar"],
     "main": "org.apache.fop.cli.Main",
     "vm": [HEADLESS, "-Dorg.apache.commons.logging.Log=org.apache.commons.logging.impl.SimpleLog",
            "-Dorg.apache.commons.logging.simplelog.defaultlog=INFO"],
     "arguments": lambda: ["-fo", os.path.join(WORKLOADS, "document.fo"), "-pdf", "OUT/document.pdf"]},
]

# What differs between two runs that made the same thing, by file suffix: masked before comparing.
MASKS = {
    ".pdf": [(rb"D:\d{14}(Z|[+-]\d\d'\d\d')?", b"D:DATE"),
             (rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)?", b"DATE"),
             (rb"/ID \[<[0-9A-Fa-f]+> ?<[0-9A-Fa-f]+>\]", b"/ID []")],
}


def install(applications):
    """Installs the applications' packages when a file of theirs is missing; fails naming the
    JARs that stay missing."""
    needed = [path for a in applications for path in a["class_path"]] + (
        [JUNIT] if any(a["name"] == "ecj" for a in applications) else [])
    if any(not os.path.exists(path) for path in needed):
        packages = sorted({p for a in applications for p in a["packages"]})
        print("installing", " ".join(packages), flush=True)
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + packages, check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    absent = [path for path in needed if not os.path.exists(path)]
    if absent:
        sys.exit("still missing: " + ", ".join(absent))


def class_path_of(application):
    """The JARs of the class path, each once (by its real path: the builder refuses a JAR named
    twice), in order."""
    seen, jars = set(), []
    for path in application["class_path"]:
        real = os.path.realpath(path)
        if real not in seen:
            seen.add(real)
            jars.append(path)
    return jars


def reached_jars(class_path):
    """The JARs java reads for this class path: each one and, depth first, those its manifest's
    Class-Path names (relative to it) that exist. Only for the printed sizes."""
    seen, order = set(), []

    def visit(path):
        real = os.path.realpath(path)
        if real in seen or not os.path.isfile(real):
            return
        seen.add(real)
        order.append(real)
        try:
            with zipfile.ZipFile(real) as z:
                text = z.read("META-INF/MANIFEST.MF").decode("utf-8", "replace")
        except (KeyError, zipfile.BadZipFile):
            return
        attribute = re.search(r"^Class-Path:(.*(?:\r?\n .*)*)", text, re.M | re.I)
        for url in (attribute.group(1).replace("\r\n ", "").replace("\n ", "").split() if attribute else []):
            visit(os.path.join(os.path.dirname(real), url))

    for jar in class_path:
        visit(jar)
    return order


def made(folder, stdout_path, code):
    """{what: digest} of a run: every file under its output folder (masked), its standard output
    and its exit code."""
    result = {"exit code": str(code)}
    with open(stdout_path, "rb") as f:
        result["standard output"] = hashlib.sha256(f.read()).hexdigest()
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                data = f.read()
            for pattern, replacement in MASKS.get(os.path.splitext(name)[1].lower(), []):
                data = re.sub(pattern, replacement, data)
            result[os.path.relpath(path, folder)] = hashlib.sha256(data).hexdigest()
    return result


def run_once(command, folder):
    """Runs one process with FOLDER as its fresh output folder and working directory: (seconds
    from start to exit, peak resident bytes, processor seconds (user and system), what it made)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "out"))
    out = os.path.join(folder, "out")
    command = [out + part[3:] if part.startswith("OUT") else part for part in command]
    with open(os.path.join(folder, "stdout"), "wb") as stdout, open(os.path.join(folder, "stderr"), "wb") as stderr:
        began = time.perf_counter()
        process = subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - began
    process.returncode = os.waitstatus_to_exitcode(status)
    return (seconds, usage.ru_maxrss * 1024, usage.ru_utime + usage.ru_stime,
            made(out, os.path.join(folder, "stdout"), process.returncode))


def differences(expected, got):
    return sorted(name for name in set(expected) | set(got) if expected.get(name) != got.get(name))


class Application:
    """One application on one JDK: its two commands and the checks of what each run made."""

    def __init__(self, spec, jdk, wrapped, work):
        self.name = spec["name"]
        self.work = work
        class_path = class_path_of(spec)
        arguments = spec["arguments"]()
        self.plain = [os.path.join(jdk, "bin", "java")] + spec["vm"] + ["-cp", ":".join(class_path),
                                                                       spec["main"]] + arguments
        self.wrapped = wrapped + spec["vm"] + ["--"] + arguments
        self.expected = None

    def run(self, side):
        command = self.plain if side == "java" else self.wrapped
        folder = os.path.join(self.work, side)
        seconds, peak, cpu, result = run_once(command, folder)
        if self.expected is None:
            if side != "java" or result["exit code"] != "0":
                sys.exit("%s: plain java's run failed (exit %s; see %s/stderr): %s" % (
                    self.name, result["exit code"], folder, " ".join(command)))
            self.expected = result
        wrong = differences(self.expected, result)
        if wrong:
            sys.exit("%s: the %s run made something else than plain java's first (%s; see %s): %s" % (
                self.name, side, ", ".join(wrong), folder, " ".join(command)))
        return seconds, peak, cpu


def jdk_name(home):
    base = os.path.basename(home.rstrip("/"))
    return "jdk" + next((part for part in base.split("-") if part.isdigit()), base)


def spread(ratios):
    # Three places for the median, which is judged: 1.004 is over 1.0, though it rounds to 1.00.
    return "%.3f [%.2f-%.2f]" % (statistics.median(ratios), min(ratios), max(ratios))


def report(jdk, name, pairs):
    for what, at, goal, unit, scale, judge in (
            ("time", 0, TIME_GOAL, "s  ", 1, lambda r: "met" if r <= TIME_GOAL else "MISSED"),
            ("peak", 1, PEAK_GOAL, "MiB", MB, lambda r: ("within" if r <= PEAK_GOAL else "over") + " (information)"),
            ("cpu", 2, None, "s  ", 1, lambda r: "(information: processor time, user and system)")):
        plain, wrapped, ratio = bench_packloader.judged(pairs, at, goal or 0)[:3]
        number = "%8.3f" if scale == 1 else "%8.1f"
        print(("%-6s %-13s %-4s java " + number + " %s  wrapped " + number + " %s  paired %s  %s%s") % (
            jdk, name, what, plain / scale, unit, wrapped / scale, unit, spread([l[at] / p[at] for p, l in pairs]),
            "goal %.1f " % goal if goal else "", judge(ratio)), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the build folder (its bin/quorvel and bootstrap/classes)")
    parser.add_argument("--linux-start", required=True, help="the bench_linux_start program")
    parser.add_argument("--work", required=True, help="a folder for the executables and the runs' output")
    parser.add_argument("--runs", type=int, default=10, help="paired rounds (default 10)")
    parser.add_argument("--apps", default=",".join(a["name"] for a in APPLICATIONS),
                        help="which applications, comma-separated (default all)")
    parser.add_argument("--jdk", action="append", help="a JDK's home (default 17 and 25, each installed)")
    parser.add_argument("--class-order", action="store_true",
                        help="build each payload with --class-order, from the class loading log of one plain java"
                             " run of the first JDK (-Xlog:class+load)")
    o = parser.parse_args()
    o.build, o.linux_start, o.work = (os.path.abspath(p) for p in (o.build, o.linux_start, o.work))
    names = o.apps.split(",")
    unknown = [n for n in names if n not in [a["name"] for a in APPLICATIONS]]
    if unknown:
        parser.error("no application %s (there are %s)" % (", ".join(unknown),
                                                           ", ".join(a["name"] for a in APPLICATIONS)))
    specs = [a for a in APPLICATIONS if a["name"] in names]
    quorvel = os.path.join(o.build, "bin", "quorvel")
    bootstrap = os.path.join(o.build, "bootstrap", "classes")
    for needed in (quorvel, o.linux_start, os.path.join(bootstrap, "PackLoader.class")):
        if not os.path.exists(needed):
            sys.exit("not built: %s" % needed)
    candidates = o.jdk or ["/usr/lib/jvm/java-17-openjdk-amd64", "/usr/lib/jvm/temurin-25-jdk-amd64"]
    jdks = [j for j in candidates if os.path.isfile(os.path.join(j, "lib", "server", "libjvm.so"))]
    for absent in [j for j in candidates if j not in jdks]:
        print("not measured: no runtime at %s" % absent)
    install(specs)
    os.makedirs(o.work, exist_ok=True)

    payloads = {}
    print("each run a new process, from its start to its exit; %d interleaved rounds of paired runs; medians of"
          " plain java and wrapped (the payload through the launcher's hand-over, %s), and the median [range] of"
          " the paired ratios wrapped / plain java" % (o.runs, o.linux_start))
    for spec in specs:
        folder = os.path.join(o.work, spec["name"])
        os.makedirs(folder, exist_ok=True)
        class_path = class_path_of(spec)
        payload = os.path.join(folder, "payload.bin")
        options = ["--main-class", spec["main"]]
        if o.class_order:
            log = os.path.join(folder, "class-order.log")
            plain = Application(spec, jdks[0], [], folder).plain
            run_once(plain[:1] + ["-Xlog:class+load=info:file=" + log] + plain[1:], os.path.join(folder, "record"))
            options += ["--class-order", log]
        exe = bench_packloader.builder_payload(quorvel, class_path, payload, folder, options)
        payloads[spec["name"]] = (exe, payload)
        jars = reached_jars(class_path)
        words = bench_packloader.header_words(payload)
        print("%-13s %d JARs on the class path (%d with their manifests' Class-Path), %.1f MiB; payload %.1f MiB,"
              " %.1f MiB uncompressed in %d blocks of %d KiB" % (
                  spec["name"], len(class_path), len(jars), sum(os.path.getsize(j) for j in jars) / MB,
                  os.path.getsize(payload) / MB, words[4] / MB, words[5], words[3] >> 10), flush=True)
        if spec["name"] == "ecj":
            print("%-13s compiles %d Java files" % ("", len(ecj_sources())))

    for jdk in jdks:
        libjvm = os.path.join(jdk, "lib", "server", "libjvm.so")
        apps = []
        for spec in specs:
            exe, payload = payloads[spec["name"]]
            wrapped = [o.linux_start, libjvm, bootstrap, exe, payload, "-", "-"]
            apps.append(Application(spec, jdk, wrapped, os.path.join(o.work, spec["name"], jdk_name(jdk))))
        began_load = os.getloadavg()[1]  # other work on the machine widens the ranges: printed beside them
        for app in apps:  # a warm-up pair, which also sets and checks what the runs must make
            app.run("java")
            app.run("wrapped")
        pairs = {app.name: [] for app in apps}
        for i in range(o.runs):
            for app in apps:
                first, second = ("java", "wrapped") if i % 2 == 0 else ("wrapped", "java")
                figures = {first: app.run(first)}
                figures[second] = app.run(second)
                pairs[app.name].append((figures["java"], figures["wrapped"]))
        print("\n%s, the machine's load average over the last 5 minutes: %.2f at the start, %.2f at the end" % (
            jdk_name(jdk), began_load, os.getloadavg()[1]))
        for app in apps:
            report(jdk_name(jdk), app.name, pairs[app.name])


if __name__ == "__main__":
    main()
