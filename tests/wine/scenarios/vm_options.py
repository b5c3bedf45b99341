"""VM options a user adds without a rebuild: NAME.vmoptions beside the executable and in the user's
folder for the application, after VMARGS and in that order; their lines (byte-order mark, CRLF,
comments, blanks); every way a file cannot be used, each one numbered message naming the file and
the line; %NAME% variables and %EXEDIR% in VMARGS and in the files; the NOVMOPTIONS flag. (The
display scaling chosen from them is a host test: Wine 8 reports every process aware of each
display's scale from its start, whatever it asks for.)"""
from harness import FOLDER, D, has_event, jre_layout, message, no_double, preset
from scenarios.runtime_layouts import APP, release

BESIDE = D("D:/App/App.vmoptions")
USER_FOLDER = D("D:/Users/me/Local")
MINE = D("D:/Users/me/Local/App/App.vmoptions")
RUNTIME = {**jre_layout(D("D:/App/jre")), D("D:/App/jre/release"): release(8)}

app = preset({"resources": APP, "files": RUNTIME, "env": {"LOCALAPPDATA": USER_FOLDER}})


def added(*options):
    """Check: the options after the launcher's own six are exactly these."""
    return has_event("JNI_CreateJavaVM", options=lambda o: o[7:-2] == list(options))


def refused(path, explanation, line=None, **keys):
    """Keys of a row whose file cannot be used: message 18 naming it, the explanation naming the
    line, and no runtime loaded (the files are read before it)."""
    below = message(explanation, str(line)) if line else message(explanation)
    return dict(exit=18, boxes=[("App.exe", message("ERROR_VM_OPTIONS_FILE", path) + "\r\n\r\n" + below)],
                events=[no_double()], **keys)


MANY = ["-Dp%d=x" % i for i in range(50)]

ROWS = [
    app("the files come after VMARGS, beside the executable first, so the user's wins",
        resources={"VMARGS": "-Xmx256m -Dwho=vmargs"},
        files={BESIDE: b"-Xmx512m\n-Dwho=beside\n", MINE: b"-Dwho=user\n-Dmine=1\n"},
        events=[added("-Xmx256m", "-Dwho=vmargs", "-Xmx512m", "-Dwho=beside", "-Dwho=user", "-Dmine=1")]),
    app("byte-order mark, CRLF, comments, blank lines and blanks around an option",
        files={BESIDE: b"\xef\xbb\xbf# memory for large pictures\r\n\r\n  -Dtitle=My  App  \r\n\t# -Xmx9g\r\n \t\r\n-Xss2m"},
        events=[added("-Dtitle=My  App", "-Xss2m")]),
    app("no file anywhere is no error", resources={"VMARGS": "-Xmx1g"}, events=[added("-Xmx1g")]),
    app("without a user folder only the file beside the executable is read",
        env={"LOCALAPPDATA": None}, files={BESIDE: b"-Da=1\n"}, events=[added("-Da=1")]),
    app("an empty file and a file of comments add nothing",
        files={BESIDE: b"", MINE: b"# nothing here\r\n"}, events=[added()]),
    app("NOVMOPTIONS reads neither file",
        resources={"EXTFLAGS": "NOLOG,NOVMOPTIONS", "VMARGS": "-Xmx1g"},
        files={BESIDE: b"-Xmx2g\n", MINE: b"\xff\n"}, events=[added("-Xmx1g")]),
    app("UTF-8 text in the system's code page reaches the VM in it", lang="ja",
        files={BESIDE: "-Dname=日本語のファイル\n".encode("utf-8")},
        events=[added("-Dname=日本語のファイル")]),
    # Every option counts: 6 of the launcher, 50 of VMARGS, 8 of the file make the 64.
    app("the files fill the 64 options", resources={"VMARGS": " ".join(MANY)},
        files={BESIDE: "".join("-Df%d=x\n" % i for i in range(8)).encode()},
        events=[added(*MANY, *["-Df%d=x" % i for i in range(8)])]),
    app("an option past the 64 names the file and its line", resources={"VMARGS": " ".join(MANY)},
        files={BESIDE: b"-Df0=x\n", MINE: b"# more\r\n" + b"".join(b"-Du%d=x\r\n" % i for i in range(8))},
        **refused(MINE, "EXPLAIN_VM_OPTIONS_LINE_TOO_MANY", 9)),
    app("a line longer than an option may be",
        files={BESIDE: b"-Da=1\n#\n-Dlong=" + b"x" * 32767 + b"\n"},
        **refused(BESIDE, "EXPLAIN_VM_OPTIONS_LINE_TOO_LONG", 3)),
    app("a line of the limit is one option",
        files={BESIDE: b"-Dlong=" + b"x" * (32767 - 7) + b"\n"}, events=[added("-Dlong=" + "x" * (32767 - 7))]),
    app("a file in the code page 1252 is not UTF-8",
        files={MINE: "-Da=1\n-Dname=Größe\n".encode("cp1252")},
        **refused(MINE, "EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8", 2)),
    app("a UTF-16 file is not UTF-8", files={BESIDE: "\ufeff-Xmx1g\r\n".encode("utf-16-le")},
        **refused(BESIDE, "EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8", 1)),
    app("characters the code page cannot spell are refused, not turned into question marks",
        files={BESIDE: "-Dok=1\n-Dname=日本語\n".encode("utf-8")},
        **refused(BESIDE, "EXPLAIN_VM_OPTIONS_LINE_NOT_IN_CODE_PAGE", 2)),
    app("a folder in the file's place cannot be read", files={BESIDE + "\\": FOLDER},
        **refused(BESIDE, "EXPLAIN_VM_OPTIONS_UNREADABLE")),
    app("a file past 1 MB is not read", files={MINE: b"#" * (1024 * 1024) + b"\n-Xmx1g\n"},
        **refused(MINE, "EXPLAIN_VM_OPTIONS_TOO_LARGE")),
    app("a refused file beside the executable is reported before the user's is read",
        files={BESIDE: b"\xc0\xaf\n", MINE: b"\xff\n"}, **refused(BESIDE, "EXPLAIN_VM_OPTIONS_LINE_NOT_UTF8", 1)),
    # Variables: VMARGS is cut first, so a value with " -" in it stays one option.
    app("variables in VMARGS and in the files",
        env={"SPACED": "a -b c", "Mixed_Case": "m", "EMPTY_ONE": ""},
        resources={"VMARGS": r"-Dapp.data=%LOCALAPPDATA%\App -Dspaced=%SPACED% -Dratio=100%% -Dplugins=%EXEDIR%\plugins"},
        files={BESIDE: b"-Dunknown=%NO_SUCH_VARIABLE%\n-Dcase=%mixed_case%%exedir%\n-Dlone=50% off\n"
                       b"-Dliteral=%%EXEDIR%%\n-Dempty=[%EMPTY_ONE%]\n-Dsame=%NO_SUCH_VARIABLE%EXEDIR%\n"},
        events=[added(r"-Dapp.data=D:\Users\me\Local\App", "-Dspaced=a -b c", "-Dratio=100%", r"-Dplugins=D:\App\plugins",
                      "-Dunknown=%NO_SUCH_VARIABLE%", r"-Dcase=mD:\App", "-Dlone=50% off", "-Dliteral=%EXEDIR%",
                      "-Dempty=[]", "-Dsame=%NO_SUCH_VARIABLE%EXEDIR%")]),
    app("a value is never expanded again", env={"TRAP": "%EXEDIR%"}, resources={"VMARGS": "-Dx=%TRAP%"},
        events=[added("-Dx=%EXEDIR%")]),
    app("EXEDIR is the executable's folder whatever the environment says", env={"EXEDIR": r"C:\elsewhere"},
        files={BESIDE: b"-Dd=%EXEDIR%\n"}, events=[added(r"-Dd=D:\App")]),
    app("a file's variable that makes its line too long names the line",
        env={"BIG": "x" * 20000}, files={BESIDE: b"-Da=%BIG%\n-Db=%BIG%%BIG%\n"},
        **refused(BESIDE, "EXPLAIN_VM_OPTIONS_LINE_TOO_LONG", 2)),
    app("a VMARGS option too long once expanded", env={"BIG": "x" * 20000},
        resources={"VMARGS": "-Dbig=%BIG%%BIG%"}, exit=6,
        boxes=[("App.exe", message("ERROR_VM_INVALID") + "\r\n\r\n" + message("EXPLAIN_VM_OPTION_TOO_LONG"))],
        events=[no_double()]),
]
