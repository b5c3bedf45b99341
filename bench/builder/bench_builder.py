#!/usr/bin/python3
"""Benchmark of `quorvel build` (prints figures; it is not a test).

Inputs are made from real JARs of Debian packages, installed here when missing: a class-heavy
JAR of 50 MiB (its central directory included) and a resource-heavy JAR (its four sources whole, about 18 MiB), each the entries
of several real JARs merged (the first of a name kept) and deflated as the jar tool does; the
printed sizes are the real ones. For each input it prints, judging each goal on the median of
the ratios of paired runs:
  - the build's time against `pigz -6` on the same uncompressed bytes (the payload's data stream),
    both on every core, pigz's output thrown away (goal 1.0); as information, against pigz
    writing its output to a file, as the build writes its own, and against `gzip -6`, one core
    against all;
  - the build's peak memory against the input JAR's size (goal 2.0);
  - the payload's size against today's two solid archives (--payload archives) and against the
    input JAR (goal 0.75);
  - whether one thread and every thread write the same bytes."""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "builder"))
import payload_format  # noqa: E402

# (Debian package, JAR it installs). Class-heavy first, then resource-heavy.
CLASS_HEAVY = [("libeclipse-jdt-core-java", "/usr/share/java/eclipse-jdt-core.jar"),
               ("libfop-java", "/usr/share/java/fop-core.jar"),
               ("libxalan2-java", "/usr/share/java/xalan2.jar"),
               ("libderby-java", "/usr/share/java/derby.jar"),
               ("libguava-java", "/usr/share/java/guava.jar"),
               ("libh2-java", "/usr/share/java/h2.jar"),
               ("ant", "/usr/share/java/ant.jar"),
               ("libhsqldb-java", "/usr/share/java/hsqldb.jar"),
               ("junit5", "/usr/share/java/junit-platform-console-standalone.jar"),
               ("libbatik-java", "/usr/share/java/batik-all.jar"),
               ("libxerces2-java", "/usr/share/java/xercesImpl.jar"),
               ("librhino-java", "/usr/share/java/js.jar"),
               ("libcommons-lang3-java", "/usr/share/java/commons-lang3.jar"),
               ("libcommons-compress-java", "/usr/share/java/commons-compress.jar"),
               ("plantuml", "/usr/share/plantuml/plantuml.jar"),
               ("libitext1-java", "/usr/share/java/itext1.jar"),
               ("libwagon-http-shaded-java", "/usr/share/java/wagon-http-shaded.jar"),
               ("libguice-java", "/usr/share/java/guice.jar"),
               ("libhttpclient-java", "/usr/share/java/httpclient.jar"),
               ("libsaxonhe-java", "/usr/share/java/Saxon-HE.jar"),
               ("libspring-core-java", "/usr/share/java/spring3-core.jar"),
               ("libspring-context-java", "/usr/share/java/spring3-context.jar"),
               ("checkstyle", "/usr/share/java/checkstyle.jar"),
               ("libjavassist-java", "/usr/share/java/javassist.jar"),
               ("jython", "/usr/share/java/jython.jar")]
RESOURCE_HEAVY = [("libicu4j-java", "/usr/share/java/icu4j.jar"),
                  ("libfontbox2-java", "/usr/share/java/fontbox2.jar"),
                  ("libpdfbox2-java", "/usr/share/java/pdfbox2.jar"),
                  ("libjlatexmath-java", "/usr/share/java/jlatexmath.jar")]
MIB = 1 << 20
CLASS_HEAVY_SIZE = 50 * MIB
TIME_GOAL, MEMORY_GOAL, SIZE_GOAL = 1.0, 2.0, 0.75


def ensure_installed(packages):
    missing = [p for p in packages
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                 text=True).stdout.strip() != "install ok installed"]
    if missing:
        print("installing", " ".join(missing), "...", flush=True)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "-q", *missing], check=True, env=env, stdout=subprocess.DEVNULL)


def merged_jar(path, sources, target_bytes=None):
    """One JAR of the sources' entries (the first of a name kept, one manifest), written like the
    jar tool writes one: deflated entries, the manifest first; with target_bytes, entries stop
    where the JAR reaches that size. Fails when the sources hold less."""
    if os.path.exists(path):
        return path
    print("making", path, "...", flush=True)
    seen = set()
    directory = 22  # the central directory the JAR ends with: its end record, and a record an entry
    with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: bench.Main\r\n\r\n")
        seen.add("META-INF/MANIFEST.MF")
        for source in sources:
            with zipfile.ZipFile(source) as z:
                for info in z.infolist():
                    name = info.filename
                    upper = name.upper()
                    if name in seen or upper == "META-INF/MANIFEST.MF" or upper.endswith((".SF", ".RSA", ".DSA")):
                        continue
                    seen.add(name)
                    if info.is_dir():
                        out.writestr(zipfile.ZipInfo(name), b"")
                    else:
                        out.writestr(name, z.read(info))
                    directory += 46 + len(name.encode("utf-8"))
                    if target_bytes and out.fp.tell() + directory >= target_bytes:
                        break
            if target_bytes and out.fp.tell() + directory >= target_bytes:
                break
        short = target_bytes and out.fp.tell() + directory < target_bytes
    if short:
        raise SystemExit("the class-heavy sources hold less than %.0f MiB" % (target_bytes / MIB))
    os.rename(path + ".tmp", path)
    return path


def run_measured(argv, output=None):
    """(seconds, peak RSS in MiB) of one run; fails loudly. The peak is read by GNU time, a small
    process: a child forked from this large Python process would count Python's pages as its own
    until it runs the program. The output of an earlier run is removed first, so that the time
    does not include the file system letting go of it."""
    if output and os.path.exists(output):
        os.remove(output)
    report = os.path.join(os.path.dirname(output or argv[-1]), "time.txt")
    start = time.perf_counter()
    with open(os.devnull, "wb") as sink:
        # The inputs name a main class none of their JARs holds: the build's warning is left out.
        done = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", *argv], stdout=sink, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit("failed: " + " ".join(argv) + "\n" + done.stderr.decode(errors="replace"))
    return elapsed, int(open(report).read().split()[-1]) / 1024


def compressor(argv, raw, output=os.devnull):
    """A timed run of the program over the raw bytes, its output to the file named (by default
    thrown away; a file is removed before each run, as the build's output is)."""
    def run():
        if output != os.devnull and os.path.exists(output):
            os.remove(output)
        start = time.perf_counter()
        with open(raw, "rb") as src, open(output, "wb") as sink:
            subprocess.run(argv, stdin=src, stdout=sink, check=True)
        return time.perf_counter() - start
    return run


def rcdata(exe, wanted):
    import pefile
    pe = pefile.PE(exe, fast_load=False)
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == 10:
            for n in t.directory.entries:
                if str(n.name) in wanted:
                    d = n.directory.entries[0].data.struct
                    out[str(n.name)] = pe.get_data(d.OffsetToData, d.Size)
    return out


def line(what, value, goal=""):
    print(f"  {what:<44} {value:>16}   {goal}")


def bench(name, jar, quorvel, work, runs):
    print(f"\n{name}: {os.path.basename(jar)}")
    exe = os.path.join(work, name + ".exe")
    base = [quorvel, "build", jar, "--main-class", "bench.Main", "-q", "--payload", "payload"]
    run_measured(base + ["-o", exe], exe)  # warm the page cache
    payload = rcdata(exe, {"PAYLOAD"})["PAYLOAD"]
    p = payload_format.Payload(payload)
    raw = os.path.join(work, name + ".raw")
    with open(raw, "wb") as f:
        for b in range(p.block_count):
            f.write(p.block(b))
    jar_size = os.path.getsize(jar)
    line("input JAR", f"{jar_size / MIB:.1f} MiB")
    line("uncompressed data stream", f"{p.data_size / MIB:.1f} MiB", f"{len(p.entries)} entries, {p.block_count} blocks")
    line("payload index (inflated)", f"{p.index_size / 1024:.0f} KiB",
         f"stored as {p.index_stream_size / 1024:.0f} KiB, {p.blocks[0] / 1024:.0f} KiB before the first block"
         if p.block_count else "")

    pigz, gzip = compressor(["pigz", "-6", "-c"], raw), compressor(["gzip", "-6", "-c"], raw)
    # pigz as a user runs it writes its output to a file, as the build does: as information.
    pigz_file = compressor(["pigz", "-6", "-c"], raw, raw + ".gz")
    builds, pigzs, ratios, peaks, filed = [], [], [], [], []
    for _ in range(runs):  # paired: one build, then pigz on the same bytes, alternately
        seconds, peak = run_measured(base + ["-o", exe], exe)
        builds.append(seconds)
        peaks.append(peak)
        pigzs.append(pigz())
        ratios.append(builds[-1] / pigzs[-1])
        filed.append(builds[-1] / pigz_file())
    gzips = [gzip() for _ in range(max(1, runs // 2))]
    one_thread, one_peak = run_measured(base + ["-o", exe + ".1", "--threads", "1"], exe + ".1")
    same = rcdata(exe + ".1", {"PAYLOAD"})["PAYLOAD"] == payload
    def verdict(value, goal):
        return "goal: %.2f or less, %s" % (goal, "met" if value <= goal else "MISSED")

    line("quorvel build, every core (median)", f"{statistics.median(builds):.3f} s", f"{os.cpu_count()} cores")
    line("quorvel build, one thread", f"{one_thread:.3f} s")
    line("pigz -6, same bytes (median)", f"{statistics.median(pigzs):.3f} s")
    line("build / pigz -6 (median of paired runs)", f"{statistics.median(ratios):.2f}",
         verdict(statistics.median(ratios), TIME_GOAL))
    line("build / pigz -6, range of the paired runs", f"{min(ratios):.2f}-{max(ratios):.2f}")
    line("build / pigz -6 writing a file (median)", f"{statistics.median(filed):.2f}",
         "information only (range %.2f-%.2f)" % (min(filed), max(filed)))
    line("gzip -6, same bytes, one core (median)", f"{statistics.median(gzips):.3f} s", "information only")
    line("build / gzip -6 (all cores against one)", f"{statistics.median(builds) / statistics.median(gzips):.2f}",
         "information only")
    line("peak memory of the build (largest)", f"{max(peaks):.0f} MiB")
    line("peak memory / input JAR", f"{max(peaks) / (jar_size / MIB):.2f}", verdict(max(peaks) / (jar_size / MIB),
                                                                                     MEMORY_GOAL))
    line("peak memory / uncompressed data", f"{max(peaks) / (p.data_size / MIB):.2f}")
    line("peak memory, one thread", f"{one_peak:.0f} MiB", f"{one_peak / (jar_size / MIB):.2f} of the input JAR")
    line("one thread and every thread write the same", "yes" if same else "NO", "goal: yes, " +
         ("met" if same else "MISSED"))

    old = os.path.join(work, name + "-archives.exe")
    run_measured([quorvel, "build", jar, "--main-class", "bench.Main", "-q", "--payload", "archives", "-o", old], old)
    archives = rcdata(old, {"CLASSES_PACK_GZ", "RESOURCES_GZ"})
    solid = sum(len(v) for v in archives.values())
    line("two solid archives (--payload archives)", f"{solid / MIB:.2f} MiB")
    line("payload", f"{len(payload) / MIB:.2f} MiB", f"data blocks {(len(payload) - p.blocks[0]) / MIB:.2f} MiB")
    line("payload / two solid archives", f"{len(payload) / solid:.3f}", "information only")
    line("payload data blocks only / two solid archives", f"{(len(payload) - p.blocks[0]) / solid:.3f}")
    line("payload / input JAR", f"{len(payload) / jar_size:.3f}", verdict(len(payload) / jar_size, SIZE_GOAL))
    for leftover in (raw, exe + ".1", old):
        os.remove(leftover)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    ensure_installed(["pigz", "time"] + [p for p, _ in CLASS_HEAVY + RESOURCE_HEAVY])
    for tool in ("pigz", "gzip"):
        if not shutil.which(tool):
            raise SystemExit(tool + " is missing")
    class_heavy = merged_jar(os.path.join(a.work, "class-heavy-50mib.jar"), [j for _, j in CLASS_HEAVY],
                             CLASS_HEAVY_SIZE)
    resource_heavy = merged_jar(os.path.join(a.work, "resource-heavy.jar"), [j for _, j in RESOURCE_HEAVY])
    print(f"quorvel build against pigz -6 (gzip -6 as information); {a.runs} paired runs")
    for name, jar in (("class-heavy", class_heavy), ("resource-heavy", resource_heavy)):
        bench(name, jar, a.quorvel, a.work, a.runs)


if __name__ == "__main__":
    main()
