"""VM creation: each status of JNI_CreateJavaVM to its code, box and exit code, a jvm.dll without the
invocation exports, the VM's printed words under the message, the bounded capture, the security
manager that Java 24 and later cannot run, and the runtime version read after creation."""
from harness import DOUBLE_JVM, DOUBLE_SPLASH, Scenario, D, jre_layout, has_event, message, preset
from scenarios.runtime_layouts import APP, RUNTIME_VERSIONS, NO_LIBRARY_BOX, release

RUNTIME = jre_layout(D("D:/App/jre"))
POLICY = {D("D:/App/App.policy"): b"grant {};"}
# Failure 1 with the launcher's explanation of a security manager that Java 24 and later refuse.
REFUSED = message(1) + "\r\n\r\n" + message("EXPLAIN_SECURITY_MANAGER_REFUSED")
REFUSED_JA = message(1, lang="ja") + "\r\n\r\n" + message("EXPLAIN_SECURITY_MANAGER_REFUSED", lang="ja")
TOO_OLD = message("ERROR_RUNTIME_TOO_OLD", "Java 5.0")


# App.exe with the application's resources and a runtime next to it.
app = preset({"resources": APP, "files": RUNTIME})


def status_row(status, code):
    return app("creation status %d gives code %d" % (status, code), double={"create.result": str(status)},
               exit=code, boxes=[("App.exe", message(code))],
               events=[has_event("JNI_CreateJavaVM", result=status), has_event("main", count=0)])


LONG_TEXT = "java.lang.IllegalStateException: " + "y" * 3000
JAPANESE_TEXT = "java.lang.IllegalStateException: x" + "\u3042" * 1500


def bounded_box(head, whole):
    """check: one box whose text is the start of the whole text (at least head), cut and ended
    with an ellipsis, standing whole on the screen (title bar and button included). Line ends
    are not compared: the launcher breaks a word wider than a line."""
    def check(result, ctx):
        if len(result.boxes) != 1:
            return "boxes %r" % result.boxes
        box = result.boxes[0]
        # A word wider than a line gets line ends of the launcher's: they are not compared.
        shown, start = box.text[:-1].replace("\r\n", ""), head.replace("\r\n", "")
        if not box.text.endswith("\u2026") or not shown.startswith(start) or not whole.replace("\r\n", "").startswith(shown):
            return "box text %r (%d characters), expected the start of %r and an ellipsis" % (box.text, len(box.text), whole)
        left, top, right, bottom = box.rect
        width, height = result.screen
        if top < 0 or left < 0 or bottom > height or right > width:
            return "box at %r on a %dx%d screen" % (box.rect, width, height)
        print("     box of %d characters, %dx%d pixels on a %dx%d screen" % (len(box.text), right - left, bottom - top,
                                                                       width, height))
    return check


def vm_exit_box(result, ctx):
    """One box: failure 1, then what the VM printed before it ended the process."""
    lead = message(1) + "\r\n\r\nError occurred during initialization of VM"
    if len(result.boxes) != 1 or not result.boxes[0].text.startswith(lead):
        return "boxes %r" % result.boxes


def security_row(feature, name=None, **keys):
    """A row with a policy file next to App.exe and a runtime of the feature version."""
    return app(name or "policy file on Java %d" % feature, files={**POLICY, D("D:/App/jre/release"): release(feature)},
               double={"java.runtime.version": RUNTIME_VERSIONS[feature]}, **keys)


ROWS = [status_row(s, c) for s, c in [(-1, 1), (-2, 2), (-3, 3), (-4, 4), (-5, 5), (-6, 6), (-7, 1), (-100, 1), (2, 1)]] + [
    app("created VM runs the application",
        events=[has_event("JNI_CreateJavaVM", result=0, version=0x10002, ignoreUnrecognized=True, vfprintf=True,
                          exit=True, abort=True),
                has_event("JNI_GetDefaultJavaVMInitArgs", version=0x10002), has_event("main", count=1),
                has_event("DestroyJavaVM")]),
    Scenario("a jvm.dll without the invocation exports gives 7", resources=APP,
             files={D("D:/App/jre/bin/client/jvm.dll"): DOUBLE_SPLASH, D("D:/App/jre/lib/ext/"): None},
             exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)]),
    app("the VM's printed words appear under the message",
        double={"create.print": "Error: Could not reserve enough space for object heap", "create.result": "-4"},
        exit=4, boxes=[("App.exe", message(4) + "\r\n\r\n"
                        "Error: Could not reserve enough space for object heap\n")],
        events=[has_event("vm-print", hook=True)]),
    app("a modern VM refusing the extension folders says why", double={"java.runtime.version": RUNTIME_VERSIONS[17]},
        exit=6, boxes=[("App.exe", message(6) + "\r\n\r\n-Djava.ext.dirs=D:\\App\\jre\\lib\\ext "
                        "is not supported.  Use -classpath instead.\n")]),
    app("the VM's printed words are kept up to 1023 bytes and the box shows what fits the screen",
        double={"create.print": "x" * 3000, "create.result": "-1"}, exit=1, boxes=None,
        check=bounded_box(message(1) + "\r\n\r\nxxx", message(1) + "\r\n\r\n" + "x" * 1023)),
    app("a successful creation shows nothing of what the VM printed", double={"create.print": "Warning: something"}),

    # The security manager: Java 24 and later end the process inside creation.
    security_row(24, exit=1, boxes=[("App.exe", REFUSED)],
                 events=[has_event("JNI_CreateJavaVM", count=0), has_event("load", dll="jvm")]),
    security_row(24, name="policy file on Java 24, explained in Japanese", lang="ja", exit=1,
                 boxes=[("App.exe", REFUSED_JA)],
                 events=[has_event("JNI_CreateJavaVM", count=0)]),
    security_row(25, exit=1, boxes=[("App.exe", REFUSED)],
                 events=[has_event("JNI_CreateJavaVM", count=0)]),
    security_row(8, events=[has_event("JNI_CreateJavaVM", result=0,
                                      options=lambda o: "-Djava.security.manager" in o)]),
    Scenario(name="Java 24 without a policy file is created as usual", resources=APP,
             files={**jre_layout(D("D:/App/jre"), ext=False), D("D:/App/jre/release"): release(24)},
             double={"java.runtime.version": RUNTIME_VERSIONS[24]},
             events=[has_event("JNI_CreateJavaVM", result=0), has_event("main", count=1)]),
    Scenario(name="Java 24 with a policy file but no release file: the VM ends the process, its words shown first",
             resources=APP, files={**jre_layout(D("D:/App/jre"), ext=False), **POLICY},
             double={"java.runtime.version": RUNTIME_VERSIONS[24]}, exit=1, boxes=None, check=vm_exit_box,
             events=[has_event("vm-exit", status=1, exitHook=True)]),
    Scenario(name="a policy file with no runtime folder found: no release file is looked for elsewhere",
             resources=APP,
             files={D("D:/App/jvm.dll"): DOUBLE_JVM, **POLICY, D("D:/release"): release(24)},
             double={"java.runtime.version": RUNTIME_VERSIONS[8]},
             events=[has_event("JNI_CreateJavaVM", result=0, options=lambda o: "-Djava.security.manager" in o),
                     has_event("main", count=1)]),
    app("System.exit after creation shows nothing", double={"main": "exit 3"}, exit=3,
        events=[has_event("System.exit", status=3, exitHook=True)]),

    # The 64-bit launcher in the win64 prefix: the hook's calling convention and va_list of x64.
    app("the VM's printed words appear under the message (x64)", arch="x64",
        double={"java.runtime.version": RUNTIME_VERSIONS[25]}, exit=6,
        boxes=[("App.exe", message(6) + "\r\n\r\n-Djava.ext.dirs=D:\\App\\jre\\lib\\ext "
                "is not supported.  Use -classpath instead.\n")]),
    app("creation status -3 gives code 3 (x64)", arch="x64", double={"create.result": "-3"}, exit=3,
        boxes=[("App.exe", message(3))]),
    security_row(24, name="policy file on Java 24 (x64)", arch="x64", exit=1,
                 boxes=[("App.exe", REFUSED)],
                 events=[has_event("JNI_CreateJavaVM", count=0)]),

    # The string bridge, and the exception report: the VM describes the whole exception on its
    # error stream (the log file where there is one), the box shows what fits the screen.
    app("an empty argument reaches main as an empty string", args=["", "caf\u00e9"],
        events=[has_event("main", args=["", "caf\u00e9"])]),
    app("a 3,000-character exception text: the box ends with an ellipsis and fits the screen",
        double={"main": "throw " + LONG_TEXT}, exit=1, boxes=None, check=bounded_box(LONG_TEXT[:100], LONG_TEXT),
        events=[has_event("ExceptionDescribe")]),
    app("a long Japanese exception text: the box ends with an ellipsis after a whole character and fits the screen",
        lang="ja", double={"main": "throw " + JAPANESE_TEXT.replace("\u3042", "\\u3042")}, exit=1, boxes=None,
        check=bounded_box(JAPANESE_TEXT[:100], JAPANESE_TEXT)),

    # The runtime version, asked right after creation.
    app("a runtime older than TARGET_VERSION gives 8", double={"java.runtime.version": "1.4.2_19-b04"}, exit=8,
        boxes=[("App.exe", TOO_OLD)]),
    app("a runtime without java.runtime.version fails the version check",
        double={"java.runtime.version": "<null>"}, exit=8,
        boxes=[("App.exe", TOO_OLD)]),
    app("a runtime without java.lang.System passes the version check",
        double={"findclass.missing": "java/lang/System"}, events=[has_event("main", count=1)]),
]
