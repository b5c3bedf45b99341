"""Rows that prove the harness itself: full exit codes, boxes (also code-page-932 bytes), drive
mapping, relinked launchers with chosen resources, registry values, several starts in one row."""
import os
import subprocess

from harness import (BOX_DEMO, FOLDER, NO_VERSION, ANY, Raw, Scenario, D, E,
                     has_event, in_order, jre_layout, message, run_logged)
from list_resources import resources


def demo_args(caption, text, code, codepage="cp1252"):
    """Arguments of the box watcher's demo mode: one box with these bytes, then exit with code."""
    enc = lambda t: t if isinstance(t, bytes) else t.encode(codepage)
    return ["--demo-box", enc(caption).hex(), enc(text).hex(), str(code)]


def resources_of(path):
    """(RCDATA names, version resource present, file version) of a PE file, read with pefile."""
    import pefile
    pe = pefile.PE(path, fast_load=False)
    names, has_version, version = set(), False, None
    for entry in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        if entry.id == 10:
            names = {str(e.name) for e in entry.directory.entries if e.name is not None}
        if entry.id == 16:
            has_version = True
    if has_version and hasattr(pe, "VS_FIXEDFILEINFO"):
        info = pe.VS_FIXEDFILEINFO[0]
        version = "%d.%d.%d.%d" % (info.FileVersionMS >> 16, info.FileVersionMS & 0xFFFF,
                                   info.FileVersionLS >> 16, info.FileVersionLS & 0xFFFF)
    return names, has_version, version


def check_resources(names, version):
    def check(result, ctx):
        got_names, has_version, got_version = resources_of(ctx.host_path(ctx.exe))
        if not set(names) <= got_names:
            return "RCDATA %s, expected at least %s" % (sorted(got_names), sorted(names))
        if version is NO_VERSION and has_version:
            return "a version resource is present"
        if version not in (None, NO_VERSION) and got_version != version:
            return "file version %s, expected %s" % (got_version, version)
    return check


def same_resources_as_built(changed):
    """Check: the row's launcher carries the built launcher's resources byte for byte, except the
    (type, name) pairs of changed: {(type, name): bytes, or None for one that is gone}."""
    def check(result, ctx):
        launcher = ctx.runner.build.win_file(ctx.arch, "quorvel-launcher.exe")
        built = {(t, n): data for t, n, _, data in resources(launcher)}
        got = {(t, n): data for t, n, _, data in resources(ctx.host_path(ctx.exe))}
        want = {key: data for key, data in {**built, **changed}.items() if data is not None}
        if set(got) != set(want):
            return "resources %s, expected %s" % (sorted(map(str, got)), sorted(map(str, want)))
        differ = [key for key in want if got[key] != want[key]]
        if differ:
            return "resources %s differ from the built launcher's" % differ
    return check


def check_file_on_drive(result, ctx):
    with open(ctx.host_path(D("E:/Data/in.txt")), "rb") as f:
        if f.read() != b"data":
            return "E:\\Data\\in.txt does not hold its bytes"


def check_registry(*view):
    """Reads the value back with wine's reg in the given view (output to a file, never a pipe)."""
    def check(result, ctx):
        base = os.path.join(ctx.dir, "reg-query")
        run_logged(["wine", "reg", "query", r"HKLM\SOFTWARE\JavaSoft\Java Runtime Environment", "/v",
                    "CurrentVersion"] + list(view), ctx.runner.unix_env(ctx.prefix, ctx.row), base)
        with open(base + ".out", "rb") as f:
            text = f.read().decode("latin-1")
        if "1.8" not in text:
            return "CurrentVersion not read back%s: %r" % (view, text)
    return check


JAVASOFT = {r"HKLM\SOFTWARE\JavaSoft\Java Runtime Environment": {"CurrentVersion": "1.8"}}


def two_boxes_at_once(ctx):
    first = ctx.start(args=demo_args("First", "one", 3), hold_ms=600)
    second = ctx.start(args=demo_args("Second", "two", 0x100))
    b, a = second.wait(), first.wait()
    ctx.expect(a.exit_code == 3 and b.exit_code == 0x100, "exit codes %s, %s" % (a.exit_code, b.exit_code))
    ctx.expect([x.caption for x in a.boxes] == ["First"], "first start's boxes %r" % a.boxes)
    ctx.expect([x.text for x in b.boxes] == ["two"], "second start's boxes %r" % b.boxes)


# An application the double can run: the launcher's defaults plus the settings the builder adds.
APP = {"TARGET_VERSION": b"\x00\x00\x05\x01Java 5.0\x00", "EXTFLAGS": "NOLOG", "CLASSES_PACK_GZ": b"x"}


def two_blocked_mains(ctx):
    """Two starts whose doubles block in main until the row sets one event, then both end."""
    first = ctx.start(args=["one"])
    ctx.wait_for(E("main-blocked"))
    second = ctx.start(args=["two"])
    ctx.wait_for(E("main-blocked"), count=2)
    ctx.expect(first.running() and second.running(), "a blocked start ended early")
    ctx.set_event("quorvel-smoke-release")
    for start in (first, second):
        result = start.wait()
        ctx.expect(result.exit_code == 0 and not result.boxes, "start %d: %r" % (start.index, result.data))
    mains = [e for e in ctx.events() if e["event"] == "main"]
    ctx.expect(sorted(tuple(e["args"]) for e in mains) == [("one",), ("two",)], "main calls %r" % mains)


ROWS = [
    Scenario(name="full 32-bit exit code and one box", program=BOX_DEMO,
             args=demo_args("Tool.exe", "Failed to load jvm.dll.", 0x12345600),
             exit=0x12345600, boxes=[("Tool.exe", "Failed to load jvm.dll.")]),
    Scenario(name="box left open before OK", program=BOX_DEMO, hold_ms=500,
             args=demo_args("Held", "line one\r\nline two", 1), exit=1,
             boxes=[("Held", "line one\r\nline two")]),
    Scenario(name="Japanese box bytes", program=BOX_DEMO, lang="ja",
             args=demo_args("App.exe", message(6, lang="ja"), 6, "cp932"),
             exit=6, boxes=[("App.exe", message(6, lang="ja"))],
             check=lambda result, ctx: None if result.acp == 932 else "ANSI code page %s" % result.acp),
    Scenario(name="drives D and E mapped", program=BOX_DEMO, exe=D("E:/Apps/Tool/Tool.exe"),
             files={D("E:/Data/in.txt"): b"data", D("D:/Empty/"): FOLDER},
             args=demo_args("Tool.exe", "from E:", 0), boxes=[("Tool.exe", ANY)],
             check=check_file_on_drive),
    Scenario(name="relinked launcher with custom resources starts",
             resources={"EXTFLAGS": "NOLOG", "SMOKE_BLOB": b"\x00\x01\x02"}, version="1.2.3.4",
             exit=None, boxes=None, check=check_resources({"EXTFLAGS", "SMOKE_BLOB"}, "1.2.3.4")),
    Scenario(name="relinked launcher without a version resource", resources={"SMOKE_EMPTY": b""},
             version=NO_VERSION, exit=None, boxes=None, check=check_resources({"SMOKE_EMPTY"}, NO_VERSION)),
    Scenario(name="a relinked launcher carries the built launcher's resources byte for byte",
             exit=None, boxes=None, check=same_resources_as_built({})),
    Scenario(name="a relinked launcher changes only the resources its row names",
             resources={"PACK_LOADER": b"\xca\xfe", "URL_CONNECTION": None},
             exit=None, boxes=None,
             check=same_resources_as_built({(10, "PACK_LOADER"): b"\xca\xfe", (10, "URL_CONNECTION"): None})),
    Scenario(name="registry values written for the row", program=BOX_DEMO,
             args=demo_args("R", "r", 0), boxes=[("R", "r")],
             registry={r"HKLM\SOFTWARE\JavaSoft\Java Runtime Environment": {
                 "CurrentVersion": "1.8", "Unterminated": Raw("REG_SZ", b"abc")}},
             check=check_registry()),
    Scenario(name="x64 box watcher and launcher in win64", arch="x64", program=BOX_DEMO,
             args=demo_args("X64", "sixty-four", 0xC0000005), exit=0xC0000005, boxes=[("X64", "sixty-four")],
             registry=JAVASOFT, check=check_registry("/reg:64")),
    Scenario(name="x86 row in win64 writes the 32-bit view", prefix="win64", program=BOX_DEMO,
             args=demo_args("X86", "thirty-two", 0), boxes=[("X86", "thirty-two")],
             registry=JAVASOFT, check=check_registry("/reg:32")),
    Scenario(name="x64 launcher with no runtime ends with 7", arch="x64", exit=7,
             boxes=[("App.exe", message("ERROR_VM_LIBRARY"))]),
    Scenario(name="two starts in one row", program=BOX_DEMO, script=two_boxes_at_once),
    Scenario(name="one run through the jvm double", files=jre_layout(D("D:/App/jre")),
             resources=APP, args=["a b", "ü"],
             events=[has_event("JNI_CreateJavaVM", result=0), has_event("main", args=["a b", "ü"]),
                     in_order("JNI_CreateJavaVM", "main", "DestroyJavaVM")]),
    Scenario(name="arguments quoted for the system splitter", files=jre_layout(D("D:/App/jre")), resources=APP,
             args=['say "hi"', "", "trailing\\", "two\\\\ words\\", '\\"', "tab\there"],
             events=[has_event("main", args=['say "hi"', "", "trailing\\", "two\\\\ words\\", '\\"', "tab\there"])]),
    Scenario(name="a raw command line tail", files=jre_layout(D("D:/App/jre")),
             resources=APP, cmdline='a  "b c"d \\\\"e',
             events=[has_event("main", args=["a", "b cd", '\\e'])]),
    Scenario(name="two starts released by one event", files=jre_layout(D("D:/App/jre")),
             resources=APP, double={"main": "block", "main.release_event": "quorvel-smoke-release"},
             script=two_blocked_mains),
    Scenario(name="no runtime anywhere ends with 7", exit=7, boxes=[("App.exe", message("ERROR_VM_LIBRARY"))]),
]
