#!/usr/bin/python3
"""Class path files benchmark: how long an application takes from process start to its exit
under plain `java -cp`, wrapped from its payload, and wrapped with --class-path-files at its first
start (an empty cache: the JARs are written, then read back to check) and at a later start (the
JARs found and checked), on JDK 17 and 25, cold processes, the median of paired runs.

The applications: the class path scanners of tests/apps/scanners that run without arguments
(Spring, Reflections, Guava, Jython; each does its scan and exits with its count), the 10 and
50 MB class paths of debian_apps.py (a main that prints one line), and the 50 MB one merged into
one JAR. The wrapped runs are the
launcher's hand-over on Linux (linux_start.cpp: the real VM through JNI, the bootstrap classes,
PackLoader given the payload extracted from the executable), so that what is measured is the
loader's own cost, Wine and the bridge left out. The cache is LOCALAPPDATA=WORK/local.

Prints a table per JDK: milliseconds for each way, the later start's ratio to plain java, and the
cache's size on disk. Not a test: it fails only when a run does not work (a wrapped run must end
with plain java's exit code)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import debian_apps  # noqa: E402

JDKS = {17: "/usr/lib/jvm/java-17-openjdk-amd64", 25: "/usr/lib/jvm/temurin-25-jdk-amd64"}
SHARE = "/usr/share/java/"
SCANNERS = {
    "Spring": ("spring", ["spring3-context", "spring3-core", "spring3-beans", "spring3-aop", "spring3-expression",
                          "commons-logging"]),
    "Reflections": ("reflections", ["reflections", "javassist"]),
    "Guava ClassPath": ("guava", ["guava"]),
    "Jython": ("jython", ["jython"]),
}


def timed(command, env=None):
    """(seconds from start to exit, exit code) of one run, its output thrown away."""
    began = time.perf_counter()
    # A blocking wait: one with a timeout polls, in steps of up to 50 ms.
    code = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).wait()
    return time.perf_counter() - began, code


def folder_bytes(folder):
    total = 0
    for root, _, names in os.walk(folder):
        for name in names:
            total += os.path.getsize(os.path.join(root, name))
    return total


class Bench:
    def __init__(self, options):
        self.o = options
        self.quorvel = os.path.join(options.build, "bin", "quorvel")
        self.bootstrap = os.path.join(options.build, "bootstrap", "classes")
        os.makedirs(options.work, exist_ok=True)

    def applications(self):
        """(name, class path, main class) of each application, built into the work folder."""
        apps = []
        scanners = os.path.join(self.o.work, "scanners")
        subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "apps", "make_scanners.py"), scanners,
                        JDKS[17] + "/bin/javac"], check=True, stdout=subprocess.DEVNULL)
        mains = {"spring": "scan.spring.Main", "reflections": "scan.refl.Main", "guava": "scan.guava.Main",
                 "jython": "scan.jython.Main"}
        for name, (folder, libraries) in SCANNERS.items():
            jars = [os.path.join(scanners, folder, "app.jar"), os.path.join(scanners, folder, "parts.jar")]
            apps.append((name, jars + [SHARE + lib + ".jar" for lib in libraries], mains[folder]))
        for size in (10, 50):
            debian_apps.ensure_packages([size])
            jar, _ = debian_apps.make_application(size, self.o.work, JDKS[17] + "/bin/javac")
            apps.append(("%d MB of Debian JARs" % size, [jar], "Main"))
        apps.append(("the 50 MB in one JAR", [self.fat_jar(os.path.dirname(jar))], "Main"))
        return apps

    def fat_jar(self, folder):
        """One JAR of the 50 MB application's main class and every JAR it names (the first of a
        name kept, signatures left out), as a shading build makes it: one large JAR to check."""
        import zipfile
        path = os.path.join(self.o.work, "fat.jar")
        seen = {"META-INF/MANIFEST.MF"}
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as out:
            out.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: Main\r\n\r\n")
            out.write(os.path.join(folder, "classes", "Main.class"), "Main.class")
            for name in sorted(os.listdir(os.path.join(folder, "lib"))):
                with zipfile.ZipFile(os.path.join(folder, "lib", name)) as jar:
                    for item in jar.infolist():
                        if item.filename in seen or item.filename.upper().endswith((".SF", ".RSA", ".DSA", ".EC")):
                            continue
                        seen.add(item.filename)
                        out.writestr(item, jar.read(item))
        return path

    def wrap(self, name, class_path, files):
        """The payload of the application's executable, extracted to a file of its own."""
        stem = os.path.join(self.o.work, "".join(c if c.isalnum() else "-" for c in name) +
                            ("-files" if files else "-payload"))
        command = [self.quorvel, "build", *class_path, "-o", stem + ".exe", "-q"]
        subprocess.run(command + (["--class-path-files"] if files else []), check=True, stderr=subprocess.DEVNULL)
        subprocess.run([self.quorvel, "inspect", stem + ".exe", "--extract", "PAYLOAD", "-o", stem + ".payload"],
                       check=True, stdout=subprocess.DEVNULL)
        return stem

    def run(self):
        for feature in self.o.jdk:
            home = JDKS[feature]
            if not os.path.isfile(home + "/lib/server/libjvm.so"):
                print("JDK %d: not installed (%s)" % (feature, home))
                continue
            print("JDK %d, median of %d runs, ms from process start to exit" % (feature, self.o.runs))
            print("  %-24s %8s %8s %8s %8s %7s %9s" % ("application", "java", "payload", "first", "later",
                                                       "later/j", "cache MB"))
            for name, class_path, main in self.applications():
                payload_stem = self.wrap(name, class_path, False)
                files_stem = self.wrap(name, class_path, True)
                local = os.path.join(self.o.work, "local")
                env = dict(os.environ, LOCALAPPDATA=local)

                def start(stem):
                    return [self.o.linux_start, home + "/lib/server/libjvm.so", self.bootstrap, stem + ".exe",
                            stem + ".payload", "-", "-"]
                figures = {"java": [], "payload": [], "first": [], "later": []}
                expected = None
                for _ in range(self.o.runs):
                    seconds, code = timed([home + "/bin/java", "-cp", ":".join(class_path), main])
                    figures["java"].append(seconds)
                    expected = code
                    for way, command in (("payload", start(payload_stem)), ("first", None), ("later", None)):
                        if way == "first":
                            shutil.rmtree(local, ignore_errors=True)
                        seconds, got = timed(command or start(files_stem), env)
                        # The payload run of a scanner that needs files exits as it finds nothing.
                        if way != "payload" and got != expected:
                            raise RuntimeError("%s (%s) ended with %d, plain java with %d" % (name, way, got, expected))
                        figures[way].append(seconds)
                ms = {way: 1000 * statistics.median(values) for way, values in figures.items()}
                print("  %-24s %8.0f %8.0f %8.0f %8.0f %7.2f %9.1f" % (
                    name, ms["java"], ms["payload"], ms["first"], ms["later"], ms["later"] / ms["java"],
                    folder_bytes(local) / 1048576.0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--linux-start", required=True, help="the bench_linux_start program")
    parser.add_argument("--work", required=True, help="a folder for the applications and the cache")
    parser.add_argument("--jdk", type=int, nargs="*", default=[17, 25])
    parser.add_argument("--runs", type=int, default=5)
    Bench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
