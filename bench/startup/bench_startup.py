#!/usr/bin/python3
"""Start-up benchmark: the time from starting the process to the application's first printed
line, through the real path (the quorvel-wrapped launcher, the bridge's jvm.dll, the real JDK
behind it) against the floor (a program that creates the VM through the same bridge and calls
the same main with the same classes on the class path). Prints the median of several runs of each
and their ratio (goal: 1.2 or less). The floor is a GUI program that loads the same system
libraries as the launcher, since under Wine a GUI process with user32 alone starts about 40 ms
later than a console one; the console floor's figure is printed beside it. Not a test: it prints figures and fails only when a run
does not work."""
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
sys.path.insert(0, os.path.join(SOURCE, "tests", "wine"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "bridge"))
import harness  # noqa: E402
from bridge_server import BridgeServer  # noqa: E402

FIRST_LINE = "main 1 [args, first]"


def timed_start(prefix, server_program, jvm, work, command):
    """Seconds from starting `command` under wine to the first line on the VM's output, and the
    process's exit status."""
    server = BridgeServer(server_program, jvm, work)
    try:
        env = prefix.env({"QUORVEL_BRIDGE_SERVER": server.address})
        with open(os.path.join(work, "wine.out"), "wb") as out, open(os.path.join(work, "wine.err"), "wb") as err:
            began = time.perf_counter()
            proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            first = None
            deadline = began + 60
            while first is None and time.perf_counter() < deadline:
                with open(server.out_path, "rb") as f:
                    if f.readline().endswith(b"\n"):
                        first = time.perf_counter() - began
                        break
                if proc.poll() is not None and os.path.getsize(server.out_path) == 0:
                    break
                time.sleep(0.0005)
            status = proc.wait(timeout=60)
        line = server.output().splitlines()[:1]
        if first is None or line != [FIRST_LINE]:
            raise RuntimeError("no first line %r (got %r, exit %s; see %s)" % (FIRST_LINE, line, status, work))
        server.wait(20)
        return first, status
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--console-floor", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--jvm", default="/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so")
    options = parser.parse_args()
    for name in ("work", "floor", "console_floor"):
        setattr(options, name, os.path.abspath(getattr(options, name)))
    build_dir = os.path.abspath(options.build)
    os.environ.setdefault("QUORVEL_BUILD_DIR", build_dir)
    build = harness.Build()
    server_program = os.path.join(build.host_bin, "quorvel-bridge-server")
    dll = os.path.join(build.win_bin["x86"], "bridge", "jvm.dll")
    app = os.path.join(build_dir, "tests", "bridge", "app")
    shutil.rmtree(options.work, ignore_errors=True)
    tool = os.path.join(options.work, "Tool")
    os.makedirs(os.path.join(tool, "jre", "bin", "server"))
    os.makedirs(os.path.join(tool, "jre", "lib"))
    shutil.copyfile(dll, os.path.join(tool, "jre", "bin", "server", "jvm.dll"))
    with open(os.path.join(tool, "jre", "release"), "w") as f:
        f.write('JAVA_VERSION="17.0.21"\n')
    exe = os.path.join(tool, "Tool.exe")
    subprocess.run([os.path.join(build.host_bin, "quorvel"), "build", os.path.join(app, "realapp.jar"), "-o", exe,
                    "-q", "--flags", "NOLOG"], check=True)
    prefix = harness.Prefix(build, "win32", os.path.join(options.work, "prefix"))
    floor_args = [harness.to_wine_path(dll), os.path.join(app, "classes"), "RealApp", "args", "first"]
    paths = {"launcher": ["wine", exe, "args", "first"],
             "floor": ["wine", options.floor] + floor_args,
             "console floor": ["wine", options.console_floor] + floor_args}
    times = {name: [] for name in paths}
    try:
        for run in range(options.runs + 1):
            for name, command in paths.items():
                work = os.path.join(options.work, "%s-%d" % (name, run))
                os.makedirs(work)
                seconds, status = timed_start(prefix, server_program, options.jvm, work, command)
                if status != 0:
                    raise RuntimeError("%s ended with %s (see %s)" % (name, status, work))
                if run > 0:  # the first round warms the caches and the wineserver
                    times[name].append(seconds)
    finally:
        prefix.close()
    launcher = statistics.median(times["launcher"])
    floor = statistics.median(times["floor"])
    print("start-up to the first printed line, real JDK 17 through the bridge, median of %d runs:" % options.runs)
    for name in paths:
        print("  %-14s %7.1f ms  (min %.1f, max %.1f)" % (name, statistics.median(times[name]) * 1000,
                                                       min(times[name]) * 1000, max(times[name]) * 1000))
    console = statistics.median(times["console floor"])
    print("  ratio          %7.2f  launcher / floor (goal 1.2 or less)" % (launcher / floor))
    print("  ratio          %7.2f  launcher / console floor" % (launcher / console))
    return 0


if __name__ == "__main__":
    sys.exit(main())
