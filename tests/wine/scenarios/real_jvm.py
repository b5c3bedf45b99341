"""The launcher against the real JDK through the JNI bridge (tests/bridge): an application wrapped
by quorvel runs in the real VM, which stands on the Linux side behind the bridge's jvm.dll.

Each row starts its own bridge server (one VM per Windows process); what the application prints
arrives on the server's standard output (the row folder's vm.out). The rows run with NOLOG: the
log file's folder rules cannot work with Windows paths on the Linux VM. Each row runs on JDK 17,
and on JDK 25 too when the build found one (the end of the test run says when it did not)."""
import os
import random
import re
import struct
import subprocess
import sys
import time
import zipfile

import pefile

from harness import ANY, Build, Copy, D, FOLDER, Failure, HarnessError, Scenario, compare_boxes, message, real_jdks

sys.dont_write_bytecode = True  # nothing written into the source tree
from bridge_server import BridgeServer
from scenarios.runtime_layouts import JDK_KEY, JRE_KEY, registered

BUILD = Build()
BUILD_DIR = os.path.dirname(BUILD.host_bin)
SERVER = os.path.join(BUILD.host_bin, "quorvel-bridge-server")
BRIDGE_DLL = os.path.join(BUILD.win_bin["x86"], "bridge", "jvm.dll")
BRIDGE_DLL_X64 = os.path.join(BUILD.win_bin["x64"], "bridge", "jvm.dll")
APP_JAR = os.path.join(BUILD_DIR, "tests", "bridge", "app", "realapp.jar")
EXES = os.path.join(BUILD.work, "real-jvm-exes")
JDKS = real_jdks()
TOOL = D("D:/Apps/Tool/Tool.exe")


def wrap(name, *options):
    """The application wrapped by quorvel into EXES/name.exe with the build options given."""
    for piece in (APP_JAR, SERVER, BRIDGE_DLL, os.path.join(BUILD.host_bin, "quorvel")):
        if not os.path.isfile(piece):
            raise HarnessError("missing build piece: %s" % piece)
    os.makedirs(EXES, exist_ok=True)
    exe = os.path.join(EXES, name + ".exe")
    subprocess.run([os.path.join(BUILD.host_bin, "quorvel"), "build", APP_JAR, "-o", exe, "-q", *options],
                   check=True, stdin=subprocess.DEVNULL)
    return exe


def damaged_late():
    """EXES/ToolDamaged.exe: RealApp built from three JARs, its classes but the nested one, 300 KiB
    of noise, then the nested class alone, so that the nested class lies in a later block than the
    main class; that block's start in the payload's block table then points past the payload.
    The start and main are sound: the damage is met when main first uses the nested class."""
    import payload_format
    work = os.path.join(EXES, "damaged")
    os.makedirs(work, exist_ok=True)
    jars = [os.path.join(work, name) for name in ("main.jar", "noise.jar", "nested.jar")]
    with zipfile.ZipFile(APP_JAR) as app:
        with zipfile.ZipFile(jars[0], "w", zipfile.ZIP_DEFLATED) as main:
            for info in app.infolist():
                if info.filename != "RealApp$Nested.class":
                    main.writestr(info, app.read(info))
        with zipfile.ZipFile(jars[2], "w") as nested:
            nested.writestr("RealApp$Nested.class", app.read("RealApp$Nested.class"))
    with zipfile.ZipFile(jars[1], "w") as noise:
        noise.writestr("noise.bin", random.Random(7).randbytes(300 << 10))
    exe = os.path.join(EXES, "ToolDamaged.exe")
    subprocess.run([os.path.join(BUILD.host_bin, "quorvel"), "build", *jars, "-o", exe, "-q", "--flags", "NOLOG"],
                   check=True, stdin=subprocess.DEVNULL)
    pe = pefile.PE(exe)
    found = [n.directory.entries[0].data.struct for t in pe.DIRECTORY_ENTRY_RESOURCE.entries
             for n in t.directory.entries if n.name is not None and str(n.name) == "PAYLOAD"]
    at, data = pe.get_offset_from_rva(found[0].OffsetToData), pe.get_data(found[0].OffsetToData, found[0].Size)
    pe.close()
    payload = payload_format.Payload(data)
    blocks = {e["name"]: e["offset"] // payload.block_size for e in payload.entries}
    late = blocks["RealApp$Nested.class"]
    if late == blocks["RealApp.class"]:
        raise HarnessError("the nested class shares the main class's block")
    image = bytearray(open(exe, "rb").read())
    block_table = struct.unpack_from("<I", data, 24)[0]
    struct.pack_into("<I", image, at + block_table + 4 * late, len(data) + 100)
    open(exe, "wb").write(image)
    return exe, late


def release(feature):
    return ('IMPLEMENTOR="Test"\nJAVA_VERSION="%s"\n' % {17: "17.0.21", 25: "25.0.3"}[feature]).encode()


def private_jre(feature, root=D("D:/Apps/Tool/jre"), dll=BRIDGE_DLL):
    """A modular runtime next to the executable (bin\\server, lib without ext, release) whose
    jvm.dll is the bridge."""
    return {root + "\\bin\\server\\jvm.dll": Copy(dll), root + "\\lib\\modules": b"\xca\xfe",
            root + "\\release": release(feature)}


def jdk_home(feature, root=D("E:/Java/jdk")):
    """A modular JDK elsewhere, for JAVA_HOME."""
    return {root + "\\bin\\server\\jvm.dll": Copy(BRIDGE_DLL), root + "\\lib\\modules": b"\xca\xfe",
            root + "\\release": release(feature)}


def real_run(feature, args, exit=0, boxes=(), printed=(), in_order=(), absent=(), env=None, box_holds=None):
    """A row script: one start against a fresh server on the JDK of the feature version; checks
    the exit code, the boxes (or, with box_holds, that there is one box whose text holds each of
    those texts), and lines of the VM's standard output (each of `printed` present, the lines of
    `in_order` in that order, none of `absent`)."""
    def script(ctx):
        server = BridgeServer(SERVER, JDKS[feature] + "/lib/server/libjvm.so", ctx.dir)
        try:
            changes = {"QUORVEL_BRIDGE_SERVER": server.address}
            changes.update(env or {})
            result = ctx.run(args=args, env=changes)
            ctx.expect(not result.timed_out, "timed out")
            ctx.expect(result.exit_code == exit, "exit code %s, expected %s" % (result.exit_code, exit))
            if box_holds is None:
                for message in compare_boxes(list(boxes), result.boxes):
                    ctx.expect(False, message)
            else:
                texts = [box.text for box in result.boxes]
                ctx.expect(len(texts) == 1 and all(part in texts[0] for part in box_holds),
                           "boxes %r, expected one holding %r" % (texts, list(box_holds)))
            ctx.expect(server.wait(20) is not None, "the bridge server outlived the Windows process")
            check_output(ctx, server, printed, in_order, absent)
        finally:
            server.stop()
    return script


def check_output(ctx, server, printed, in_order, absent):
    out = server.output()
    lines = out.splitlines()
    where = "\n--- vm.out ---\n%s--- vm.err ---\n%s" % (out, server.errors())
    for line in printed:
        ctx.expect(line in lines, "the application did not print %r%s" % (line, where))
    positions = [lines.index(line) if line in lines else -1 for line in in_order]
    ctx.expect(-1 not in positions and positions == sorted(positions),
               "not printed in order %r%s" % (list(in_order), where))
    for text in absent:
        ctx.expect(text not in out, "the application printed %r%s" % (text, where))


def share_run(feature):
    """Under SHARE: the first start's main waits; a second start forwards ["second", "x y"] and
    ends with 0; the first instance calls main again with them on an attached thread."""
    def script(ctx):
        server = BridgeServer(SERVER, JDKS[feature] + "/lib/server/libjvm.so", ctx.dir)
        try:
            first = ctx.start(args=["serve"], env={"QUORVEL_BRIDGE_SERVER": server.address})
            deadline = time.time() + 30
            while "main 1 [serve]" not in server.output():
                if time.time() > deadline or not first.running():
                    raise Failure("the first start's main never ran%s" % server.errors())
                time.sleep(0.05)
            second = ctx.run(args=["second", "x y"])
            ctx.expect(second.exit_code == 0 and not second.boxes, "second start: %r" % second.data)
            result = first.wait()
            ctx.expect(result.exit_code == 0 and not result.boxes, "first start: %r" % result.data)
            ctx.expect(server.wait(20) is not None, "the bridge server outlived the Windows process")
            check_output(ctx, server, ["main 2 [second, x y]", "main 1 saw the second call: true"],
                         ["main 1 [serve]", "main 2 [second, x y]", "main 1 saw the second call: true"], [])
            calls = [line for line in server.output().splitlines() if line.startswith("call 2 on thread ")]
            ctx.expect(calls and "daemon" not in calls[0] and "main" not in calls[0],
                       "the second call ran on %r, not on a thread of its own" % calls)
        finally:
            server.stop()
    return script


def class_cache_run(feature, folder_blocked=False):
    """Under CLASSCACHE, with the user's folder on Z: (which the bridge maps to the Linux path the
    VM writes): a first start that ends through System.exit(3) keeps its exit code and leaves one
    archive, named for this executable and runtime, in the user's folder for the application (an
    earlier build's archive and a dump file unused for 30 days removed, another copy's archive of
    yesterday kept, no dump file of its own left); a second start maps the main class
    from it and marks it used; a third, with the archive damaged in its middle, still runs (the archive is refused,
    not trusted). With folder_blocked (a file where the folder would be): the start runs as it
    would without the flag, its exit code its own, nothing written."""
    def start(ctx, local, args, exit):
        """Runs one start; what it printed, then the classes its VM loaded with their sources."""
        server = BridgeServer(SERVER, JDKS[feature] + "/lib/server/libjvm.so", ctx.dir)
        log = os.path.join(ctx.dir, "classes-%d.txt" % len(os.listdir(ctx.dir)))
        try:
            result = ctx.run(args=args, env={"QUORVEL_BRIDGE_SERVER": server.address, "JAVA_HOME": None,
                                             "LOCALAPPDATA": "Z:" + local.replace("/", "\\"),
                                             "CLASS_LOG": "Z:" + log.replace("/", "\\")})
            ctx.expect(not result.timed_out and result.exit_code == exit and not result.boxes,
                       "exit code %s (expected %s), boxes %r" % (result.exit_code, exit, result.boxes))
            ctx.expect(server.wait(60) is not None, "the bridge server outlived the Windows process")
            return server.output() + (open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else "")
        finally:
            server.stop()

    def script(ctx):
        local = os.path.join(ctx.dir, "local")
        folder = os.path.join(local, "ToolCache")
        if folder_blocked:
            os.makedirs(local)
            open(folder, "wb").close()
            out = start(ctx, local, ["exit", "3"], 3)
            ctx.expect("main 1 [exit, 3]" in out and "shared archive" not in out, "vm.out: %r" % out)
            ctx.expect(os.listdir(local) == ["ToolCache"] and os.path.isfile(folder), "wrote %r" % os.listdir(local))
            return
        os.makedirs(folder)
        month_ago, yesterday = time.time() - 30 * 86400, time.time() - 86400
        others = {"ToolCache-0123456789abcdef.jsa": month_ago, "ToolCache-0123456789abcdef.jsa.1f4.tmp": month_ago,
                  "ToolCache-fedcba9876543210.jsa": yesterday}
        for name, when in others.items():
            open(os.path.join(folder, name), "wb").write(b"another build's archive")
            os.utime(os.path.join(folder, name), (when, when))
        out = start(ctx, local, ["exit", "3"], 3)
        ctx.expect("main 1 [exit, 3]" in out, "first start's vm.out: %r" % out[:2000])
        names = sorted(set(os.listdir(folder)) - {"ToolCache-fedcba9876543210.jsa"})
        ctx.expect(len(names) == 1 and re.fullmatch(r"ToolCache-[0-9a-f]{16}\.jsa", names[0]) and names[0] not in others
                   and os.path.exists(os.path.join(folder, "ToolCache-fedcba9876543210.jsa")),
                   "the folder holds %r, expected this start's archive and yesterday's other" % os.listdir(folder))
        if len(names) != 1:
            return
        archive = os.path.join(folder, names[0])
        os.utime(archive, (month_ago, month_ago))
        out = start(ctx, local, ["args"], 0)
        ctx.expect("main 1 [args]" in out and re.search(r"RealApp source: shared objects file \(top\)", out),
                   "second start did not map RealApp from the archive: %r" % out[:2000])
        ctx.expect(os.path.getmtime(archive) > yesterday, "the archive's use was not marked on it")
        os.chmod(archive, 0o644)
        with open(archive, "r+b") as f:
            f.seek(os.path.getsize(archive) // 2)
            f.write(b"\xa5" * 4096)
        out = start(ctx, local, ["args"], 0)
        ctx.expect("main 1 [args]" in out and "(top)" not in out, "a damaged archive: %r" % out[:2000])
    return script


NOLOG = wrap("Tool", "--flags", "NOLOG", "--version", "2.5.0.1")
CLASS_CACHE = wrap("ToolCache", "--flags", "NOLOG,CLASSCACHE", "--vm-args", "-Xlog:class+load=info:file=%CLASS_LOG%")
SHARE = wrap("ToolShare", "--flags", "SHARE,NOLOG")
BAD_HEAP = wrap("ToolBadHeap", "--flags", "NOLOG", "--vm-args", "-Xmxfoo")
if not os.path.isfile(BRIDGE_DLL_X64):
    raise HarnessError("missing build piece: %s" % BRIDGE_DLL_X64)
X64 = wrap("Tool64", "--arch", "x64", "--flags", "NOLOG")
VMARGS = wrap("ToolVmArgs", "--flags", "NOLOG", "--vm-args", "-Xmx64m -Dquorvel.note=a b -Xss1m")
FILES = wrap("ToolFiles", "--flags", "NOLOG", "--vm-args", "-Xmx64m -Dquorvel.who=vmargs")
USER_FOLDER = D("D:/Users/me/Local")
VM_OPTIONS_FILES = {D("D:/Apps/Tool/Tool.vmoptions"): b"\xef\xbb\xbf# for large pictures\r\n-Xmx96m\r\n-Dquorvel.who=beside\r\n",
                    USER_FOLDER + "\\Tool\\Tool.vmoptions": b"-Dquorvel.who=%USERNAME_FOR_TEST%\n"}
NAME_LINE = "java.application.name=Tool.exe"
DAMAGED, DAMAGED_BLOCK = damaged_late()
EXCEPTION_BOX = ("Tool.exe", "java.lang.IllegalArgumentException: bad input 1")
WORKER_BOX = ("Tool.exe", "java.lang.IllegalStateException: worker failed")
MIXED_TEXT = "日本語のファイル \u2713 Größe €"
MIXED_EXCEPTION = "java.lang.IllegalArgumentException: " + MIXED_TEXT


def rows_for(feature):
    jdk = "jdk%d " % feature
    layout = private_jre(feature)
    real = dict(exe=TOOL, env={"JAVA_HOME": None}, timeout_ms=60000)
    base = dict(real, files=layout)
    cached = {**layout, D("D:/Apps/Tool/jre") + "\\bin\\server\\classes.jsa": b"the runtime's base archive"}
    return [
        Scenario(jdk + "main receives its arguments", base, program=NOLOG,
                 script=real_run(feature, ["args", "two words", "", "\u00e4\u00f6"],
                                 printed=["main 1 [args, two words, , \u00e4\u00f6]"])),
        Scenario(jdk + "no arguments give an empty array", base, program=NOLOG,
                 script=real_run(feature, [], printed=["main 1 []"])),
        Scenario(jdk + "resources come back as quorvel URLs", base, program=NOLOG,
                 script=real_run(feature, ["resources"], printed=[
                     "resource quorvel://0/realapp.jar!/data/hello.txt hello from a resource",
                     "resource quorvel://0/realapp.jar!/data/gr%C3%BC%C3%9Fe%20%E6%97%A5%E6%9C%AC.txt non-ASCII name works",
                     "resource null -",
                     "loader resource quorvel://0/realapp.jar!/data/hello.txt"])),
        Scenario(jdk + "a nested class loads", base, program=NOLOG,
                 script=real_run(feature, ["nested"], printed=["nested RealApp$Nested"])),
        Scenario(jdk + "java.application properties", base, program=NOLOG,
                 script=real_run(feature, ["properties"], printed=[
                     NAME_LINE, "java.application.path=D:\\Apps\\Tool", "java.application.version=2.5.0.1"])),
        Scenario(jdk + "System.exit(3) gives exit code 3", base, program=NOLOG,
                 script=real_run(feature, ["exit", "3"], exit=3, printed=["main 1 [exit, 3]"])),
        Scenario(jdk + "main throwing gives the box and exit code 1", base, program=NOLOG,
                 script=real_run(feature, ["throw"], exit=1, boxes=[EXCEPTION_BOX])),
        # "throw text" and "worker-dies text": a message of Japanese, a check mark, German letters
        # and the euro sign, in a Japanese-user set-up over code page 1252, the box the string's own.
        Scenario(jdk + "main throwing a text of no one code page: the box shows every character", base,
                 program=NOLOG, lang="ja-user",
                 script=real_run(feature, ["throw", "text"], exit=1, boxes=[("Tool.exe", MIXED_EXCEPTION)])),
        Scenario(jdk + "a worker dying of a text of no one code page: the box shows every character", base,
                 program=NOLOG, script=real_run(feature, ["worker-dies", "text"], exit=0, boxes=[
                     ("Tool.exe", "java.lang.IllegalStateException: " + MIXED_TEXT)])),
        Scenario(jdk + "a dying worker gives the uncaught box and exit code 0", base, program=NOLOG,
                 script=real_run(feature, ["worker-dies"], exit=0, boxes=[WORKER_BOX],
                                 printed=["worker running"], absent=["main woke up"])),
        Scenario(jdk + "damage met after start: the box names it, the entry and its jar", base, program=DAMAGED,
                 script=real_run(feature, ["nested"], exit=1, absent=["nested RealApp$Nested"], box_holds=[
                     "java.lang.NoClassDefFoundError: RealApp$Nested\r\n",
                     "Caused by: java.lang.ClassNotFoundException: RealApp$Nested: this executable is damaged: "
                     "RealApp$Nested.class of nested.jar cannot be read\r\n",
                     "Caused by: java.io.IOException: The application payload is damaged: block %d lies outside"
                     % DAMAGED_BLOCK])),
        Scenario(jdk + "DestroyJavaVM waits for a non-daemon thread", base, program=NOLOG,
                 script=real_run(feature, ["non-daemon"], in_order=["main done", "worker done"])),
        Scenario(jdk + "SHARE: a second start's arguments reach a second main", base, program=SHARE,
                 script=share_run(feature)),
        Scenario(jdk + "VMARGS options reach the real VM", base, program=VMARGS,
                 script=real_run(feature, ["args"], printed=["main 1 [args]"])),
        Scenario(jdk + "VM options files: -Xmx of the one beside the executable bounds the heap, the user's -D wins",
                 base, program=FILES, files={**layout, **VM_OPTIONS_FILES},
                 env={**real["env"], "LOCALAPPDATA": USER_FOLDER, "USERNAME_FOR_TEST": "user"},
                 script=real_run(feature, ["options"], printed=["maxMemory MiB 96", "quorvel.who=user"])),
        Scenario(jdk + "an option the real VM refuses: message 6 with the VM's words", base, program=BAD_HEAP,
                 script=real_run(feature, ["args"], exit=6, absent=["main 1"], box_holds=[
                     message("ERROR_VM_INVALID") + "\r\n\r\n",
                     "Invalid maximum heap size: -Xmxfoo"])),
        Scenario(jdk + "CLASSCACHE: the first start makes the archive, the second maps it, a damaged one is refused",
                 real, program=CLASS_CACHE, exe=D("D:/Apps/Tool/ToolCache.exe"), files=cached,
                 script=class_cache_run(feature)),
        Scenario(jdk + "CLASSCACHE: no folder to write in, the start runs as without it", real,
                 program=CLASS_CACHE, exe=D("D:/Apps/Tool/ToolCache.exe"), files=cached,
                 script=class_cache_run(feature, folder_blocked=True)),
        Scenario(jdk + "modular runtime through JAVA_HOME", real, program=NOLOG,
                 files=jdk_home(feature), env={"JAVA_HOME": D("E:/Java/jdk")},
                 script=real_run(feature, ["properties"], printed=[NAME_LINE])),
        Scenario(jdk + "modular JDK registered under JavaSoft\\JDK", real, program=NOLOG, files=jdk_home(feature),
                 registry=registered(JDK_KEY, str(feature), D("E:/Java/jdk"), vm="server"),
                 script=real_run(feature, ["properties"], printed=[NAME_LINE])),
        Scenario(jdk + "modular JRE registered under JavaSoft\\JRE", real, program=NOLOG, files=jdk_home(feature),
                 registry=registered(JRE_KEY, str(feature), D("E:/Java/jdk"), vm="server"),
                 script=real_run(feature, ["properties"], printed=[NAME_LINE])),
        Scenario(jdk + "the 64-bit launcher with the 64-bit bridge", real, program=X64, arch="x64",
                 files=private_jre(feature, dll=BRIDGE_DLL_X64),
                 script=real_run(feature, ["resources"], printed=[
                     "main 1 [resources]", "resource quorvel://0/realapp.jar!/data/hello.txt hello from a resource"])),
    ]


ROWS = [row for feature in sorted(JDKS) for row in rows_for(feature)]
