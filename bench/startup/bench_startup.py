#!/usr/bin/python3
"""Start-up benchmark: the time from starting a process to the first line that the application's
main prints, and the peak memory at that line, for 1, 10 and 50 MB applications made from real
JARs from Debian packages (debian_apps.py), on JDK 17 and 25, cold processes, paired runs:

- Linux, the class loader: PackLoader over the payload extracted from the wrapped executable,
  handed over as the launcher hands it, through JNI in a process of its own (linux_start.cpp),
  against `java -cp app.jar Main`;
- Wine, end to end: the wrapped executable through the bridge's jvm.dll and the real JDK behind
  it, against a floor program that creates the VM through the same bridge with `-cp app.jar` and
  calls the same main. The bridge's own transfer of the resources to the Linux side is measured
  on the Windows side and printed on its own line, and taken out of the launcher's figure that is
  compared: it is the test rig's cost, not the product's. The memory is the VM's process (the
  bridge server), where the bridge's copy of the resources is counted on its own line too.

Each judged figure is the median of the paired ratios, printed with its goal beside it (first line
within 1.2x, peak memory within 1.3x). Peaks are judged as measured: on Windows the payload pages
the launcher touches are resident in its one process; the figure without the bridge's copy of the
resources is printed beside, as information.
Not a test: it prints figures and fails only when a run does not work."""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "wine"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "bridge"))
import debian_apps  # noqa: E402
import harness  # noqa: E402
from bridge_server import BridgeServer  # noqa: E402
from measure import first_line  # noqa: E402

JDKS = {17: "/usr/lib/jvm/java-17-openjdk-amd64", 25: "/usr/lib/jvm/temurin-25-jdk-amd64"}
TIME_GOAL, MEMORY_GOAL = 1.2, 1.3
TRANSFER = re.compile(r"^bridge transfer: (\S+) (\d+) bytes ([0-9.]+) ms$", re.M)
MIB = 1024.0


def carries_views(bootstrap):
    """Whether the built PackLoader takes views of the payload (else the builder writes archives)."""
    with open(os.path.join(bootstrap, "PackLoader.class"), "rb") as f:
        return b"Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;" in f.read()


class Bench:
    def __init__(self, options):
        self.options = options
        self.build = harness.Build()
        self.work = options.work
        self.quorvel = os.path.join(self.build.host_bin, "quorvel")
        self.server = os.path.join(self.build.host_bin, "quorvel-bridge-server")
        self.dll = os.path.join(self.build.win_bin["x86"], "bridge", "jvm.dll")
        self.bootstrap = self.build.bootstrap
        self.payload_kind = "payload" if carries_views(self.bootstrap) else "archives"
        self.linux_start = options.linux_start
        self.prefix = None
        self.run_number = 0

    def folder(self, name):
        self.run_number += 1
        path = os.path.join(self.work, "runs", "%04d-%s" % (self.run_number, name))
        os.makedirs(path)
        return path

    def wrap(self, size, app):
        """The executable of the application, its resources extracted for the Linux runs, and
        their total size."""
        folder = os.path.dirname(app)
        tool = os.path.join(folder, "Tool")
        os.makedirs(os.path.join(tool, "jre", "bin", "server"))
        os.makedirs(os.path.join(tool, "jre", "lib"))
        shutil.copyfile(self.dll, os.path.join(tool, "jre", "bin", "server", "jvm.dll"))
        exe = os.path.join(tool, "Tool.exe")
        log = os.path.join(folder, "build.err")  # Debian's manifests name JARs that are not there
        with open(log, "wb") as err:
            subprocess.run([self.quorvel, "build", app, "-o", exe, "-q", "--flags", "NOLOG", "--payload",
                            self.payload_kind], check=True, stderr=err)
        files, carried = {}, 0
        for name in ("PAYLOAD", "CLASSES_PACK_GZ", "RESOURCES_GZ"):
            target = os.path.join(folder, name + ".bin")
            done = subprocess.run([self.quorvel, "inspect", exe, "--extract", name, "-o", target],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            files[name] = target if done.returncode == 0 and os.path.exists(target) else "-"
            if files[name] != "-":
                carried += os.path.getsize(target)
        return tool, exe, files, carried

    def linux_pair(self, jdk, app, files, exe):
        """One paired run on Linux: java -cp app.jar Main, and the class loader over the payload."""
        baseline = [os.path.join(JDKS[jdk], "bin", "java"), "-cp", app, "Main"]
        loader = [self.linux_start, os.path.join(JDKS[jdk], "lib", "server", "libjvm.so"), self.bootstrap, exe,
                  files["PAYLOAD"], files["CLASSES_PACK_GZ"], files["RESOURCES_GZ"]]
        results = {}
        order = [("java -cp", baseline), ("loader", loader)]
        if self.run_number % 2:
            order.reverse()
        for name, command in order:
            work = self.folder("linux-%s" % name.replace(" ", ""))
            results[name] = first_line(command, os.path.join(work, "out"), debian_apps.FIRST_LINE,
                                       err_path=os.path.join(work, "err"))
        return results

    def wine_start(self, jdk, command, trace):
        work = self.folder("wine")
        jvm = os.path.join(JDKS[jdk], "lib", "server", "libjvm.so")
        server = BridgeServer(self.server, jvm, work)
        try:
            extra = {"QUORVEL_BRIDGE_SERVER": server.address}
            if trace:
                extra["QUORVEL_BRIDGE_TRACE"] = "1"
            err = os.path.join(work, "wine.err")
            seconds, peaks = first_line(command, server.out_path, debian_apps.FIRST_LINE, env=self.prefix.env(extra),
                                        watch={"vm": server.proc.pid}, err_path=err)
            server.wait(30)
        finally:
            server.stop()
        with open(err, encoding="utf-8", errors="replace") as f:
            transfers = [(kind, int(size), float(ms)) for kind, size, ms in TRANSFER.findall(f.read())]
        return seconds, peaks, transfers

    def wine_pair(self, jdk, app, exe):
        floor = ["wine", self.options.floor, harness.to_wine_path(self.dll), app, "Main"]
        results = {}
        order = [("floor", floor, False), ("launcher", ["wine", exe], True)]
        if self.run_number % 2:
            order.reverse()
        for name, command, trace in order:
            results[name] = self.wine_start(jdk, command, trace)
        return results


def ratio_line(label, products, baselines, goal, unit, scale):
    """The medians of the product's and the baseline's figures and the median of the ratios of
    each pair (run one after the other, in alternating order), judged against the goal; with goal
    None the same figures as information, not judged."""
    ratios = [p / b if b else float("inf") for p, b in zip(products, baselines)]
    ratio = statistics.median(ratios)
    if goal is None:
        verdict = "(information, not judged)"
    else:
        verdict = "(goal <= %.1f: %s)" % (goal, "meets" if ratio <= goal else "misses")
    return "    %-34s %9.1f %s vs %9.1f %s  ratio %5.2f  %s" % (
        label, statistics.median(products) * scale, unit, statistics.median(baselines) * scale, unit, ratio, verdict)


def values_of(pairs, name, index, key=None):
    return [pair[name][index] if key is None else pair[name][index].get(key) or 0 for pair in pairs]


def median_of(pairs, name, index, key=None):
    return statistics.median(values_of(pairs, name, index, key))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--linux-start", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="1,10,50")
    parser.add_argument("--jdks", default="17,25")
    parser.add_argument("--no-wine", action="store_true", help="only the Linux runs")
    options = parser.parse_args()
    options.work = os.path.abspath(options.work)
    options.floor = os.path.abspath(options.floor)
    options.linux_start = os.path.abspath(options.linux_start)
    os.environ.setdefault("QUORVEL_BUILD_DIR", os.path.abspath(options.build))
    sizes = [int(s) for s in options.sizes.split(",")]
    jdks = [int(j) for j in options.jdks.split(",")]
    shutil.rmtree(options.work, ignore_errors=True)
    os.makedirs(options.work)
    debian_apps.ensure_packages(sizes)
    bench = Bench(options)
    if not options.no_wine:
        bench.prefix = harness.Prefix(bench.build, "win32", os.path.join(options.work, "prefix"))
    print("start-up to the first line of main and peak memory there; cold processes, median of %d paired runs; "
          "the executables carry %s" % (options.runs, "the indexed payload" if bench.payload_kind == "payload"
                                        else "the two archives (this PackLoader takes no payload)"))
    try:
        for size in sizes:
            app, jar_bytes = debian_apps.make_application(size, options.work, os.path.join(JDKS[17], "bin", "javac"))
            tool, exe, files, carried = bench.wrap(size, app)
            print("\n%d MB application: %.1f MB of JARs from Debian, %.1f MB carried in the executable (%.2f of the JARs)"
                  % (size, jar_bytes / 1e6, carried / 1e6, carried / jar_bytes))
            for jdk in jdks:
                if not os.path.exists(os.path.join(JDKS[jdk], "bin", "java")):
                    print("  JDK %d: not installed at %s, skipped" % (jdk, JDKS[jdk]))
                    continue
                print("  JDK %d" % jdk, flush=True)
                linux = [bench.linux_pair(jdk, app, files, exe) for _ in range(options.runs + 1)][1:]
                print(ratio_line("Linux loader, first line", values_of(linux, "loader", 0),
                                 values_of(linux, "java -cp", 0), TIME_GOAL, "ms", 1000))
                print(ratio_line("Linux loader, peak memory", values_of(linux, "loader", 1, "process"),
                                 values_of(linux, "java -cp", 1, "process"), MEMORY_GOAL, "MiB", 1 / MIB))
                print("    %-34s %9.1f MiB" % ("payload carried", carried / (MIB * MIB)))
                if options.no_wine:
                    continue
                wine = [bench.wine_pair(jdk, app, exe) for _ in range(options.runs + 1)][1:]
                transfer_ms = [sum(ms for _, _, ms in pair["launcher"][2]) for pair in wine]
                moved = max(sum(size for _, size, _ in pair["launcher"][2]) for pair in wine)
                product = [pair["launcher"][0] - ms / 1000 for pair, ms in zip(wine, transfer_ms)]
                floor = [pair["floor"][0] for pair in wine]
                print("    %-34s %9.1f ms  (%.1f MB moved to the Linux VM: the test rig's cost)"
                      % ("Wine, the bridge's own transfer", statistics.median(transfer_ms), moved / 1e6))
                print("    %-34s %9.1f ms" % ("Wine, launcher as measured", median_of(wine, "launcher", 0) * 1000))
                print(ratio_line("Wine, launcher without the transfer", product, floor, TIME_GOAL, "ms", 1000))
                # On Windows the payload pages the launcher touches are resident in its one process, so
                # the peaks are judged as measured; the figures without the bridge's copy of the
                # resources (the test rig's own cost) are printed beside them.
                moved_kib = moved / 1024.0
                vm_launcher = values_of(wine, "launcher", 1, "vm")
                vm_floor = values_of(wine, "floor", 1, "vm")
                print(ratio_line("Wine, the VM's peak", vm_launcher, vm_floor, MEMORY_GOAL, "MiB", 1 / MIB))
                print(ratio_line("  without the bridge's copy", [v - moved_kib for v in vm_launcher], vm_floor, None,
                                 "MiB", 1 / MIB))
                process = values_of(wine, "launcher", 1, "process")
                process_floor = values_of(wine, "floor", 1, "process")
                print(ratio_line("Wine, Windows process peak", process, process_floor, MEMORY_GOAL, "MiB", 1 / MIB))
                print(ratio_line("  without the pages sent over", [v - moved_kib for v in process], process_floor,
                                 None, "MiB", 1 / MIB))
    finally:
        if bench.prefix:
            bench.prefix.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
