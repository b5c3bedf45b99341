"""Runtimes of Java 8 to 25 as they lie on disk, each found and started with options it accepts (the
double's modern profile refuses a non-empty -Djava.ext.dirs= with -6), the keys that installers of
Java 9 and later write, the server VM of runtimes without a client VM, and the 64-bit launcher in
the win64 prefix, which reads the 64-bit registry view."""
from harness import FOLDER, Scenario, D, has_event
from scenarios.runtime_layouts import (APP, CLASSIC_KEY, JDK_KEY, JRE_KEY, NO_LIBRARY_BOX, RUNTIME_VERSIONS,
                                       base_options, jdk8, jre8, loaded, modular, not_loaded, registered,
                                       vm_options)

START_PATH = r"E:\Tools"
LIB_JARS = {D("D:/App/lib/b.jar"): b"PK", D("D:/App/lib/A.jar"): b"PK", D("D:/App/lib/notes.txt"): b"",
            D("D:/App/lib/c.jar.old"): b"", D("D:/App/lib/dir.jar/"): FOLDER}


def started(feature, vm_path, java_home, ext, class_path=r"D:\App", path_front=None, library=""):
    """Checks of a start on the runtime: loaded from vm_path, seeing JAVA_HOME, created with these
    list options, the application's main called."""
    vm_dir = vm_path.rsplit("\\", 1)[0]
    bin_dir = vm_dir.rsplit("\\", 1)[0]
    front = path_front if path_front is not None else vm_dir + ";" + bin_dir + ";"
    return [loaded(vm_path, JAVA_HOME=java_home, PATH=front + START_PATH),
            vm_options(base_options(r"D:\App", "App.exe", "1.2.3.4") + [
                "-Djava.class.path=" + class_path, "-Djava.ext.dirs=" + ext,
                r"-Djava.library.path=D:\App;" + library + START_PATH]),
            has_event("JNI_CreateJavaVM", result=0), has_event("main", count=1)]


MODERN = dict(resources=APP, version="1.2.3.4", env={"PATH": START_PATH, "JAVA_HOME": None})


def row(name, feature, files, **keys):
    """A row of App.exe with the runtime files given, whose double reports the feature version."""
    return Scenario(name, MODERN, {"double": {"java.runtime.version": RUNTIME_VERSIONS[feature]}},
                    files=files, **keys)


def jdk_by_java_home(feature, arch="x86"):
    home = D("E:/jdk-%d" % feature)
    return row("JDK %d through JAVA_HOME (%s)" % (feature, arch), feature, modular(home, feature),
               env={"JAVA_HOME": home}, arch=arch,
               events=started(feature, home + r"\bin\server\jvm.dll", home, ""))


def jdk_by_registry(feature, key, arch="x86"):
    home = D("E:/Program Files/Java/jdk-%d" % feature)
    name = key.rsplit("\\", 1)[1]
    return row("JDK %d registered under %s (%s)" % (feature, name, arch), feature, modular(home, feature),
               registry=registered(key, str(feature), home, vm="server"), arch=arch,
               events=started(feature, home + r"\bin\server\jvm.dll", home, ""))


def jlink_image(arch="x86"):
    return row("jlink image named jre next to the executable (%s)" % arch, 21, modular(D("D:/App/jre"), 21),
               arch=arch, events=started(21, r"D:\App\jre\bin\server\jvm.dll", r"D:\App\jre", ""))


ROWS = [
    # Java 8 layouts: found as specified, the extension folders kept.
    row("JDK 8 through JAVA_HOME", 8, jdk8(D("E:/jdk8")), env={"JAVA_HOME": D("E:/jdk8")},
        events=started(8, r"E:\jdk8\jre\bin\client\jvm.dll", r"E:\jdk8", r"E:\jdk8\jre\lib\ext")),
    row("JDK 8 through JAVA_HOME with SERVER", 8, jdk8(D("E:/jdk8")), env={"JAVA_HOME": D("E:/jdk8")},
        resources={**APP, "EXTFLAGS": "NOLOG SERVER"},
        events=started(8, r"E:\jdk8\jre\bin\server\jvm.dll", r"E:\jdk8", r"E:\jdk8\jre\lib\ext")),
    row("JRE 8 next to the executable", 8, jre8(D("D:/App/jre")),
        events=started(8, r"D:\App\jre\bin\client\jvm.dll", r"D:\App\jre", r"D:\App\jre\lib\ext")),
    row("JRE 8 registered", 8, jre8(D("E:/Java/jre8")), registry=registered(CLASSIC_KEY, "1.8", D("E:/Java/jre8")),
        events=started(8, r"E:\Java\jre8\bin\client\jvm.dll", r"E:\Java\jre8", r"E:\Java\jre8\lib\ext")),
    row("JRE 8 with lib JARs keeps lib in the extension folders", 8, {**jre8(D("D:/App/jre")), **LIB_JARS},
        events=started(8, r"D:\App\jre\bin\client\jvm.dll", r"D:\App\jre", r"D:\App\lib;D:\App\jre\lib\ext",
                       class_path=r"D:\App;D:\App\lib", path_front=r"D:\App\jre\bin\client;D:\App\jre\bin;D:\App\lib;",
                       library=r"D:\App\lib;D:\App\lib;")),
    row("JRE 8 with the server VM only takes it", 8, jre8(D("D:/App/jre"), vms=("server",)),
        events=started(8, r"D:\App\jre\bin\server\jvm.dll", r"D:\App\jre", r"D:\App\jre\lib\ext")),

    # Java 9 and later.
    jdk_by_java_home(11), jdk_by_java_home(17), jdk_by_java_home(25),
    row("JDK 17 through JAVA_HOME with a trailing backslash", 17, modular(D("E:/jdk-17"), 17),
        env={"JAVA_HOME": "E:\\jdk-17\\"}, events=started(17, r"E:\jdk-17\bin\server\jvm.dll", "E:\\jdk-17\\", "")),
    jdk_by_registry(17, JDK_KEY), jdk_by_registry(21, JDK_KEY), jdk_by_registry(11, JRE_KEY),
    jlink_image(),
    row("JDK 11 with lib JARs puts them onto the class path", 11, {**modular(D("D:/App/jre"), 11), **LIB_JARS},
        events=started(11, r"D:\App\jre\bin\server\jvm.dll", r"D:\App\jre", "",
                       class_path=r"D:\App;D:\App\lib;D:\App\lib\A.jar;D:\App\lib\b.jar",
                       path_front=r"D:\App\jre\bin\server;D:\App\jre\bin;D:\App\lib;", library=r"D:\App\lib;D:\App\lib;")),
    row("JAVA_HOME of a JDK 8 comes before the JDK key", 8, {**jdk8(D("E:/jdk8")), **modular(D("E:/jdk-17"), 17)},
        env={"JAVA_HOME": D("E:/jdk8")}, registry=registered(JDK_KEY, "17", D("E:/jdk-17"), vm="server"),
        events=[loaded(r"E:\jdk8\jre\bin\client\jvm.dll")]),
    row("the classic key comes before JAVA_HOME of a JDK 17", 8, {**jre8(D("E:/Java/jre8")), **modular(D("E:/jdk-17"), 17)},
        env={"JAVA_HOME": D("E:/jdk-17")}, registry=registered(CLASSIC_KEY, "1.8", D("E:/Java/jre8")),
        events=[loaded(r"E:\Java\jre8\bin\client\jvm.dll")]),
    row("JAVA_HOME of a JDK 17 comes before the JDK key", 17, {**modular(D("E:/jdk-17"), 17), **modular(D("E:/jdk-21"), 21)},
        env={"JAVA_HOME": D("E:/jdk-17")}, registry=registered(JDK_KEY, "21", D("E:/jdk-21"), vm="server"),
        events=[loaded(r"E:\jdk-17\bin\server\jvm.dll", JAVA_HOME=r"E:\jdk-17")]),
    row("a JAVA_HOME without any VM is passed over", 17, {D("E:/jdk/bin/"): FOLDER}, env={"JAVA_HOME": D("E:/jdk")},
        exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)], events=[not_loaded()]),
    row("a JDK key whose RuntimeLib is missing stops with 7", 17, {},
        registry={JDK_KEY: {"CurrentVersion": "17"}, JDK_KEY + "\\17": {"JavaHome": D("E:/jdk-17")}},
        exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)], events=[not_loaded()]),

    # The 64-bit launcher in the win64 prefix.
    jdk_by_java_home(17, arch="x64"), jdk_by_registry(21, JDK_KEY, arch="x64"), jlink_image(arch="x64"),
    row("JRE 8 registered in the 64-bit view (x64)", 8, jre8(D("E:/Java/jre8")), arch="x64",
        registry=registered("64:" + CLASSIC_KEY, "1.8", D("E:/Java/jre8")),
        events=started(8, r"E:\Java\jre8\bin\client\jvm.dll", r"E:\Java\jre8", r"E:\Java\jre8\lib\ext")),
    row("the 64-bit launcher does not read the 32-bit view", 17, modular(D("E:/jdk-17"), 17), arch="x64",
        registry=registered("32:" + JDK_KEY, "17", D("E:/jdk-17"), vm="server"),
        exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)], events=[not_loaded()]),
    row("the 32-bit launcher in win64 does not read the 64-bit view", 17, modular(D("E:/jdk-17"), 17),
        prefix="win64", registry=registered("64:" + JDK_KEY, "17", D("E:/jdk-17"), vm="server"),
        exit=7, boxes=[("App.exe", NO_LIBRARY_BOX)], events=[not_loaded()]),
    row("the 32-bit launcher in win64 reads the 32-bit view", 17, modular(D("E:/jdk-17"), 17),
        prefix="win64", registry=registered("32:" + JDK_KEY, "17", D("E:/jdk-17"), vm="server"),
        events=started(17, r"E:\jdk-17\bin\server\jvm.dll", r"E:\jdk-17", "")),
]
