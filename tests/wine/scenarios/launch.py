"""The launch sequence end to end through the JNI double: the version check, the bootstrap classes
and their silent steps, the two loaders and their arrays, the main class and main, the arguments,
the exit codes and boxes of every failure, the splash, and what the launcher does where the VM
refuses to make an array or leaves an exception pending.

Every row runs Tool.exe with a private runtime next to it (D:\\Apps\\Tool\\jre\\bin\\client\\jvm.dll),
so the double is the VM; any strict-mode violation of the double fails the row.
"""
import struct
import zlib

from harness import (DOUBLE_SPLASH, E, D, has_event, in_order, jre_layout, matches, message, no_event, preset,
                     same_array)

TOOL = D("D:/Apps/Tool/Tool.exe")
CAPTION = "Tool.exe"
RUNTIME = jre_layout(D("D:/Apps/Tool/jre"))
SPLASH_DLL = D("D:/Apps/Tool/jre/bin/splashscreen.dll")

VERSION_1_5 = b"\x00\x00\x05\x01Java 5.0\x00"
VERSION_1_4 = b"\x00\x00\x04\x01Java 1.4\x00"

CLASSES = bytes(range(256)) * 40 + b"classes"
RESOURCES = b"PK\x03\x04" + bytes(reversed(range(256))) * 300
SPLASH_PATH = b"splash/picture.png"
SPLASH_IMAGE = b"\x89PNG\r\n\x1a\n" + b"\x11" * 5000

APP = {"TARGET_VERSION": VERSION_1_5, "CLASSES_PACK_GZ": CLASSES}


def class_file(name, methods, super_name="java/lang/Object", major=46):
    """A minimal class file: the class, its super class and methods (name, descriptor, flags) with
    trivial code, so that a loader of our own (ClassicLoader, a PackLoader missing a member) can be
    carried as a resource and read by the double as a VM reads it."""
    pool = []

    def utf8(text):
        data = text.encode()
        pool.append(b"\x01" + struct.pack(">H", len(data)) + data)
        return len(pool)

    def klass(text):
        index = utf8(text)
        pool.append(b"\x07" + struct.pack(">H", index))
        return len(pool)

    this_index, super_index, code_index = klass(name), klass(super_name), utf8("Code")
    body = b""
    for method, descriptor, flags in methods:
        code = b"\x01\xb0" if descriptor.endswith(";") else b"\xb1"  # aconst_null areturn, or return
        attribute = struct.pack(">HHI", 2, 4, len(code)) + code + struct.pack(">HH", 0, 0)
        body += struct.pack(">HHHH", flags, utf8(method), utf8(descriptor), 1)
        body += struct.pack(">HI", code_index, len(attribute)) + attribute
    return (b"\xca\xfe\xba\xbe" + struct.pack(">HHH", 0, major, len(pool) + 1) + b"".join(pool) +
            struct.pack(">HHHHHH", 0x21, this_index, super_index, 0, 0, len(methods)) + body + b"\x00\x00")


PUBLIC = 0x1
CLASSIC_LOADER = class_file("ClassicLoader", [("<init>", "()V", PUBLIC),
                                              ("initialize", "([B)Ljava/lang/Class;", PUBLIC)],
                            "java/lang/ClassLoader")
PACK_WITHOUT_INITIALIZE = class_file("PackLoader", [("<init>", "()V", PUBLIC)], "java/lang/ClassLoader", 49)
PACK_WITHOUT_INIT = class_file("PackLoader", [("initialize", "([B[B[B[B)Ljava/lang/Class;", PUBLIC)],
                               "java/lang/ClassLoader", 49)
JAR = b"PK\x03\x04" + b"jar" * 1000
VIEWS = "(" + "Ljava/nio/ByteBuffer;" * 5 + ")Ljava/lang/Class;"
# A PackLoader of the payload: it takes views of the resources, and keeps the array initialize.
PACK_WITH_VIEWS = class_file("PackLoader", [("<init>", "()V", PUBLIC), ("initialize", VIEWS, PUBLIC),
                                            ("initialize", "([B[B[B[B)Ljava/lang/Class;", PUBLIC)],
                             "java/lang/ClassLoader", 49)
# A PackLoader that reads the payload from the executable's file: it takes the file's path and the
# payload's offset in it beside the views.
WITH_FILE = "(" + "Ljava/nio/ByteBuffer;" * 5 + "Ljava/lang/String;J)Ljava/lang/Class;"
PACK_WITH_FILE = class_file("PackLoader", [("<init>", "()V", PUBLIC), ("initialize", WITH_FILE, PUBLIC),
                                           ("initialize", VIEWS, PUBLIC)], "java/lang/ClassLoader", 49)
# A PackLoader of the byte-array initialize only, as built before the payload.
PACK_WITH_ARRAYS = class_file("PackLoader", [("<init>", "()V", PUBLIC),
                                             ("initialize", "([B[B[B[B)Ljava/lang/Class;", PUBLIC)],
                              "java/lang/ClassLoader", 49)
PAYLOAD = b"QVP1" + bytes(range(200)) * 60


def same_view(data, direct=True):
    """Matches the double's record of a buffer: the bytes of data, a direct buffer whose memory
    lies inside the executable's image (a view of the resource, no copy), or a heap one."""
    want = same_array(data)

    def test(value):
        if data is None:
            return value is None
        if not want(value) or value.get("direct") is not direct:
            return False
        return value.get("inImage") is True if direct else True
    return test


def file_holds(data):
    """Matches the double's CRC-32 of what the executable file holds where the launcher says the
    payload lies: the bytes of data."""
    crc = "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)

    def test(value):
        return str(value).lower() == crc
    test.reads_checksums = True
    return test


# Tool.exe with the application's resources over the launcher's defaults, and no JAVA_HOME; rows
# of this file (and of messages.py) add the private runtime next to it unless they are about
# finding none.
TOOL_APP = {"exe": TOOL, "resources": APP, "env": {"JAVA_HOME": None}}
WITH_RUNTIME = {"files": RUNTIME}
row = preset(TOOL_APP, WITH_RUNTIME)


def options_end_with(*options):
    """Check: the VM's options end with these, before the exit and abort hooks."""
    def check(events):
        created = [e for e in events if matches(e, E("JNI_CreateJavaVM"))]
        if not created:
            return "no JNI_CreateJavaVM event"
        given = [o for o in created[0]["options"] if o not in ("exit", "abort")]
        if given[-len(options):] != list(options):
            return "options end with %r, expected %r" % (given[-len(options):], list(options))
    check.__name__ = "options_end_with"
    return check


def box(text):
    return [(CAPTION, text)]


def defined(name):
    return E("DefineClass", name=name)


MAIN_ORDER = in_order("JNI_CreateJavaVM", defined("URLConnection"), defined("URLStreamHandler"),
                      defined("FileLogStream"), "FileLogStream.initialize", defined("UncaughtHandler"),
                      "UncaughtHandler.initialize", E("RegisterNatives", **{"class": "UncaughtHandler"}),
                      defined("PackLoader"), "PackLoader.initialize", "main", "DestroyJavaVM")

MSG_TOO_OLD = message("ERROR_RUNTIME_TOO_OLD", "%s")
NO_MAIN = message("ERROR_NO_MAIN_METHOD")
MSG_MAIN_CLASS = message("ERROR_MAIN_CLASS") + "\r\n"  # the launcher ends the message with a line break


def splash_before_vm_and_never_when_refused(ctx):
    """A SINGLE start whose main is held: the splash comes before the VM; a second start is
    refused and shows no splash (the double logs one SplashInit per loaded splash library)."""
    first = ctx.start(args=["first"])
    ctx.wait_for(E("main-blocked"))
    second = ctx.run(args=["second"])
    ctx.expect(second.exit_code == 0 and not second.boxes, "refused start: %r" % second.data)
    ctx.set_event(ctx.row["double"]["main.release_event"])
    result = first.wait()
    ctx.expect(result.exit_code == 0 and not result.boxes, "first start: %r" % result.data)
    events = ctx.events()
    inits = [e for e in events if e.get("event") == "SplashInit"]
    ctx.expect(len(inits) == 1, "%d SplashInit events, expected 1 (the refused start showed a splash?)" % len(inits))
    ctx.expect(len([e for e in events if e.get("event") == "JNI_CreateJavaVM"]) == 1, "the refused start made a VM")
    kinds = [e.get("event") for e in events]
    ctx.expect("SplashLoadMemory" in kinds and kinds.index("SplashInit") < kinds.index("SplashLoadMemory")
               < kinds.index("JNI_CreateJavaVM"), "splash not shown before the VM: %r" % kinds[:12])


def forwarded_string_refused(ctx):
    """SHARE: the VM refuses the string of a forwarded argument (the serving process's second
    NewString, after java.runtime.version). The delivery must stop there, with no JNI call made
    while the OutOfMemoryError is pending, and deliver nothing; the first main goes on."""
    first = ctx.start()
    ctx.wait_for(E("main-blocked"))
    second = ctx.run(args=["lost", "next"])
    ctx.expect(second.exit_code == 0 and not second.boxes, "forwarding start: %r" % second.data)
    ctx.wait_for(E("DetachCurrentThread", mainThread=False), timeout=30)
    ctx.set_event(ctx.row["double"]["main.release_event"])
    result = first.wait()
    ctx.expect(result.exit_code == 0 and not result.boxes, "serving start: %r" % result.data)
    ctx.expect(len([e for e in ctx.events() if e.get("event") == "main"]) == 1, "the forward was delivered")


ROWS = [
    # --- a whole run, and the order of its steps ---
    row("normal run defines the bootstrap classes in order and calls main", exit=0,
        events=[MAIN_ORDER, has_event("main", args=[], mainThread=True),
                has_event("FileLogStream.initialize", path=TOOL),
                has_event("RegisterNatives", methods=[{"name": "UncaughtException",
                                                       "signature": "(Ljava/lang/String;Ljava/lang/String;)V",
                                                       "function": True}])]),
    row("the log's place when its folder cannot be written: the user's folder for the application",
        env={"LOCALAPPDATA": D("D:/Users/me/Local")}, exit=0,
        events=[has_event("FileLogStream.initialize", path=TOOL, userFolder=D("D:/Users/me/Local/Tool"))]),
    row("no TARGET_VERSION states no minimum", resources={"TARGET_VERSION": None},
        double={"java.runtime.version": "1.5.0_22-b03"}, exit=0, events=[has_event("main")]),
    row("TARGET_VERSION of three bytes states no minimum", resources={"TARGET_VERSION": b"\x00\x00\x09"},
        exit=0, events=[has_event("main")]),

    # --- version check ---
    row("runtime equal to TARGET_VERSION passes", double={"java.runtime.version": "1.5.0_22-b03"},
        exit=0, events=[has_event("main")]),
    row("runtime lower than TARGET_VERSION gives 8 before any class", double={"java.runtime.version": "1.4.2_19-b04"},
        exit=8, boxes=box(MSG_TOO_OLD % "Java 5.0"), events=[no_event("DefineClass"), has_event("DestroyJavaVM")]),
    # Packed, a major version from 128 on has the top bit: compared signed it would be below any runtime.
    row("a TARGET_VERSION of major version 200 is above the runtime (compared unsigned)",
        resources={"TARGET_VERSION": b"\x00\x00\x00\xc8200\x00"}, exit=8, boxes=box(MSG_TOO_OLD % "200"),
        events=[no_event("DefineClass"), has_event("DestroyJavaVM")]),
    row("TARGET_VERSION text without its NUL ends at the resource's end",
        resources={"TARGET_VERSION": b"\x00\x00\x09\x01Java 9"}, exit=8, boxes=box(MSG_TOO_OLD % "Java 9")),
    row("an overlong TARGET_VERSION text is cut and the sentence kept",
        resources={"TARGET_VERSION": b"\x00\x00\x09\x01" + b"v " * 300 + b"\x00"}, exit=8,
        boxes=box(MSG_TOO_OLD % ("v " * 300)[:255 - len(MSG_TOO_OLD % "")])),
    row("a 1.4 runtime skips the handler (and cannot read the 49.0 PackLoader)",
        resources={"TARGET_VERSION": VERSION_1_4}, double={"java.runtime.version": "1.4.2_19-b04"},
        exit=9, boxes=box(message("ERROR_CLASS_NOT_FOUND", "PackLoader")),
        events=[no_event("DefineClass", name="UncaughtHandler"), no_event("RegisterNatives"),
                has_event("FileLogStream.initialize")]),
    row("a 1.4 runtime runs a 46.0 classic loader without the handler",
        resources={"TARGET_VERSION": VERSION_1_4, "PACK_LOADER": None, "CLASSIC_LOADER": CLASSIC_LOADER, "JAR": JAR},
        double={"java.runtime.version": "1.4.2_19-b04"}, exit=0,
        events=[no_event("DefineClass", name="UncaughtHandler"), no_event("UncaughtHandler.initialize"),
                has_event("main")]),

    # --- flags ---
    row("NOLOG skips the log stream", resources={"EXTFLAGS": "NOLOG"}, exit=0,
        events=[no_event("DefineClass", name="FileLogStream"), no_event("FileLogStream.initialize"), has_event("main")]),
    row("nolog in lower case inside other text skips it too", resources={"EXTFLAGS": "quiet,nolog;"}, exit=0,
        events=[no_event("DefineClass", name="FileLogStream"), has_event("main")]),

    # --- text resources without their NUL are read within their size ---
    row("EXTFLAGS without a NUL still switches the log off", resources={"EXTFLAGS": b"NOLOG"}, exit=0,
        events=[no_event("DefineClass", name="FileLogStream"), has_event("main")]),
    row("VMARGS without a NUL gives its options and nothing behind them",
        resources={"VMARGS": b"-Xmx64m -Dlast=1"}, exit=0,
        events=[options_end_with("-Xmx64m", "-Dlast=1"), has_event("main")]),

    # --- silent steps ---
    row("log stream that throws is cleared and the launch goes on",
        double={"filelogstream.initialize": "throw java.io.FileNotFoundException: denied"}, exit=0,
        events=[has_event("ExceptionClear", pending=True), has_event("main")]),
    row("no FILELOG_STREAM resource: no log file, nothing shown", resources={"FILELOG_STREAM": None}, exit=0,
        events=[no_event("FileLogStream.initialize"), has_event("main")]),
    row("a malformed FileLogStream is skipped with its exception cleared",
        resources={"FILELOG_STREAM": b"\xca\xfe\xba\xbe\x00"}, exit=0,
        events=[has_event("DefineClass", name="FileLogStream", exception=lambda v: "ClassFormatError" in v),
                has_event("main")]),
    row("handler initialize that throws is cleared before the registration",
        double={"uncaughthandler.initialize": "throw java.lang.SecurityException: no"}, exit=0,
        events=[in_order("UncaughtHandler.initialize", E("ExceptionClear", pending=True), "RegisterNatives"),
                has_event("main")]),
    row("no UNCAUGHT_HANDLER resource: no handler, no registration", resources={"UNCAUGHT_HANDLER": None}, exit=0,
        events=[no_event("RegisterNatives", **{"class": "UncaughtHandler"}), has_event("main")]),
    row("the payload reader gets its block inflater's natives", exit=0,
        events=[in_order(E("RegisterNatives", count=5, **{"class": "quorvel/protocol/quorvel/Payload"}),
                         "PackLoader.initialize"), has_event("main")]),
    row("a payload reader without the natives is left to the runtime's inflater",
        double={"registernatives": "refuse"}, resources={"UNCAUGHT_HANDLER": None}, exit=0,
        events=[in_order(E("RegisterNatives", **{"class": "quorvel/protocol/quorvel/Payload"}),
                         E("ExceptionClear", pending=True), "main")]),

    # --- reported failures of the bootstrap classes ---
    row("no URL_CONNECTION gives 9", resources={"URL_CONNECTION": None}, exit=9,
        boxes=box(message("ERROR_CLASS_NOT_FOUND", "URLConnection")), events=[has_event("DestroyJavaVM")]),
    row("an empty URL_STREAM_HANDLER gives 9", resources={"URL_STREAM_HANDLER": b""}, exit=9,
        boxes=box(message("ERROR_CLASS_NOT_FOUND", "URLStreamHandler"))),
    row("refused native registration gives 13", double={"registernatives": "refuse"}, exit=13,
        boxes=box(message("ERROR_NATIVES_NOT_REGISTERED", "UncaughtException")), events=[no_event("PackLoader.initialize")]),

    # --- loaders ---
    row("no loader gives 12 after the VM and the two URL classes",
        resources={"PACK_LOADER": None}, exit=12, boxes=box(message("ERROR_NO_CLASS_LOADER")),
        events=[in_order("JNI_CreateJavaVM", defined("URLConnection"), defined("URLStreamHandler"), "DestroyJavaVM")]),
    row("both loaders take the pack path", resources={"CLASSIC_LOADER": CLASSIC_LOADER}, exit=0,
        events=[has_event("PackLoader.initialize"), no_event("DefineClass", name="ClassicLoader"),
                no_event("ClassicLoader.initialize")]),
    row("the classic path hands the JAR whole",
        resources={"PACK_LOADER": None, "CLASSIC_LOADER": CLASSIC_LOADER, "JAR": JAR}, exit=0,
        events=[has_event("ClassicLoader.initialize", jar=same_array(JAR)), has_event("main")]),
    row("the classic path without JAR hands an empty array",
        resources={"PACK_LOADER": None, "CLASSIC_LOADER": CLASSIC_LOADER}, exit=0,
        events=[has_event("ClassicLoader.initialize", jar=lambda v: isinstance(v, dict) and v.get("length") == 0)]),
    row("the four arrays passed whole", exit=0,
        resources={"RESOURCES_GZ": RESOURCES, "SPLASH_PATH": SPLASH_PATH, "SPLASH_IMAGE": SPLASH_IMAGE},
        events=[has_event("PackLoader.initialize", classes=same_array(CLASSES), resources=same_array(RESOURCES),
                          splashPath=same_array(SPLASH_PATH), splashImage=same_array(SPLASH_IMAGE))]),
    row("absent archives give null arrays", resources={"CLASSES_PACK_GZ": None}, exit=0,
        events=[has_event("PackLoader.initialize", classes=same_array(None), resources=same_array(None),
                          splashPath=same_array(None), splashImage=same_array(None))]),
    row("a PackLoader that cannot be made gives 11",
        double={"packloader.init": "throw java.lang.SecurityException: refused"}, exit=11,
        boxes=box(message("ERROR_OBJECT_NOT_CREATED", "PackLoader"))),
    row("a PackLoader without init gives 10", resources={"PACK_LOADER": PACK_WITHOUT_INIT}, exit=10,
        boxes=box(message("ERROR_METHOD_NOT_FOUND", "PackLoader#init()"))),
    row("a PackLoader without initialize gives 10", resources={"PACK_LOADER": PACK_WITHOUT_INITIALIZE}, exit=10,
        boxes=box(message("ERROR_METHOD_NOT_FOUND", "PackLoader#initialize(ByteBuffer, ByteBuffer, ByteBuffer, "
                          "ByteBuffer, ByteBuffer, String, long)"))),
    row("a loader that reads the payload's file gets the executable's path and the payload's place in it",
        resources={"PACK_LOADER": PACK_WITH_FILE, "PAYLOAD": PAYLOAD}, exit=0,
        events=[has_event("PackLoader.initialize", buffers=True, payload=same_view(PAYLOAD),
                          file=lambda path: str(path).lower() == "d:\\apps\\tool\\tool.exe",
                          fileOffset=lambda offset: isinstance(offset, int) and offset > 0,
                          fileBytes=file_holds(PAYLOAD))]),
    row("without a payload no file is handed", resources={"PACK_LOADER": PACK_WITH_FILE}, exit=0,
        events=[has_event("PackLoader.initialize", payload=same_view(None), file=None, fileOffset=0)]),
    row("a loader of the payload gets direct views of every resource, inside the image, no array",
        resources={"PACK_LOADER": PACK_WITH_VIEWS, "PAYLOAD": PAYLOAD, "RESOURCES_GZ": RESOURCES,
                   "SPLASH_PATH": SPLASH_PATH, "SPLASH_IMAGE": SPLASH_IMAGE}, exit=0,
        events=[has_event("PackLoader.initialize", buffers=True, payload=same_view(PAYLOAD),
                          classes=same_view(CLASSES), resources=same_view(RESOURCES),
                          splashPath=same_view(SPLASH_PATH), splashImage=same_view(SPLASH_IMAGE)),
                no_event("NewByteArray"), has_event("main", call=1, liveLocals=["[Ljava/lang/String;"])]),
    row("absent resources are null views", resources={"PACK_LOADER": PACK_WITH_VIEWS, "CLASSES_PACK_GZ": None},
        exit=0, events=[has_event("PackLoader.initialize", buffers=True, payload=same_view(None),
                                  classes=same_view(None), resources=same_view(None), splashPath=same_view(None),
                                  splashImage=same_view(None))]),
    row("an empty resource is an empty view", resources={"PACK_LOADER": PACK_WITH_VIEWS, "PAYLOAD": b""}, exit=0,
        events=[has_event("PackLoader.initialize", buffers=True, payload=same_view(b""))]),
    row("a VM without direct buffers gets heap buffers over copies, none kept during main",
        resources={"PACK_LOADER": PACK_WITH_VIEWS, "PAYLOAD": PAYLOAD, "SPLASH_IMAGE": SPLASH_IMAGE},
        double={"fail.NewDirectByteBuffer": "*"}, exit=0,
        events=[has_event("ByteBuffer.wrap", length=len(PAYLOAD)),
                has_event("PackLoader.initialize", buffers=True, payload=same_view(PAYLOAD, direct=False),
                          classes=same_view(CLASSES, direct=False), resources=same_view(None),
                          splashImage=same_view(SPLASH_IMAGE, direct=False)),
                has_event("main", call=1, liveLocals=["[Ljava/lang/String;"])]),
    row("a heap buffer the VM cannot make gives 14 with the VM's error",
        resources={"PACK_LOADER": PACK_WITH_VIEWS, "PAYLOAD": PAYLOAD},
        double={"fail.NewDirectByteBuffer": "*", "fail.NewByteArray": "1"}, exit=14,
        boxes=box(MSG_MAIN_CLASS + "\r\njava.lang.OutOfMemoryError: Java heap space"),
        events=[no_event("PackLoader.initialize")]),
    row("the launch keeps no local reference of its own during main", exit=0,
        events=[has_event("main", call=1, liveLocals=["[Ljava/lang/String;"])]),
    row("a byte array the VM cannot make gives 14 with the VM's error", resources={"PACK_LOADER": PACK_WITH_ARRAYS},
        double={"fail.NewByteArray": "1"},
        exit=14, boxes=box(MSG_MAIN_CLASS + "\r\njava.lang.OutOfMemoryError: Java heap space"),
        events=[no_event("PackLoader.initialize")]),

    # --- main class and main ---
    row("null main class gives 14 alone", double={"packloader.initialize": "null"}, exit=14,
        boxes=box(MSG_MAIN_CLASS), events=[no_event("main")]),
    row("a loader exception gives 14 with its text after an empty line",
        double={"packloader.initialize": "throw java.lang.ClassNotFoundException: app.Main"}, exit=14,
        boxes=box(MSG_MAIN_CLASS + "\r\njava.lang.ClassNotFoundException: app.Main")),
    row("no main gives 15", double={"mainclass.main": "none"}, exit=15, boxes=box(NO_MAIN)),
    row("an instance main gives 15", double={"mainclass.main": "instance"}, exit=15,
        boxes=box(NO_MAIN)),
    row("main of another descriptor gives 15", double={"mainclass.main": "wrong-descriptor"}, exit=15,
        boxes=box(NO_MAIN)),
    row("main throwing gives 1 with the exception text alone",
        double={"main": "throw java.lang.IllegalStateException: broken"}, exit=1,
        boxes=box("java.lang.IllegalStateException: broken"), events=[has_event("DestroyJavaVM")]),
    row("System.exit keeps its code", double={"main": "exit 42"}, exit=42, events=[no_event("DestroyJavaVM")]),
    row("a thread dying after main shows its text and exits with 0",
        double={"main": "thread-dies java.lang.RuntimeException: worker failed"}, exit=0,
        boxes=box("java.lang.RuntimeException: worker failed"), events=[has_event("uncaught")]),
    row("the argument array the VM cannot make gives 1 and no main", double={"fail.NewObjectArray": "1"},
        args=["a"], exit=1, boxes=box("java.lang.OutOfMemoryError: Java heap space"), events=[no_event("main")]),
    row("a forwarded argument the VM cannot make a string of delivers nothing, with nothing pending",
        resources={"EXTFLAGS": "SHARE,NOLOG"}, script=forwarded_string_refused,
        double={"fail.NewString": "2", "main.1": "block", "main.release_event": "QuorvelLaunchStringRelease",
                "main.block_timeout_ms": "60000"}),

    # --- arguments ---
    row("arguments with quotes, spaces and characters outside the code page",
        args=["plain", "with space", 'say "hi"', "", "back\\slash\\", "Ünïcödé", "日本"], exit=0,
        events=[has_event("main", args=["plain", "with space", 'say "hi"', "", "back\\slash\\", "Ünïcödé", "日本"])]),
    row("the program alone gives main an empty array", cmdline="", exit=0, events=[has_event("main", args=[])]),
    row("many arguments", args=["arg%d" % i for i in range(300)], exit=0,
        events=[has_event("main", args=["arg%d" % i for i in range(300)])]),

    # --- splash ---
    row("the splash is shown before the VM with the whole picture",
        resources={"SPLASH_IMAGE": SPLASH_IMAGE}, files={SPLASH_DLL: DOUBLE_SPLASH}, exit=0,
        events=[in_order("SplashInit", E("SplashLoadMemory", size=len(SPLASH_IMAGE)), "JNI_CreateJavaVM"),
                has_event("PackLoader.initialize", splashImage=same_array(SPLASH_IMAGE), splashPath=same_array(None))]),
    row("no splash library: no splash, and the launch goes on", resources={"SPLASH_IMAGE": SPLASH_IMAGE}, exit=0,
        events=[no_event("SplashInit"), has_event("main")]),
    row("an empty SPLASH_IMAGE shows no splash", resources={"SPLASH_IMAGE": b""},
        files={SPLASH_DLL: DOUBLE_SPLASH}, exit=0, events=[no_event("SplashInit"), has_event("main")]),
    # A box never stands behind the splash: the launcher closes it first (the double counts the
    # boxes on the screen when it is closed). A launch that shows no box leaves it to the application.
    row("a runtime too old: the splash is closed before the box",
        resources={"SPLASH_IMAGE": SPLASH_IMAGE, "TARGET_VERSION": b"\x00\x00\x00\x15Java 21\x00"},
        files={SPLASH_DLL: DOUBLE_SPLASH}, double={"java.runtime.version": "1.8.0_402-b06"}, exit=8,
        boxes=[(CAPTION, message("ERROR_RUNTIME_TOO_OLD", "Java 21"))],
        events=[in_order("SplashLoadMemory", E("SplashClose", boxesOpen=0)), has_event("SplashClose", count=1)]),
    row("an uncaught exception: the splash is closed before its box", resources={"SPLASH_IMAGE": SPLASH_IMAGE},
        files={SPLASH_DLL: DOUBLE_SPLASH}, double={"main": "thread-dies java.lang.Error: late"}, exit=0,
        boxes=[(CAPTION, "java.lang.Error: late")],
        events=[in_order("SplashLoadMemory", "main", E("SplashClose", boxesOpen=0))]),
    row("a launch with no box leaves the splash to the application", resources={"SPLASH_IMAGE": SPLASH_IMAGE},
        files={SPLASH_DLL: DOUBLE_SPLASH}, exit=0, events=[has_event("main"), no_event("SplashClose")]),
    row("the splash comes before the VM and never on a refused start",
        resources={"SPLASH_IMAGE": SPLASH_IMAGE, "EXTFLAGS": "SINGLE"}, files={SPLASH_DLL: DOUBLE_SPLASH},
        double={"main.1": "block", "main.release_event": "QuorvelLaunchSplashRelease", "main.block_timeout_ms": "60000"},
        script=splash_before_vm_and_never_when_refused),
]

# VM creation statuses to codes: each with its message, and the VM's own words below it.
CREATION = [(-1, 1), (-2, 2), (-3, 3), (-4, 4), (-5, 5), (-6, 6), (-99, 1), (7, 1)]
for status, code in CREATION:
    ROWS.append(row("VM creation status %d gives %d" % (status, code), double={"create.result": str(status)},
                    exit=code, boxes=box(message(code)),
                    events=[no_event("DefineClass"), no_event("DestroyJavaVM")]))
ROWS.append(row("the VM's own words follow the message of a refused creation",
                double={"create.result": "-6", "create.print": "Unrecognized option: -Xfoo"}, exit=6,
                boxes=box(message("ERROR_VM_INVALID") + "\r\n\r\nUnrecognized option: -Xfoo\n")))
ROWS.append(row("overlong VM words are bounded", double={"create.result": "-1", "create.print": "w" * 1900}, exit=1,
                check=lambda result, ctx: None if result.boxes and len(result.boxes[0].text) <= 2047 and
                result.boxes[0].text.startswith(message(1)) else "box %r" % result.boxes[:1],
                boxes=None))

# The 64-bit launcher through the 64-bit double: one full run, a failure after the VM, the native.
ROWS += [
    row("x64: a full run", arch="x64", args=["a b", "ü"], exit=0,
        events=[MAIN_ORDER, has_event("main", args=["a b", "ü"], mainThread=True)]),
    row("x64: main throwing gives 1", arch="x64", double={"main": "throw java.lang.IllegalStateException: x64"},
        exit=1, boxes=box("java.lang.IllegalStateException: x64")),
    row("x64: a thread dying shows its text and exits with 0", arch="x64",
        double={"main": "thread-dies java.lang.RuntimeException: worker"}, exit=0,
        boxes=box("java.lang.RuntimeException: worker")),
    row("x64: the four arrays passed whole", arch="x64",
        resources={"RESOURCES_GZ": RESOURCES, "SPLASH_PATH": SPLASH_PATH, "SPLASH_IMAGE": SPLASH_IMAGE},
        files={SPLASH_DLL: DOUBLE_SPLASH}, exit=0,
        events=[in_order("SplashInit", E("SplashLoadMemory", size=len(SPLASH_IMAGE)), "JNI_CreateJavaVM"),
                has_event("PackLoader.initialize", classes=same_array(CLASSES), resources=same_array(RESOURCES),
                          splashPath=same_array(SPLASH_PATH), splashImage=same_array(SPLASH_IMAGE))]),
]
