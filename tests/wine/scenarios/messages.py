"""The numbered messages as the user sees them: every code in English and in Japanese (a ja_JP
locale, ANSI code page 932, the box texts compared as code-page-932 bytes), each in a warning box
titled with the executable's file name, the code as the exit code."""
import os
import re

from harness import D, Scenario, jre_layout, message
from scenarios.launch import PACK_WITHOUT_INIT, TOOL_APP, WITH_RUNTIME, row

# code: (resources, double script, runtime next to the executable, the message's argument, what the
# box shows after the message). The texts are the table's (launcher/messages.def).
CASES = [
    (1, {}, {"create.result": "-1"}, True, None, ""),
    (2, {}, {"create.result": "-2"}, True, None, ""),
    (3, {}, {"create.result": "-3"}, True, None, ""),
    (4, {}, {"create.result": "-4"}, True, None, ""),
    (5, {}, {"create.result": "-5"}, True, None, ""),
    (6, {}, {"create.result": "-6"}, True, None, ""),
    (7, {}, {}, False, None, ""),
    (8, {}, {"java.runtime.version": "1.4.2_19-b04"}, True, "Java 5.0", ""),
    (9, {"URL_CONNECTION": None}, {}, True, "URLConnection", ""),
    (10, {"PACK_LOADER": PACK_WITHOUT_INIT}, {}, True, "PackLoader#init()", ""),
    (11, {}, {"packloader.init": "throw java.lang.SecurityException"}, True, "PackLoader", ""),
    (12, {"PACK_LOADER": None}, {}, True, None, ""),
    (13, {}, {"registernatives": "refuse"}, True, "UncaughtException", ""),
    (14, {}, {"packloader.initialize": "null"}, True, None, "\r\n"),
    (15, {}, {"mainclass.main": "none"}, True, None, ""),
]

ROWS = []
for code, resources, double, runtime, argument, after in CASES:
    for lang in (None, "ja"):
        text = message(code, *([argument] if argument is not None else []), lang=lang) + after
        ROWS.append(Scenario("code %d in %s" % (code, "Japanese" if lang else "English"),
                             TOOL_APP, WITH_RUNTIME if runtime else {}, lang=lang,
                             env={"PATH": D("C:/windows/system32;C:/windows")}, resources=resources,
                             double=double, exit=code, boxes=[("Tool.exe", text)]))


def caption_row(name, exe, caption, lang=None):
    folder = exe.rsplit("\\", 1)[0]
    text = message("ERROR_NO_MAIN_METHOD", lang=lang)
    return Scenario(name, TOOL_APP, exe=exe, files=jre_layout(folder + "\\jre"), double={"mainclass.main": "none"},
                    lang=lang, exit=15, boxes=[(caption, text)])


ROWS += [
    caption_row("caption of an executable in a folder with spaces", D("D:/Program Files/Tool/Tool.exe"), "Tool.exe"),
    caption_row("caption keeps the file name's spaces, case and extension", D("D:/Apps/My Tool/My Tool.EXE"),
                "My Tool.EXE"),
    caption_row("caption of a file name with several dots", D("D:/Apps/Tool.v2/tool.x86.exe"), "tool.x86.exe"),
    caption_row("Japanese caption and text", D("D:/Apps/ツール/道具.exe"), "道具.exe", lang="ja"),
    row("an uncaught exception's box is titled like the others", double={"main": "thread-dies java.lang.Error"},
        exit=0, boxes=[("Tool.exe", "java.lang.Error")]),
]


def box_calls(ctx):
    """The MessageBoxA calls that wine's relay trace saw in the row: (owner, text, caption, style)."""
    text = b""
    for name in sorted(os.listdir(ctx.dir)):
        if name.endswith(".err"):
            with open(os.path.join(ctx.dir, name), "rb") as f:
                text += f.read()
    return re.findall(rb'Call user32\.MessageBoxA\(([0-9a-f]+),[0-9a-f]+ "([^"]*)",[0-9a-f]+ "([^"]*)",([0-9a-f]+)\)', text)


def warning_style(caption):
    """Check: every box had no owner, the caption, and the style MB_ICONWARNING | MB_SETFOREGROUND."""
    def check(result, ctx):
        calls = box_calls(ctx)
        if not calls:
            return "no MessageBoxA call in the relay trace"
        for owner, _, got_caption, style in calls:
            if int(owner, 16) != 0 or got_caption != caption.encode() or int(style, 16) != 0x10030:
                return "box call owner %s caption %r style %s" % (owner, got_caption, style)
    return check


RELAY = {"unix_env": {"WINEDEBUG": "+relay"},
         "registry": {r"HKCU\Software\Wine\Debug": {"RelayInclude": "user32.MessageBoxA"}}}
ROWS += [
    row("a launch failure's box is an owner-less warning brought to the front", double={"mainclass.main": "none"},
        exit=15, boxes=[("Tool.exe", message("ERROR_NO_MAIN_METHOD"))], check=warning_style("Tool.exe"), **RELAY),
    row("the uncaught-exception box has the same style", double={"main": "thread-dies java.lang.Error: late"},
        exit=0, boxes=[("Tool.exe", "java.lang.Error: late")], check=warning_style("Tool.exe"), **RELAY),
]


# A Japanese display text too long for the message buffer is cut after a whole character: one
# ASCII byte first, so that the room left for the two-byte characters is odd.
TOO_OLD_JA = message("ERROR_RUNTIME_TOO_OLD", "%s", lang="ja")
_room = 255 - (len(TOO_OLD_JA.encode("cp932")) - 2) - 1
assert _room % 2 == 1
ROWS.append(row("a long Japanese TARGET_VERSION text is cut after a whole character", lang="ja",
                resources={"TARGET_VERSION": b"\x00\x00\x09\x01v" + ("あ" * 200).encode("cp932") + b"\x00"},
                exit=8, boxes=[("Tool.exe", TOO_OLD_JA % ("v" + "あ" * (_room // 2)))]))
