"""Console programs (quorvel build --console): the same launcher code with the console subsystem.

Against the JNI double: every launch failure goes to standard error as its numbered message
("Tool.exe: error 7: ...", UTF-8 when standard error is a file or pipe, Japanese too, whatever
the ANSI code page) and never into a box, so that a run with nobody there ends by itself, with
the message's number as the exit code; an uncaught exception's text goes there too; a GUI build
writes nothing there; the log stream is left out unless --flags LOG asks for it. Against the real JDK 17 through the bridge (its console
forwarding, tests/bridge/README.md): what the application prints arrives on the launcher's own
standard output and error, System.exit's code reaches the shell, a thrown main's trace and text
go to standard error with no box, and Ctrl+C (SIGINT to the wine process) runs the shutdown hooks and ends
the program with 130."""
import os
import signal
import subprocess
import sys
import time

from harness import (Build, Copy, D, E, Failure, HarnessError, Scenario, has_event, jre_layout, message, no_double,
                     no_event)

sys.dont_write_bytecode = True  # nothing written into the source tree
from bridge_server import BridgeServer

TOOL = D("D:/Apps/Tool/Tool.exe")
CAPTION = "Tool.exe"
BUILD = Build()
QUORVEL = os.path.join(BUILD.host_bin, "quorvel")
OUT = os.path.join(BUILD.work, "console-exes")
EXAMPLE_JAR = os.path.join(os.path.dirname(BUILD.host_bin), "examples", "example.jar")
SERVER = os.path.join(BUILD.host_bin, "quorvel-bridge-server")
BRIDGE_DLL = os.path.join(BUILD.win_bin["x86"], "bridge", "jvm.dll")
BRIDGE_DLL_X64 = os.path.join(BUILD.win_bin["x64"], "bridge", "jvm.dll")
JDK = "/usr/lib/jvm/java-17-openjdk-amd64"
NO_JVM_DLL = message("ERROR_VM_LIBRARY")
NO_JVM_DLL_JA = message("ERROR_VM_LIBRARY", lang="ja")
TOO_OLD_17 = message("ERROR_RUNTIME_TOO_OLD", "17")

CONSOLE_APP = """public class ConsoleApp {
    public static void main(String[] args) throws Exception {
        String mode = args.length > 0 ? args[0] : "";
        if (mode.equals("print")) {
            System.out.println("out line");
            System.err.println("err line");
            System.exit(Integer.parseInt(args[1]));
        } else if (mode.equals("wait")) {
            Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("shutdown hook ran")));
            System.out.println("waiting for Ctrl+C");
            Thread.sleep(60000);
            System.out.println("not interrupted");
        } else if (mode.equals("throw")) {
            throw new IllegalStateException("console failure");
        } else {
            System.out.println("returned normally");
        }
    }
}
"""


def wrap(name, jar, *options):
    """quorvel build of the JAR into OUT/name with the options; returns its path."""
    os.makedirs(OUT, exist_ok=True)
    exe = os.path.join(OUT, name)
    subprocess.run([QUORVEL, "build", jar, "-o", exe, "-q", *options], check=True, stdin=subprocess.DEVNULL)
    return exe


def console_app_jar():
    """The application above, compiled for Java 8 into OUT/consoleapp.jar."""
    folder = os.path.join(OUT, "consoleapp")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "ConsoleApp.java")
    with open(source, "w") as f:
        f.write(CONSOLE_APP)
    subprocess.run([JDK + "/bin/javac", "--release", "8", "-d", folder, source], check=True)
    with open(os.path.join(folder, "manifest.txt"), "w") as f:
        f.write("Main-Class: ConsoleApp\n")
    jar = os.path.join(OUT, "consoleapp.jar")
    subprocess.run([JDK + "/bin/jar", "cfm", jar, os.path.join(folder, "manifest.txt"), "-C", folder,
                    "ConsoleApp.class"], check=True)
    return jar


def stream(ctx, name, index=1):
    with open(os.path.join(ctx.dir, "start%d.%s" % (index, name)), "rb") as f:
        return f.read()


def stderr_is(expected):
    """check: the launcher's standard error holds exactly these bytes."""
    def check(result, ctx):
        got = stream(ctx, "err")
        return None if got == expected else "standard error %r, expected %r" % (got, expected)
    return check


CONSOLE = wrap("console.exe", EXAMPLE_JAR, "--console")
CONSOLE_X64 = wrap("console-x64.exe", EXAMPLE_JAR, "--console", "--arch", "x64")
CONSOLE_LOG = wrap("console-log.exe", EXAMPLE_JAR, "--console", "--flags", "LOG")
CONSOLE_TOO_NEW = wrap("console-java17.exe", EXAMPLE_JAR, "--console", "--java", "17")
GUI = wrap("gui.exe", EXAMPLE_JAR)
APP_JAR = console_app_jar()
REAL = wrap("console-real.exe", APP_JAR, "--console")
REAL_X64 = wrap("console-real-x64.exe", APP_JAR, "--console", "--arch", "x64")
REAL_CACHE = wrap("console-real-cache.exe", APP_JAR, "--console", "--flags", "CLASSCACHE")

DOUBLE = dict(exe=TOOL, env={"JAVA_HOME": None})
RUNTIME = jre_layout(D("D:/Apps/Tool/jre"))
BRIDGE_RUNTIME = {D("D:/Apps/Tool/jre/bin/server/jvm.dll"): Copy(BRIDGE_DLL),
                  D("D:/Apps/Tool/jre/lib/modules"): b"\xca\xfe",
                  D("D:/Apps/Tool/jre/release"): b'IMPLEMENTOR="Test"\nJAVA_VERSION="17.0.21"\n'}
BRIDGE = dict(exe=TOOL, program=REAL, files=BRIDGE_RUNTIME, env={"JAVA_HOME": None}, timeout_ms=60000)
BRIDGE_X64 = dict(BRIDGE, arch="x64", program=REAL_X64,
                  files={**BRIDGE_RUNTIME, D("D:/Apps/Tool/jre/bin/server/jvm.dll"): Copy(BRIDGE_DLL_X64)})


def real_run(args, exit, stdout=None, stderr_holds=(), boxes=0):
    """A row script: one start of the real-JVM console program against a fresh bridge server;
    the exit code, the launcher's standard output (exactly, when given), texts its standard
    error holds in this order, the number of boxes, and that nothing was left for the server's
    own output."""
    def script(ctx):
        server = BridgeServer(SERVER, JDK + "/lib/server/libjvm.so", ctx.dir)
        try:
            result = ctx.run(args=args, env={"QUORVEL_BRIDGE_SERVER": server.address, "QUORVEL_BRIDGE_CONSOLE": "1"})
            ctx.expect(not result.timed_out, "timed out")
            ctx.expect(server.wait(20) is not None, "the bridge server outlived the Windows process")
            out, err = stream(ctx, "out"), stream(ctx, "err")
            where = "\n--- stdout ---\n%r\n--- stderr ---\n%r\n--- vm.err ---\n%s" % (out, err, server.errors())
            ctx.expect(result.exit_code == exit, "exit code %s, expected %s%s" % (result.exit_code, exit, where))
            if stdout is not None:
                ctx.expect(out == stdout, "standard output %r, expected %r%s" % (out, stdout, where))
            position = 0
            for text in stderr_holds:
                found = err.find(text, position)
                ctx.expect(found >= 0, "standard error lacks %r%s" % (text, where)
                           if text not in err else "standard error holds %r out of order%s" % (text, where))
                position = found + len(text) if found >= 0 else position
            ctx.expect(len(result.boxes) == boxes, "boxes %r" % result.boxes)
            ctx.expect(server.output() == "", "the VM printed on the server's output: %r" % server.output())
        finally:
            server.stop()
    return script


def class_cache_quiet(ctx):
    """A console program under CLASSCACHE: the first start, whose VM writes the archive as it
    ends (skipping the bootstrap classes, which it would say on standard output), prints only what
    the application prints; its exit code is the application's; the archive is there after."""
    local = os.path.join(ctx.dir, "local")
    os.makedirs(local)
    server = BridgeServer(SERVER, JDK + "/lib/server/libjvm.so", ctx.dir)
    try:
        result = ctx.run(args=["print", "7"], env={"QUORVEL_BRIDGE_SERVER": server.address, "QUORVEL_BRIDGE_CONSOLE": "1",
                                                   "LOCALAPPDATA": "Z:" + local.replace("/", "\\")})
        ctx.expect(server.wait(60) is not None, "the bridge server outlived the Windows process")
    finally:
        server.stop()
    out, err = stream(ctx, "out"), stream(ctx, "err")
    ctx.expect(result.exit_code == 7 and out == b"out line\n" and err == b"err line\n",
               "exit code %s, standard output %r, standard error %r" % (result.exit_code, out, err))
    archives = os.listdir(os.path.join(local, "Tool")) if os.path.isdir(os.path.join(local, "Tool")) else []
    ctx.expect(len(archives) == 1 and archives[0].endswith(".jsa"), "the user's folder holds %r" % archives)


def interrupted(ctx):
    """Starts the program with wine itself (the box watcher would take the signal), waits for its
    first line, sends SIGINT to the wine process (the console's Ctrl+C under Wine) and expects
    the shutdown hook's line and exit code 130."""
    server = BridgeServer(SERVER, JDK + "/lib/server/libjvm.so", ctx.dir)
    env = ctx.runner.unix_env(ctx.prefix, ctx.row)
    env.pop("JAVA_HOME", None)
    env.update({"QUORVEL_BRIDGE_SERVER": server.address, "QUORVEL_BRIDGE_CONSOLE": "1"})
    proc = subprocess.Popen(["wine", TOOL, "wait"], cwd=ctx.host_path(D("D:/Apps/Tool")), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        first = proc.stdout.readline()
        ctx.expect(first == b"waiting for Ctrl+C\n", "first line %r" % first)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        ctx.expect(proc.returncode == 130, "exit code %s, expected 130 (stderr %r)" % (proc.returncode, err))
        ctx.expect(out == b"shutdown hook ran\n", "after Ctrl+C the program printed %r" % out)
        ctx.expect(server.wait(20) is not None, "the bridge server outlived the Windows process")
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end within 30 s of Ctrl+C")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        server.stop()


def unattended(ctx):
    """The console program started as a script or a scheduled task starts it: plain wine, no box
    watcher, standard input empty, standard error a pipe. With no runtime it must end by itself
    with code 7 and the message on standard error; a box would leave it waiting for ever."""
    env = ctx.runner.unix_env(ctx.prefix, ctx.row)
    env.pop("JAVA_HOME", None)
    begun = time.monotonic()
    proc = subprocess.Popen(["wine", TOOL], cwd=ctx.host_path(D("D:/Apps/Tool")), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise Failure("the console program did not end within 60 s with nobody to press a button")
    print("     ended by itself after %.2f s" % (time.monotonic() - begun))
    ctx.expect(proc.returncode == 7, "exit code %s, expected 7 (stderr %r)" % (proc.returncode, err))
    line = ("%s: error 7: %s\r\n" % (CAPTION, NO_JVM_DLL)).encode()
    ctx.expect(err.endswith(line), "standard error %r, expected it to end with %r" % (err, line))
    ctx.expect(out == b"", "standard output %r" % out)


def in_a_terminal(ctx):
    """The console program started in a terminal (a pseudo-terminal for all three streams, which
    wine makes the program's console: GetConsoleMode succeeds and the launcher writes through
    WriteConsoleW, as a relay trace shows) under a Japanese system: the message arrives in the
    terminal's encoding (UTF-8), readable, and the program ends by itself with code 7."""
    import pty
    env = ctx.runner.unix_env(ctx.prefix, ctx.row)
    env.pop("JAVA_HOME", None)
    env["TERM"] = "dumb"
    master, slave = pty.openpty()
    proc = subprocess.Popen(["wine", TOOL], cwd=ctx.host_path(D("D:/Apps/Tool")), env=env,
                            stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    shown = b""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            piece = os.read(master, 4096)
        except OSError:  # the terminal is closed once every writer has ended
            break
        if not piece:
            break
        shown += piece
    os.close(master)
    try:
        proc.wait(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise Failure("the console program did not end within 60 s in a terminal")
    ctx.expect(proc.returncode == 7, "exit code %s, expected 7" % proc.returncode)
    line = ("%s: error 7: %s" % (CAPTION, NO_JVM_DLL_JA)).encode()
    ctx.expect(line in shown, "the terminal shows %r, expected it to hold %r" % (shown, line))


# Nobody presses a button: a box would keep the program until the watcher's time is up.
UNATTENDED = dict(press=False, timeout_ms=20000)
UNCAUGHT = "java.lang.IllegalStateException: Gr\\u00f6\\u00dfe \\u2713 \\u65e5\\u672c\\u8a9e \\u20ac"

ROWS = [
    Scenario("no runtime: message 7 on standard error only, and the program ends by itself", DOUBLE, UNATTENDED,
             program=CONSOLE, exit=7, boxes=[],
             check=stderr_is(("%s: error 7: %s\r\n" % (CAPTION, NO_JVM_DLL)).encode())),
    Scenario("x64: no runtime: message 7 on standard error only", DOUBLE, UNATTENDED, arch="x64",
             program=CONSOLE_X64, exit=7, boxes=[],
             check=stderr_is(("%s: error 7: %s\r\n" % (CAPTION, NO_JVM_DLL)).encode())),
    Scenario("no runtime, started by a script with nobody there: ends by itself with code 7", DOUBLE,
             program=CONSOLE, script=unattended),
    Scenario("Japanese in a terminal: the console shows the message readable", DOUBLE, program=CONSOLE,
             lang="ja", script=in_a_terminal),
    Scenario("Japanese: the message in UTF-8 on a redirected standard error", DOUBLE, UNATTENDED, program=CONSOLE,
             lang="ja", exit=7, boxes=[], check=stderr_is(("%s: error 7: %s\r\n" % (CAPTION, NO_JVM_DLL_JA)).encode())),
    Scenario("Japanese over code page 1252: the message in UTF-8 too", DOUBLE, UNATTENDED, program=CONSOLE,
             lang="ja-user", exit=7, boxes=[],
             check=stderr_is(("%s: error 7: %s\r\n" % (CAPTION, NO_JVM_DLL_JA)).encode())),
    Scenario("a message with its argument: Java 17 required, message 8", DOUBLE, UNATTENDED, program=CONSOLE_TOO_NEW,
             files=RUNTIME, exit=8, boxes=[], check=stderr_is(("%s: error 8: %s\r\n" % (CAPTION, TOO_OLD_17)).encode())),
    Scenario("an uncaught exception's text on standard error, every character kept, no box", DOUBLE, UNATTENDED,
             program=CONSOLE, files=RUNTIME, double={"main": "thread-dies " + UNCAUGHT}, exit=0, boxes=[],
             check=stderr_is(("%s: java.lang.IllegalStateException: Größe \u2713 日本語 €\r\n" % CAPTION).encode())),
    Scenario("an unusable VM options file: message 18 with its line on standard error only, ends by itself",
             DOUBLE, UNATTENDED, program=CONSOLE, files={**RUNTIME, D("D:/Apps/Tool/Tool.vmoptions"): b"-Xmx1g\n\xff\n"},
             exit=18, boxes=[], events=[no_double()],
             check=stderr_is(("%s: error 18: %s\r\n\r\n%s\r\n" % (
                 CAPTION, message("ERROR_VM_OPTIONS_FILE", D("D:/Apps/Tool/Tool.vmoptions")),
                 message("EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8", "2"))).encode())),
    Scenario("a GUI build of the same failure writes nothing to standard error", DOUBLE, program=GUI, exit=7,
             boxes=[(CAPTION, NO_JVM_DLL)], check=stderr_is(b"")),
    Scenario("a console program runs without the log stream", DOUBLE, program=CONSOLE, files=RUNTIME, exit=0,
             events=[has_event("main"), no_event("DefineClass", name="FileLogStream")]),
    Scenario("--flags LOG gives a console program the log stream", DOUBLE, program=CONSOLE_LOG, files=RUNTIME, exit=0,
             events=[has_event("main"), has_event("DefineClass", name="FileLogStream")]),
    Scenario("real VM: output and error on the launcher's own streams, System.exit(7) reaches the shell", BRIDGE,
             script=real_run(["print", "7"], 7, stdout=b"out line\n", stderr_holds=[b"err line\n"])),
    Scenario("real VM, x64: output and error on the launcher's own streams, exit code 3", BRIDGE_X64,
             script=real_run(["print", "3"], 3, stdout=b"out line\n", stderr_holds=[b"err line\n"])),
    Scenario("real VM: main returning gives exit code 0", BRIDGE,
             script=real_run([], 0, stdout=b"returned normally\n")),
    Scenario("real VM: a thrown main's trace and text on standard error, exit 1", BRIDGE,
             script=real_run(["throw"], 1, stdout=b"", boxes=0, stderr_holds=[
                 b"java.lang.IllegalStateException: console failure\n\tat ConsoleApp.main(ConsoleApp.java:14)\n",
                 b"Tool.exe: java.lang.IllegalStateException: console failure\r\n"])),
    Scenario("real VM: Ctrl+C runs the shutdown hooks and ends with 130", BRIDGE, script=interrupted),
    Scenario("real VM, CLASSCACHE: the start that writes the archive prints nothing of its own", BRIDGE,
             program=REAL_CACHE, files={**BRIDGE_RUNTIME, D("D:/Apps/Tool/jre/bin/server/classes.jsa"): b"base"},
             script=class_cache_quiet),
]
