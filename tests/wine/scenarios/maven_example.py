"""The example Maven project (examples/maven), packaged offline by `mvn -o package` with the
quorvel plugin, runs in the real VM through the JNI bridge: its own class and the class of its
dependency (Apache Commons CLI, the second JAR of the class path) load, the plugin's vmArgs
reach the VM, and System.exit's code comes back. Built as the example's POM says (the indexed
payload) and with -Dquorvel.payload=archives.
On JDK 17."""
import os
import sys

from harness import Build, D, Copy, HarnessError, Scenario

sys.dont_write_bytecode = True  # nothing written into the source tree
import maven_project
from bridge_server import BridgeServer

BUILD = Build()
SERVER = os.path.join(BUILD.host_bin, "quorvel-bridge-server")
BRIDGE_DLL = os.path.join(BUILD.win_bin["x86"], "bridge", "jvm.dll")
JDK = "/usr/lib/jvm/java-17-openjdk-amd64"
TOOL = D("D:/Apps/Greeter/greeter.exe")
RUNTIME = D("D:/Apps/Greeter/jre")



WORK = os.path.join(BUILD.work, "maven-example")
QUORVEL = os.path.join(BUILD.host_bin, "quorvel")
try:
    REPOSITORY = maven_project.prepare(WORK)
    # NOLOG: the log file's folder rules cannot work with Windows paths on the Linux VM.
    EXES = {kind: maven_project.package_example(WORK, REPOSITORY, QUORVEL, kind, "-Dquorvel.flags=NOLOG", *extra)
            for kind, extra in (("payload", []), ("archives", ["-Dquorvel.payload=archives"]))}
except maven_project.MavenError as e:
    raise HarnessError(str(e))


def greet(args, exit, printed, errors=()):
    """A row script: one start against a fresh server; the exit code and lines the VM printed on
    its standard output (and error)."""
    def script(ctx):
        server = BridgeServer(SERVER, JDK + "/lib/server/libjvm.so", ctx.dir)
        try:
            result = ctx.run(args=args, env={"QUORVEL_BRIDGE_SERVER": server.address})
            ctx.expect(not result.timed_out, "timed out")
            ctx.expect(result.exit_code == exit, "exit code %s, expected %s" % (result.exit_code, exit))
            ctx.expect(not result.boxes, "boxes %r" % result.boxes)
            ctx.expect(server.wait(20) is not None, "the bridge server outlived the Windows process")
            out, err = server.output(), server.errors()
            where = "\n--- vm.out ---\n%s--- vm.err ---\n%s" % (out, err)
            for line in printed:
                ctx.expect(line in out.splitlines(), "the application did not print %r%s" % (line, where))
            for line in errors:
                ctx.expect(line in err, "the application did not print %r on its errors%s" % (line, where))
        finally:
            server.stop()
    return script


FILES = {RUNTIME + "\\bin\\server\\jvm.dll": Copy(BRIDGE_DLL), RUNTIME + "\\lib\\modules": b"\xca\xfe",
         RUNTIME + "\\release": b'IMPLEMENTOR="Test"\nJAVA_VERSION="17.0.21"\n'}
BASE = dict(exe=TOOL, files=FILES, env={"JAVA_HOME": None}, timeout_ms=60000)

ROWS = [row for kind in EXES for row in (
    Scenario(kind + ": the Maven-built greeter runs with its dependency", BASE, program=EXES[kind],
             script=greet(["--name", "Maven user"], 0,
                                  ["Hello, Maven user (friendly)", "parsed by org.apache.commons.cli.DefaultParser"])),
    Scenario(kind + ": the dependency's parse error gives the application's exit code", BASE, program=EXES[kind],
             script=greet(["--bogus"], 2, [], ["greeter: Unrecognized option: --bogus"])),
)]
