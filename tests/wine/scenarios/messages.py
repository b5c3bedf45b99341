"""The numbered messages as the user sees them: every code in English and in Japanese (a ja_JP
locale, ANSI code page 932; and Japanese regional settings over the ANSI code page 1252, where
an ANSI box would show mojibake), each in a warning box titled with the executable's file name,
its text as the box's UTF-16 holds it, the code as the exit code."""
import os
import re
import time

from harness import Copy, D, Scenario, jre_layout, message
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

LANGUAGES = {None: "English", "ja": "Japanese", "ja-user": "Japanese over code page 1252"}
ROWS = []
for code, resources, double, runtime, argument, after in CASES:
    for lang in LANGUAGES:
        text = message(code, *([argument] if argument is not None else []), lang=lang and "ja") + after
        ROWS.append(Scenario("code %d in %s" % (code, LANGUAGES[lang]),
                             TOOL_APP, WITH_RUNTIME if runtime else {}, lang=lang,
                             env={"PATH": D("C:/windows/system32;C:/windows")}, resources=resources,
                             double=double, exit=code, boxes=[("Tool.exe", text)]))


def caption_row(name, exe, caption, lang=None, **keys):
    folder = exe.rsplit("\\", 1)[0]
    text = message("ERROR_NO_MAIN_METHOD", lang=lang)
    return Scenario(name, TOOL_APP, exe=exe, files=jre_layout(folder + "\\jre"), double={"mainclass.main": "none"},
                    lang=lang, exit=15, boxes=[(caption, text)], **keys)


ROWS += [
    caption_row("caption of an executable in a folder with spaces", D("D:/Program Files/Tool/Tool.exe"), "Tool.exe"),
    caption_row("caption keeps the file name's spaces, case and extension", D("D:/Apps/My Tool/My Tool.EXE"),
                "My Tool.EXE"),
    caption_row("caption of a file name with several dots", D("D:/Apps/Tool.v2/tool.x86.exe"), "tool.x86.exe"),
    caption_row("Japanese caption and text", D("D:/Apps/ツール/道具.exe"), "道具.exe", lang="ja"),
    caption_row("Japanese caption and text over code page 1252", D("D:/Apps/ツール/道具.exe"), "道具.exe", lang="ja-user"),
    # Wine spells Unix file names in the Unix locale's character set: UTF-8 here.
    caption_row("a caption no code page spells", D("D:/Apps/Tool/Werkzeug-\u2713-道具.exe"), "Werkzeug-\u2713-道具.exe",
                unix_env={"LANG": "C.UTF-8"}),
    row("an uncaught exception's box is titled like the others", double={"main": "thread-dies java.lang.Error"},
        exit=0, boxes=[("Tool.exe", "java.lang.Error")]),
]


# Exception texts reach the box as the Java string holds them, whatever the code page: characters
# of neither code page (\u2713), of only one (Größe, €; 日本語), for a thrown main and for an
# uncaught exception in another thread alike. The double reads \\uXXXX as that UTF-16 unit.
EXCEPTION_TEXT = "java.lang.IllegalStateException: 日本語のファイル \u2713 Größe €"
SCRIPTED_TEXT = "".join(c if ord(c) < 128 else "\\u%04x" % ord(c) for c in EXCEPTION_TEXT)
for lang in LANGUAGES:
    for how, exit in (("throw", 1), ("thread-dies", 0)):
        ROWS.append(row("%s exception text with every character kept, %s" % (
            "a thrown main's" if how == "throw" else "an uncaught", LANGUAGES[lang]), lang=lang,
            double={"main": how + " " + SCRIPTED_TEXT}, exit=exit, boxes=[("Tool.exe", EXCEPTION_TEXT)]))


def box_calls(ctx):
    """The MessageBoxW calls that wine's relay trace saw in the row: (owner, text, caption, style)."""
    text = b""
    for name in sorted(os.listdir(ctx.dir)):
        if name.endswith(".err"):
            with open(os.path.join(ctx.dir, name), "rb") as f:
                text += f.read()
    return re.findall(rb'Call user32\.MessageBoxW\(([0-9a-f]+),[0-9a-f]+ L"([^"]*)",[0-9a-f]+ L"([^"]*)",([0-9a-f]+)\)', text)


def warning_style(caption):
    """Check: every box had no owner, the caption, and the style MB_ICONWARNING | MB_SETFOREGROUND."""
    def check(result, ctx):
        calls = box_calls(ctx)
        if not calls:
            return "no MessageBoxW call in the relay trace"
        for owner, _, got_caption, style in calls:
            if int(owner, 16) != 0 or got_caption != caption.encode() or int(style, 16) != 0x10030:
                return "box call owner %s caption %r style %s" % (owner, got_caption, style)
    return check


RELAY = {"unix_env": {"WINEDEBUG": "+relay"},
         "registry": {r"HKCU\Software\Wine\Debug": {"RelayInclude": "user32.MessageBoxW"}}}
ROWS += [
    row("a launch failure's box is an owner-less warning brought to the front", double={"mainclass.main": "none"},
        exit=15, boxes=[("Tool.exe", message("ERROR_NO_MAIN_METHOD"))], check=warning_style("Tool.exe"), **RELAY),
    row("the uncaught-exception box has the same style", double={"main": "thread-dies java.lang.Error: late"},
        exit=0, boxes=[("Tool.exe", "java.lang.Error: late")], check=warning_style("Tool.exe"), **RELAY),
]


# The TARGET_VERSION text as the builder writes it (UTF-8) and as earlier builders wrote it (bytes
# of the ANSI code page), each read right; one too long for the message is cut after a whole
# character (here a surrogate pair: ASCII characters first, so that the room left is odd). The
# message takes 255 UTF-16 units.
TOO_OLD_EN = message("ERROR_RUNTIME_TOO_OLD", "%s")
_lead = "v" if (255 - (len(TOO_OLD_EN) - 2)) % 2 == 0 else "vv"
_room = 255 - (len(TOO_OLD_EN) - 2) - len(_lead)
assert _room % 2 == 1
ROWS += [
    row("a UTF-8 TARGET_VERSION text reads right on any code page", lang="ja-user",
        resources={"TARGET_VERSION": b"\x00\x00\x09\x01" + "Java 9 \u2713 Größe 日本".encode() + b"\x00"},
        exit=8, boxes=[("Tool.exe", message("ERROR_RUNTIME_TOO_OLD", "Java 9 \u2713 Größe 日本", lang="ja"))]),
    row("a code page 932 TARGET_VERSION text of an earlier builder reads right in Japanese", lang="ja",
        resources={"TARGET_VERSION": b"\x00\x00\x09\x01v" + ("あ" * 200).encode("cp932") + b"\x00"},
        exit=8, boxes=[("Tool.exe", message("ERROR_RUNTIME_TOO_OLD", "v" + "あ" * 200, lang="ja"))]),
    row("a long TARGET_VERSION text is cut after a whole character",
        resources={"TARGET_VERSION": b"\x00\x00\x09\x01" + (_lead + "\U0001F600" * 200).encode() + b"\x00"},
        exit=8, boxes=[("Tool.exe", TOO_OLD_EN % (_lead + "\U0001F600" * (_room // 2)))]),
]


# The page where Java can be got (JAVA_URL): the boxes of "no runtime" (7) and "too old" (8) add
# it and ask Yes or No; Yes hands it to the shell, which starts the prefix's browser stand-in (the
# box watcher's --record-open, put in place of the https handler), No opens nothing. The numbers,
# texts and exit codes stay as they are; other failures, and an address of another scheme, get
# the plain box.
JAVA_PAGE = "https://java.example/get?for=tool&v=1"
OPENED = D("D:/Apps/Tool/opened.txt")
BROWSER = {r"HKLM\Software\Classes\https\shell\open\command": {
    "": '"D:\\Apps\\Tool\\browser.exe" --record-open "D:\\Apps\\Tool\\opened.txt" "%1"'}}


def offer(code, argument=None, lang=None):
    head = message(code, *([argument] if argument else []), lang=lang)
    return "%s\r\n\r\n%s\r\n%s" % (head, message("EXPLAIN_JAVA_PAGE", JAVA_PAGE, lang=lang),
                                 message("EXPLAIN_OPEN_JAVA_PAGE", lang=lang))


def java_page(answer, text, opened, buttons=(6, 7)):
    """A row script: one start answered with the button; the box's text and buttons, and what the
    browser stand-in was given (None: it was not started)."""
    def script(ctx):
        ctx.place(D("D:/Apps/Tool/browser.exe"), Copy(ctx.runner.build.win_file(ctx.arch, "boxwatch.exe")))
        result = ctx.run(press=answer)
        ctx.expect(result.exit_code == ctx.row["exit"], "exit code %s" % result.exit_code)
        ctx.expect([b.text for b in result.boxes] == [text], "boxes %r, expected %r" % (result.boxes, text))
        got = [b for b, _ in result.boxes[0].buttons] if result.boxes else []
        ctx.expect(got == list(buttons), "buttons %r" % (result.boxes[0].buttons if result.boxes else None))
        path = ctx.host_path(OPENED)
        deadline = time.monotonic() + (10 if opened else 2)
        while time.monotonic() < deadline and not os.path.exists(path):
            time.sleep(0.1)
        recorded = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        ctx.expect(recorded == (opened + "\n" if opened else None), "the browser was given %r" % recorded)
    return script


PAGE = {"JAVA_URL": JAVA_PAGE.encode() + b"\0"}
NO_RUNTIME = dict(env={"PATH": D("C:/windows/system32;C:/windows")}, registry=BROWSER, exit=7)
TOO_OLD = dict(registry=BROWSER, double={"java.runtime.version": "1.4.2_19-b04"}, exit=8)
ROWS += [
    Scenario("no runtime, a Java page: Yes opens it in the browser", TOOL_APP, NO_RUNTIME, resources=PAGE,
             script=java_page("yes", offer(7), JAVA_PAGE)),
    Scenario("no runtime, a Java page: No opens nothing", TOOL_APP, NO_RUNTIME, resources=PAGE,
             script=java_page("no", offer(7), None)),
    row("runtime too old, a Java page, in Japanese over code page 1252: Yes opens it", TOO_OLD, lang="ja-user",
        resources=PAGE, script=java_page("yes", offer(8, "Java 5.0", lang="ja"), JAVA_PAGE)),
    row("a failure that the page does not help with: the plain box", registry=BROWSER, resources=PAGE,
        double={"mainclass.main": "none"}, exit=15, script=java_page(True, message(15), None, buttons=(1,))),
    Scenario("a page of another scheme is never offered nor opened", TOOL_APP, NO_RUNTIME,
             resources={"JAVA_URL": b"file:///C:/windows/notepad.exe\0"},
             script=java_page(True, message(7), None, buttons=(1,))),
]
