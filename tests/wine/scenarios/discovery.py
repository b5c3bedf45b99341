"""Runtime discovery: the four ways, the option strings, JAVA_HOME and PATH as the jvm.dll double
saw them, the registry way and its early stops, the server choice, the policy file, the options
of VMARGS, the safe loading of jvm.dll and the bounds of every buffer."""
from harness import (DOUBLE_JVM, FOLDER, NO_VERSION, Raw, Scenario, D,
                     jre_layout, has_event, message, no_double, preset)
from scenarios.runtime_layouts import (APP, CLASSIC_KEY, NO_LIBRARY_BOX, base_options, loaded,
                                       not_loaded, registered, vm_options)

TOOL = D("D:/Apps/Tool")
TOOL_EXE = TOOL + "\\Tool.exe"
WORKED_FILES = {**jre_layout(TOOL + "\\jre"), TOOL + "\\lib\\": FOLDER}
START_PATH = D("E:/Tools;E:/Bin")

WORKED_OPTIONS = base_options(TOOL, "Tool.exe") + [
    r"-Djava.class.path=D:\Apps\Tool;D:\Apps\Tool\lib",
    r"-Djava.ext.dirs=D:\Apps\Tool\lib;D:\Apps\Tool\jre\lib\ext",
    r"-Djava.library.path=D:\Apps\Tool;D:\Apps\Tool\lib;D:\Apps\Tool\lib;E:\Tools;E:\Bin"]
WORKED_PATH = r"D:\Apps\Tool\jre\bin\client;D:\Apps\Tool\jre\bin;D:\Apps\Tool\lib;E:\Tools;E:\Bin"

# A class file planted in the current directory under the packed main class's name (app/Main).
PLANTED_CLASS = bytes.fromhex("cafebabe00000034") + b"planted"

# A PATH far longer than the 2048-byte list options.
LONG_PATH = ";".join(r"E:\Path%04d" % i for i in range(500))


def cut_list(prefix, text, capacity=2048):
    """prefix + the whole ";"-entries of text that fit a buffer of capacity bytes with its NUL."""
    room = capacity - 1 - len(prefix)
    if len(text) <= room:
        return prefix + text
    return prefix + text[:text.rfind(";", 0, room + 1)]


# The worked example's layout: Tool.exe with its runtime and lib folder next to it.
worked = preset(dict(exe=TOOL_EXE, version="1.0.0.0", files=WORKED_FILES, resources=APP,
                     env={"PATH": START_PATH, "JAVA_HOME": None}))


def jdk_home(value):
    return Scenario(name="JAVA_HOME %s finds its jre" % value, resources=APP,
                    files=jre_layout(D("E:/jdk/jre")), env={"JAVA_HOME": value, "PATH": START_PATH},
                    events=[loaded(r"E:\jdk\jre\bin\client\jvm.dll", JAVA_HOME=value,
                                   PATH=r"E:\jdk\jre\bin\client;E:\jdk\jre\bin;" + START_PATH),
                            vm_options(base_options(r"D:\App", "App.exe", "2.0.0.0") + [
                                r"-Djava.class.path=D:\App", r"-Djava.ext.dirs=E:\jdk\jre\lib\ext",
                                r"-Djava.library.path=D:\App;" + START_PATH])],
                    version="2.0.0.0")


JRE8 = D("E:/Java/jre8")
REGISTERED = registered(CLASSIC_KEY, "1.8", JRE8)
REGISTRY_OPTIONS = base_options(r"D:\App", "App.exe", "3.1.4.1") + [
    r"-Djava.class.path=D:\App", r"-Djava.ext.dirs=E:\Java\jre8\lib\ext", r"-Djava.library.path=D:\App;" + START_PATH]


# A JRE 8 registered (or not) in the registry, and what follows when it is found or not.
REGISTRY_WAY = dict(resources=APP, version="3.1.4.1", files=jre_layout(JRE8),
                    env={"PATH": START_PATH, "JAVA_HOME": None})
FOUND_IN_REGISTRY = dict(events=[loaded(JRE8 + r"\bin\client\jvm.dll", JAVA_HOME=JRE8,
                                        PATH=JRE8 + r"\bin\client;" + JRE8 + r"\bin;" + START_PATH),
                                 vm_options(REGISTRY_OPTIONS)])
NOT_FOUND = dict(exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)], events=[not_loaded()])


def registry_row(name, registry, found=True, **keys):
    return Scenario(name, REGISTRY_WAY, FOUND_IN_REGISTRY if found else NOT_FOUND, registry=registry, **keys)


def many_options(count):
    return " ".join("-Dp%d=x" % i for i in range(count))


LONG_VERSION = "9" * 100  # the key name "...\Java Runtime Environment\" + this exceeds 128 bytes

def lists_of_one_short_folder(options):
    """True when the class path and the library path name the executable's folder "D:\\Apps\\A;lib"
    by its short name only (the VM would split the long one at its ";" into "D:\\Apps\\A" and a
    relative "lib"), and java.application.path keeps the long name, which is no list."""
    given = dict(o.split("=", 1) for o in options if o.startswith("-D") and "=" in o)
    class_path = given["-Djava.class.path"].split(";")
    library_path = given["-Djava.library.path"].split(";")
    folder = class_path[0]
    return (given["-Djava.application.path"] == D("D:/Apps/A;lib") and folder.startswith("D:\\Apps\\")
            and "~" in folder and class_path == [folder, folder + "\\lib"]
            and library_path == [folder, folder + "\\lib", folder + "\\lib", "E:\\Tools"])


ROWS = [
    Scenario(name="a folder whose name holds ; reaches every list by its short name", resources=APP,
             exe=D("D:/Apps/A;lib/Tool.exe"), cwd=D("E:/Work"), env={"PATH": r"E:\Tools", "JAVA_HOME": None},
             files={**jre_layout(D("D:/Apps/A;lib/jre")), D("D:/Apps/A;lib/lib/"): FOLDER, D("E:/Work/lib/"): FOLDER},
             events=[has_event("JNI_CreateJavaVM", options=lists_of_one_short_folder)]),
    # A runtime under a folder code page 1252 cannot spell: JAVA_HOME is read in UTF-16 and its
    # short form is what the VM library is loaded from.
    Scenario(name="JAVA_HOME under a folder code page 1252 cannot spell finds its jre", resources=APP,
             files=jre_layout(D("E:/\u65e5\u672c\u8a9e/jdk/jre")), unix_env={"LC_ALL": "C.UTF-8"},
             env={"JAVA_HOME": "E:\\\u65e5\u672c\u8a9e\\jdk", "PATH": START_PATH}, exit=0,
             events=[has_event("JNI_CreateJavaVM")]),
    # The worked example and the class path text.
    worked("worked example", events=[vm_options(WORKED_OPTIONS),
                                     loaded(TOOL + r"\jre\bin\client\jvm.dll", PATH=WORKED_PATH,
                                            JAVA_HOME=TOOL + "\\jre")]),
    worked("RELATIVE_CLASSPATH example", resources={**APP, "RELATIVE_CLASSPATH": r"lib\a.jar;E:\shared\b.jar"},
           events=[vm_options(base_options(TOOL, "Tool.exe") + [
               r"-Djava.class.path=D:\Apps\Tool\lib\a.jar;E:\shared\b.jar;D:\Apps\Tool;D:\Apps\Tool\lib"] +
               WORKED_OPTIONS[4:])]),
    worked("class path entries: runs of separators, a leading backslash, a colon",
           resources={**APP, "RELATIVE_CLASSPATH": r";;\abs.jar;;rel.jar;file:x.jar;"},
           events=[vm_options(base_options(TOOL, "Tool.exe") + [
               r"-Djava.class.path=D:\Apps\Tool\\abs.jar;D:\Apps\Tool\rel.jar;file:x.jar;D:\Apps\Tool;D:\Apps\Tool\lib"] +
               WORKED_OPTIONS[4:])]),
    worked("no version resource leaves the version option without a value", version=NO_VERSION,
           events=[vm_options([WORKED_OPTIONS[0], WORKED_OPTIONS[1], "-Djava.application.version="] +
                              WORKED_OPTIONS[3:])]),

    # Way 2: the executable in a bin folder.
    Scenario(name="way 2 from a bin folder adds both lib folders", resources=APP,
             exe=D("D:/Apps/Tool/bin/Tool.exe"), version="1.0.0.0", env={"PATH": r"E:\Tools", "JAVA_HOME": None},
             files={**jre_layout(TOOL + "\\jre"), TOOL + "\\bin\\lib\\": FOLDER, TOOL + "\\lib\\": FOLDER},
             events=[vm_options(base_options(TOOL + "\\bin", "Tool.exe") + [
                 r"-Djava.class.path=D:\Apps\Tool\bin;D:\Apps\Tool\bin\lib;D:\Apps\Tool\lib",
                 r"-Djava.ext.dirs=D:\Apps\Tool\bin\lib;D:\Apps\Tool\lib;D:\Apps\Tool\jre\lib\ext",
                 r"-Djava.library.path=D:\Apps\Tool\bin;D:\Apps\Tool\bin\lib;D:\Apps\Tool\lib;D:\Apps\Tool\lib;D:\Apps\Tool\bin\lib;E:\Tools"]),
                 loaded(TOOL + r"\jre\bin\client\jvm.dll", JAVA_HOME=TOOL + "\\jre",
                        PATH=r"D:\Apps\Tool\jre\bin\client;D:\Apps\Tool\jre\bin;D:\Apps\Tool\lib;D:\Apps\Tool\bin\lib;E:\Tools")]),
    Scenario(name="way 2 from a BIN folder in capitals", resources=APP,
             exe=D("D:/Apps/Tool/BIN/Tool.exe"), files=jre_layout(TOOL + "\\jre"), env={"JAVA_HOME": None},
             events=[loaded(TOOL + r"\jre\bin\client\jvm.dll", JAVA_HOME=TOOL + "\\jre")]),
    Scenario(name="a folder named xbin is not a bin folder", resources=APP,
             exe=D("D:/Apps/Tool/xbin/Tool.exe"), files=jre_layout(TOOL + "\\jre"), env={"JAVA_HOME": None},
             exit=7, boxes=[("Tool.exe", NO_LIBRARY_BOX)], events=[not_loaded()]),

    # Way 3: JAVA_HOME.
    jdk_home("E:\\jdk\\"),
    jdk_home("E:\\jdk"),
    Scenario(name="JAVA_HOME without a jre folder is passed over", resources=APP,
             files={D("E:/jdk/bin/"): FOLDER, D("E:/jdk/lib/"): FOLDER}, env={"JAVA_HOME": r"E:\jdk"},
             exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)], events=[not_loaded()]),
    Scenario(name="the runtime next to the executable comes before JAVA_HOME", resources=APP,
             files={**jre_layout(D("D:/App/jre")), **jre_layout(D("E:/jdk/jre"))},
             env={"JAVA_HOME": r"E:\jdk"},
             events=[loaded(r"D:\App\jre\bin\client\jvm.dll", JAVA_HOME=r"D:\App\jre")]),
    Scenario(name="JAVA_HOME longer than 260 bytes is not used", resources=APP,
             files=jre_layout(JRE8), registry=REGISTERED, env={"JAVA_HOME": "E:\\" + "j" * 300},
             events=[loaded(JRE8 + r"\bin\client\jvm.dll", JAVA_HOME=JRE8)]),

    # Way 4: the registry, and each of its early stops.
    registry_row("registry way", REGISTERED),
    registry_row("registry values without a NUL", {
        CLASSIC_KEY: {"CurrentVersion": Raw("REG_SZ", b"1.8")},
        CLASSIC_KEY + "\\1.8": {"RuntimeLib": Raw("REG_SZ", (JRE8 + r"\bin\client\jvm.dll").encode()),
                                "JavaHome": Raw("REG_SZ", JRE8.encode())}}),
    registry_row("registry: no key", {}, found=False),
    registry_row("registry: no CurrentVersion", {CLASSIC_KEY: {"Other": "1.8"},
                                                  CLASSIC_KEY + "\\1.8": REGISTERED[CLASSIC_KEY + "\\1.8"]},
                 found=False),
    registry_row("registry: CurrentVersion names no subkey", {CLASSIC_KEY: {"CurrentVersion": "1.7"},
                                                               CLASSIC_KEY + "\\1.8": REGISTERED[CLASSIC_KEY + "\\1.8"]},
                 found=False),
    registry_row("registry: no RuntimeLib", {CLASSIC_KEY: {"CurrentVersion": "1.8"},
                                             CLASSIC_KEY + "\\1.8": {"JavaHome": JRE8}}, found=False),
    registry_row("registry: RuntimeLib over 260 bytes", {
        CLASSIC_KEY: {"CurrentVersion": "1.8"},
        CLASSIC_KEY + "\\1.8": {"RuntimeLib": "E:\\" + "r" * 300 + "\\jvm.dll", "JavaHome": JRE8}}, found=False),
    registry_row("registry: CurrentVersion too long for the key name", {
        CLASSIC_KEY: {"CurrentVersion": LONG_VERSION},
        CLASSIC_KEY + "\\" + LONG_VERSION: REGISTERED[CLASSIC_KEY + "\\1.8"]}, found=False),
    registry_row("registry: no JavaHome keeps the VM directory and creates with empty lists", {
        CLASSIC_KEY: {"CurrentVersion": "1.8"},
        CLASSIC_KEY + "\\1.8": {"RuntimeLib": JRE8 + r"\bin\client\jvm.dll"}},
        events=[loaded(JRE8 + r"\bin\client\jvm.dll", JAVA_HOME=None, PATH=START_PATH),
                vm_options(REGISTRY_OPTIONS[:3] + ["", "", ""])]),

    # The server VM.
    Scenario(name="SERVER with the server VM present", resources={**APP, "EXTFLAGS": "NOLOG SERVER"},
             env={"PATH": START_PATH},
             files=jre_layout(D("D:/App/jre"), vms=("client", "server")),
             events=[loaded(r"D:\App\jre\bin\server\jvm.dll",
                            PATH=r"D:\App\jre\bin\server;D:\App\jre\bin;" + START_PATH)]),
    Scenario(name="SERVER without the server VM takes the client VM", resources={**APP, "EXTFLAGS": "server,nolog"},
             files=jre_layout(D("D:/App/jre")),
             events=[loaded(r"D:\App\jre\bin\client\jvm.dll")]),
    Scenario(name="no SERVER takes the client VM when both are there", resources=APP,
             files=jre_layout(D("D:/App/jre"), vms=("client", "server")),
             events=[loaded(r"D:\App\jre\bin\client\jvm.dll")]),
    Scenario(name="a runtime folder without any VM gives 7", resources=APP,
             files=jre_layout(D("D:/App/jre"), vms=()), exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)]),

    # The policy file and VMARGS.
    Scenario(name="policy file: security manager and policy are options 7 and 8, before VMARGS",
             version="1.0.0.0", files={**jre_layout(D("D:/App/jre")), D("D:/App/App.policy"): b"grant {};"},
             resources={**APP, "VMARGS": "-Xmx256m -Dsun.java2d.noddraw=true"}, env={"PATH": START_PATH},
             events=[vm_options(base_options(r"D:\App", "App.exe") + [
                 r"-Djava.class.path=D:\App", r"-Djava.ext.dirs=D:\App\jre\lib\ext", r"-Djava.library.path=D:\App;" + START_PATH,
                 "-Djava.security.manager", r"-Djava.security.policy=D:\App\App.policy",
                 "-Xmx256m", "-Dsun.java2d.noddraw=true"])]),
    Scenario(name="policy file of a name with two dots", exe=D("D:/App/My.Tool.exe"),
             files={**jre_layout(D("D:/App/jre")), D("D:/App/My.Tool.policy"): b"grant {};"}, resources=APP,
             events=[has_event("JNI_CreateJavaVM", options=lambda o: o[7:9] == [
                 "-Djava.security.manager", r"-Djava.security.policy=D:\App\My.Tool.policy"])]),
    Scenario(name="VMARGS: spaces inside an option stay", files=jre_layout(D("D:/App/jre")),
             resources={**APP, "VMARGS": "-Dtitle=My App -Xmx1g"},
             events=[has_event("JNI_CreateJavaVM", nOptions=11, options=lambda o: o[7:-2] == ["-Dtitle=My App", "-Xmx1g"])]),
    Scenario(name="VMARGS: 58 options fill the 64", files=jre_layout(D("D:/App/jre")),
             resources={**APP, "VMARGS": many_options(58)},
             events=[has_event("JNI_CreateJavaVM", nOptions=67,
                               options=lambda o: o[7:-2] == ["-Dp%d=x" % i for i in range(58)])]),
    Scenario(name="VMARGS: more than 64 options are refused, not cut", files=jre_layout(D("D:/App/jre")),
             resources={**APP, "VMARGS": many_options(59)}, exit=6,
             boxes=[("App.exe", message("ERROR_VM_INVALID") + "\r\n\r\n" + message("EXPLAIN_TOO_MANY_VM_OPTIONS"))],
             events=[no_double()]),
    Scenario(name="VMARGS: with the policy pair 56 options fill the 64",
             files={**jre_layout(D("D:/App/jre")), D("D:/App/App.policy"): b""},
             resources={**APP, "VMARGS": many_options(56)}, events=[has_event("JNI_CreateJavaVM", nOptions=67)]),

    # Safe loading: a planted jvm.dll is never taken while a runtime is found.
    Scenario(name="planted jvm.dll next to the executable and in the current directory are not loaded",
             resources=APP, cwd=D("E:/Work"),
             files={**jre_layout(D("D:/App/jre")), D("D:/App/jvm.dll"): DOUBLE_JVM, D("E:/Work/jvm.dll"): DOUBLE_JVM},
             events=[loaded(r"D:\App\jre\bin\client\jvm.dll")]),
    Scenario(name="planted jvm.dll in the current directory is not loaded when no runtime is found",
             resources=APP, cwd=D("E:/Work"), files={D("E:/Work/jvm.dll"): DOUBLE_JVM},
             env={"PATH": r".;E:\Work\..\Work\sub;" + START_PATH},
             exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)], events=[not_loaded()]),
    Scenario(name="with no runtime found, the executable's own folder is still searched first",
             resources=APP, cwd=D("E:/Work"),
             files={D("D:/App/jvm.dll"): DOUBLE_JVM, D("E:/Work/jvm.dll"): DOUBLE_JVM, **jre_layout(D("E:/Other/jre"))},
             env={"PATH": r"E:\Other\jre\bin\client;" + START_PATH}, events=[loaded(r"D:\App\jvm.dll")]),
    Scenario(name="with no runtime found, jvm.dll is still looked for on PATH", resources=APP,
             files=jre_layout(D("E:/Other/jre")), env={"PATH": r"E:\Other\jre\bin\client;" + START_PATH},
             events=[loaded(r"E:\Other\jre\bin\client\jvm.dll", PATH=r"E:\Other\jre\bin\client;" + START_PATH)]),

    # The current directory supplies nothing: a class file and a DLL planted where the program
    # was started from (a document's folder) are on neither list and the packed main class is
    # the one that runs, defined by the pack's loader; the executable's own folder
    # stands where the current directory did, a drive root with its backslash ("D:" alone would
    # be the current directory of drive D), and no list ends in an empty entry.
] + [
    Scenario(name="planted class and DLL in the current directory are on no list%s: %s" % (suffix, name),
             resources=APP, version="1.0.0.0", arch=arch, cwd=cwd, exe=exe, env={"PATH": path, "JAVA_HOME": None},
             files={**jre_layout(folder.rstrip("\\") + "\\jre"), cwd + "\\app\\Main.class": PLANTED_CLASS,
                    cwd + "\\native.dll": DOUBLE_JVM},
             events=[vm_options(base_options(folder.rstrip("\\"), exe.rsplit("\\", 1)[1]) + [
                         "-Djava.class.path=" + folder, "-Djava.ext.dirs=" + folder.rstrip("\\") + r"\jre\lib\ext",
                         "-Djava.library.path=" + library]),
                     has_event("main", count=1, contextLoaderIsDefiningLoader=True, **{"class": "app/Main"})])
    for arch, suffix in (("x86", ""), ("x64", " (x64)"))
    for name, exe, cwd, path, folder, library in (
        ("a document's folder", r"D:\App\App.exe", D("E:/Work"), START_PATH, r"D:\App", r"D:\App;" + START_PATH),
        ("PATH unset", r"D:\App\App.exe", D("E:/Work"), None, r"D:\App", r"D:\App"),
        # ".", the empty entry, "bin" and "E:bin" all name folders under the current directory.
        ("relative PATH entries", r"D:\App\App.exe", D("E:/Work"), r".;;bin;E:bin;E:\Tools;", r"D:\App",
         r"D:\App;E:\Tools"),
        ("the executable at a drive root", r"D:\Tool.exe", D("D:/Docs"), START_PATH, "D:\\",
         "D:\\;" + START_PATH))
] + [
    # Bounds.
    worked("PATH longer than 2048 bytes: whole entries in the library path, all of it in PATH",
           env={"PATH": LONG_PATH, "JAVA_HOME": None},
           events=[vm_options(WORKED_OPTIONS[:5] + [
               cut_list(r"-Djava.library.path=D:\Apps\Tool;D:\Apps\Tool\lib;", r"D:\Apps\Tool\lib;" + LONG_PATH)]),
               loaded(TOOL + r"\jre\bin\client\jvm.dll",
                      PATH=r"D:\Apps\Tool\jre\bin\client;D:\Apps\Tool\jre\bin;D:\Apps\Tool\lib;" + LONG_PATH)]),
    Scenario(name="no runtime anywhere gives 7", resources=APP, env={"JAVA_HOME": None},
             exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)], events=[not_loaded()]),
    Scenario(name="no runtime anywhere gives 7 in Japanese", resources=APP, lang="ja",
             exit=7, boxes=[("App.exe", message("ERROR_VM_LIBRARY", lang="ja"))]),

    # The 64-bit launcher in the win64 prefix.
    worked("worked example (x64)", arch="x64",
           events=[vm_options(WORKED_OPTIONS), loaded(TOOL + r"\jre\bin\client\jvm.dll", PATH=WORKED_PATH,
                                                       JAVA_HOME=TOOL + "\\jre", bits=64)]),
    registry_row("registry way (x64)", {"64:" + k: v for k, v in REGISTERED.items()}, arch="x64"),
    Scenario(name="planted jvm.dll files are not loaded (x64)", arch="x64", resources=APP,
             cwd=D("E:/Work"),
             files={**jre_layout(D("D:/App/jre")), D("D:/App/jvm.dll"): DOUBLE_JVM, D("E:/Work/jvm.dll"): DOUBLE_JVM},
             events=[loaded(r"D:\App\jre\bin\client\jvm.dll")]),
    worked("PATH longer than 2048 bytes (x64)", arch="x64", env={"PATH": LONG_PATH, "JAVA_HOME": None},
           events=[vm_options(WORKED_OPTIONS[:5] + [
               cut_list(r"-Djava.library.path=D:\Apps\Tool;D:\Apps\Tool\lib;", r"D:\Apps\Tool\lib;" + LONG_PATH)])]),
]
