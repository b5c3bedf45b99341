"""Whole applications wrapped by quorvel and run on the real JDK through the JNI bridge, each
compared with a plain `java` run of the same application with the same arguments: the standard
output, the standard error where the application's own words are stable, the exit code, and the
files it writes.

The applications: the three-JAR application of tests/apps (built here from its sources), and
third-party ones from Debian packages (scripts/install-deps.sh installs them), each chosen for a
part of the class loading contract that real code relies on:

| application            | what it exercises (x64: also with the 64-bit launcher)              |
|------------------------|---------------------------------------------------------------------|
| three-JAR app, x64     | ServiceLoader over two JARs, multi-release class and resource,      |
|                        | Class-Path chain, duplicate class and resource, URLs from text,     |
|                        | package attributes, code source, its own URL handler factory,       |
|                        | classes loaded from eight threads at once                           |
| Rhino shell            | ScriptEngineManager finding the engine the application carries,     |
|                        | also from the two archives of earlier builders                      |
| ecj (Eclipse compiler) | resource bundles of a large JAR, the JDK's own classes, exit code   |
| JUnit console, x64     | test engines found through ServiceLoader in another JAR; manifest   |
|                        | Class-Path with absolute entries; multi-release JAR; exit code 1    |
| H2 shell + HSQLDB      | a JDBC driver of a second JAR through DriverManager                 |
| PDFBox tools           | three JARs (fontbox through Class-Path), font metrics as resources  |
| Batik rasterizer       | Class-Path of many JARs, resource URLs rebuilt from text (CSS)      |
| PlantUML               | a large JAR whose Class-Path names JARs that may be missing; text   |
|                        | and headless AWT drawing with fonts                                 |
| Spring, Reflections,   | libraries that list the class path, over applications of our own   |
| Guava ClassPath,       | in two JARs (tests/apps/scanners): each wrapped with                |
| Jython, Checkstyle     | --class-path-files and run twice (the first start writes the JARs   |
|                        | to the user's cache, the later one checks them), both against plain |
|                        | java; Reflections also from the payload (URLs that name their JAR); |
|                        | for the others the payload build must say that they need the option |

Each row
starts its own bridge server; the application's output is the row folder's vm.out and vm.err.
Arguments are Linux paths: the VM runs on Linux and reads them as they are, and the plain run
gets the same ones; so is the cache of --class-path-files, which the VM behind the bridge finds
through LOCALAPPDATA in its own environment, a folder of the row. Rows run on JDK 17, and on
JDK 25 when the build found one (the end of the test run says when it did not)."""
import hashlib
import os
import re
import shutil
import subprocess
import sys

from bridge_server import BridgeServer
from harness import Build, Copy, D, HarnessError, Scenario, real_jdks

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))

BUILD = Build()
QUORVEL = os.path.join(BUILD.host_bin, "quorvel")
SERVER = os.path.join(BUILD.host_bin, "quorvel-bridge-server")
BRIDGE_DLLS = {arch: os.path.join(BUILD.win_bin[arch], "bridge", "jvm.dll") for arch in ("x86", "x64")}
WORK = os.path.join(BUILD.work, "real-apps")
JDKS = real_jdks()
JAVAC = JDKS[17] + "/bin/javac"
SHARE = "/usr/share/java/"
TOOL = D("D:/Apps/Tool/Tool.exe")
RUN_SECONDS = 60


# QUORVEL_REAL_APPS_PAYLOAD=archives builds every row with the two archives of earlier builders
# instead of the indexed payload, to see how they fare with today's loader.
PAYLOAD = os.environ.get("QUORVEL_REAL_APPS_PAYLOAD", "payload")


# ------------------------------------------------------------------------------------------------
# Inputs the applications work on, made once per run of this file.

INPUTS = os.path.join(WORK, "inputs")
HELLO_JAVA = """import java.util.*;

public class Hello {
    public static void main(String[] args) {
        List raw = new ArrayList();
        raw.add("x");
        System.out.println("hello " + raw);
    }
}
"""
BAD_JAVA = "class Bad {\n    int x = \"text\";\n}\n"
SAMPLE_TEST = """import org.junit.jupiter.api.Test;
import static org.junit.jupiter.api.Assertions.assertEquals;

class SampleTest {
    @Test void adds() { assertEquals(4, 2 + 2); }
    @Test void fails() { assertEquals("a", "b", "strings differ"); }
}
"""
PICTURE_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48" viewBox="0 0 64 48">
  <rect x="4" y="4" width="56" height="40" fill="#3366cc" stroke="#000" stroke-width="2"/>
  <circle cx="32" cy="24" r="12" fill="#ffcc00"/>
  <text x="8" y="44" font-size="8">quorvel</text>
</svg>
"""
SEQUENCE_PUML = "@startuml\nAlice -> Bob: hello\nBob --> Alice: ok\n@enduml\n"
CHECKSTYLE_CONFIG = """<?xml version="1.0"?>
<!DOCTYPE module PUBLIC "-//Checkstyle//DTD Checkstyle Configuration 1.3//EN"
    "https://checkstyle.org/dtds/configuration_1_3.dtd">
<module name="Checker">
  <module name="TreeWalker">
    <module name="NoSystemExit"/>
  </module>
</module>
"""
EXITS_JAVA = "public class Exits {\n    public static void main(String[] args) {\n        System.exit(3);\n    }\n}\n"
TEXT = "Quorvel PDF line one\nSecond line, with more words in it\n"
SCRIPT = ("var m = new javax.script.ScriptEngineManager();"
          "var names = [];"
          "for (var it = m.getEngineFactories().iterator(); it.hasNext();) names.push(it.next().getEngineName());"
          "print('factories ' + names.join(','));"
          "var e = m.getEngineByName('rhino');"
          "print(e == null ? 'no engine' : 'engine ' + e.getFactory().getLanguageName() + ' ' + e.eval('6*7'));")


def make_inputs():
    """Writes the input files and compiles the sample test and the three-JAR application."""
    shutil.rmtree(INPUTS, ignore_errors=True)
    os.makedirs(INPUTS)
    for name, text in (("src/Hello.java", HELLO_JAVA), ("bad/Bad.java", BAD_JAVA),
                       ("tests-src/SampleTest.java", SAMPLE_TEST), ("picture.svg", PICTURE_SVG),
                       ("sequence.puml", SEQUENCE_PUML), ("text.txt", TEXT),
                       ("checkstyle/config.xml", CHECKSTYLE_CONFIG), ("checkstyle/Exits.java", EXITS_JAVA)):
        path = os.path.join(INPUTS, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    missing = [jar for app in APPS.values() for jar in app["jars"] if jar.startswith("/usr/") and not os.path.isfile(jar)]
    if missing:
        raise HarnessError("missing application JARs %s (scripts/install-deps.sh installs their packages)"
                           % missing[:3])
    compiled = subprocess.run([JAVAC, "-nowarn", "-d", os.path.join(INPUTS, "tests"), "-cp",
                               SHARE + "junit-jupiter-api.jar:" + SHARE + "apiguardian-api.jar",
                               os.path.join(INPUTS, "tests-src", "SampleTest.java")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if compiled.returncode != 0:
        raise HarnessError("the sample test does not compile: %s" % compiled.stdout.decode(errors="replace"))
    made = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "apps", "make_threejar.py"),
                           os.path.join(INPUTS, "threejar"), JAVAC], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        raise HarnessError("the three-JAR application does not build: %s" % made.stdout.decode(errors="replace"))
    made = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "apps", "make_scanners.py"), SCANNERS, JAVAC],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if made.returncode != 0:
        raise HarnessError("the class path scanning applications do not build: %s"
                           % made.stdout.decode(errors="replace"))


# ------------------------------------------------------------------------------------------------
# The applications. jars: the class path as quorvel build and java -cp get it (each JAR's manifest
# Class-Path followed by both); main: the main class when the first JAR's manifest names none;
# vm: VM options for both runs; payload: the payload kind it is always built with; cases: (name,
# arguments[, files the plain run must write]); an argument "{out}" is the run's own output folder, "{in}" the input folder.
# stderr: whether the standard error is compared; volatile: (pattern, replacement) over both
# outputs, for timings; plain: lines that the plain run must print (so that a broken fixture
# cannot pass by failing alike in both runs); outputs: files both runs write, compared by digest,
# or (file, "ExtractText") compared by the text that plain java's PDFBox reads from them; x64:
# rows with the 64-bit launcher and bridge as well.

# modes: "payload" (the default) and "files" (--class-path-files); warns: for an application that
# runs only from files, the JAR that its payload build must name in its warning, in place of a
# payload row.

PDFBOX = [SHARE + "pdfbox2-tools.jar", SHARE + "pdfbox2.jar", SHARE + "commons-logging.jar"]
SCANNERS = os.path.join(INPUTS, "scanners")


def scanner(app, *libraries):
    """An application of tests/apps/scanners (its two JARs) on the library JARs of /usr/share/java."""
    return [os.path.join(SCANNERS, app, "app.jar"), os.path.join(SCANNERS, app, "parts.jar")] + \
        [SHARE + name + ".jar" for name in libraries]


SPRING_COMPONENTS = ("components [engine=engine in app.jar, radio=radio in parts.jar, "
                     "wheel=wheel in parts.jar with engine in app.jar]")
APPS = {
    "three-JAR application": dict(
        jars=[os.path.join(INPUTS, "threejar", "main.jar")], stderr=True, x64=True,
        plain=["services [plugin.Beta, api.Alpha]", "multi-release class 11", "multi-release resource 11",
               "duplicate class from main.jar", "duplicate resources [dup in main.jar, dup in plugins.jar]",
               "url from its text base text", "relative url back base text",
               "missing resource java.io.FileNotFoundException", "class file as resource CAFEBABE",
               "directory entry true",
               "package app title=three-jar app version=1.2.3 vendor=quorvel tests spec=1.2 sealed=false",
               "package api title=greeter api version=4.5.6 vendor=api makers spec=null sealed=true",
               "code source of app.Main file", "own stream handler factory set",
               "own protocol after all own after", "parallel loading true"],
        cases=[("prints what it sees of its class path", [])]),
    "Rhino shell": dict(
        jars=[SHARE + "js.jar"], stderr=True, plain=["engine javascript 42"],
        cases=[("finds its script engine through ScriptEngineManager", ["-e", SCRIPT])]),
    # The same shell in the two archives of earlier builders: their executables keep working.
    "Rhino shell in two archives": dict(
        jars=[SHARE + "js.jar"], stderr=True, plain=["engine javascript 42"], payload="archives",
        cases=[("finds its script engine through ScriptEngineManager", ["-e", SCRIPT])]),
    # Given no -classpath, ecj compiles against java.class.path, which holds the executable's
    # folder D:\Apps\Tool: one folder on Windows, but the Linux VM behind the bridge splits it at
    # the colon into two entries that do not exist there, and ecj names each.
    "ecj": dict(
        jars=[SHARE + "eclipse-jdt-core.jar"], stderr=True,
        volatile=[(r"incorrect classpath: (D|\\Apps\\Tool)\n", "")],
        cases=[("compiles with warnings", ["-d", "{out}", "-17", "-proc:none", "{in}/src/Hello.java"],
                ["Hello.class"]),
               ("refuses a type error", ["-d", "{out}", "-17", "-proc:none", "{in}/bad/Bad.java"])],
        outputs=["Hello.class"]),
    "JUnit console launcher": dict(
        jars=[SHARE + "junit-platform-console.jar", SHARE + "junit-jupiter-engine.jar"], stderr=True, x64=True,
        plain=["[         1 tests successful      ]", "[         1 tests failed          ]"],
        volatile=[(r"Test run finished after \d+ ms", "Test run finished after N ms")],
        cases=[("finds its engine and runs a failing test", [
            "--disable-banner", "--disable-ansi-colors", "--details=tree", "--details-theme=ascii",
            "--class-path", "{in}/tests", "--select-class", "SampleTest"])]),
    "H2 shell": dict(
        jars=[SHARE + "h2.jar", SHARE + "hsqldb.jar"], main="org.h2.tools.Shell", stderr=True,
        volatile=[(r", \d+ ms\)", ", N ms)")],
        cases=[("queries HSQLDB through DriverManager", [
            "-url", "jdbc:hsqldb:mem:quorvel", "-user", "SA", "-password", "",
            "-sql", "create table t(id int, name varchar(9)); insert into t values (1, 'one'), (2, 'two'); "
                    "select * from t order by id; call database_version()"]),
               ("queries its own database", [
            "-url", "jdbc:h2:mem:quorvel", "-user", "sa", "-password", "",
            "-sql", "create table t(id int primary key); insert into t values (7); select * from t; "
                    "select * from missing"])]),
    "PDFBox tools": dict(
        jars=PDFBOX, main="org.apache.pdfbox.tools.PDFBox", stderr=False,
        vm=["-Dpdfbox.fontcache={work}"],
        cases=[("writes a PDF from text", ["TextToPDF", "{out}/text.pdf", "{in}/text.txt"],
                ["text.pdf"]),
               ("extracts the text of a PDF", ["ExtractText", "-console", "{in}/text.pdf"])],
        outputs=[("text.pdf", "ExtractText")]),
    "Batik rasterizer": dict(
        jars=[SHARE + "batik-svgrasterizer.jar"], stderr=True, vm=["-Djava.awt.headless=true"],
        cases=[("renders an SVG picture", ["-scriptSecurityOff", "-d", "{out}", "{in}/picture.svg"],
                ["picture.png"])],
        outputs=["picture.png"]),
    "PlantUML": dict(
        jars=["/usr/share/plantuml/plantuml.jar"], stderr=True, vm=["-Djava.awt.headless=true"],
        cases=[("draws a sequence diagram as text", ["-ttxt", "-o", "{out}", "{in}/sequence.puml"],
                ["sequence.atxt"]),
               ("draws a sequence diagram as a PNG picture", ["-tpng", "-o", "{out}", "{in}/sequence.puml"],
                ["sequence.png"])],
        outputs=["sequence.atxt", "sequence.png"]),
    "Spring": dict(
        jars=scanner("spring", "spring3-context", "spring3-core", "spring3-beans", "spring3-aop",
                     "spring3-expression", "commons-logging"),
        stderr=False, modes=("files",), warns="spring3-core.jar",
        plain=[SPRING_COMPONENTS, "templates [first.txt:first template, app.jar, second.txt:second template, parts.jar]",
               "class files [Engine.class, Radio.class, Wheel.class]"],
        cases=[("scans components and classpath*: patterns of both JARs", [])]),
    "Reflections": dict(
        jars=scanner("reflections", "reflections", "javassist"), stderr=False, modes=("payload", "files"),
        plain=["subtypes [scan.refl.parts.Circle, scan.refl.parts.Cube, scan.refl.parts.Square]",
               "marked [scan.refl.parts.Circle, scan.refl.parts.Cube]",
               "resources [scan/refl/app.properties, scan/refl/parts/parts.properties]"],
        cases=[("finds subtypes, annotated classes and resources of both JARs", [])]),
    "Guava ClassPath": dict(
        jars=scanner("guava", "guava"), stderr=True, modes=("files",), warns="guava.jar",
        plain=["from its loader [Alpha:alpha in app.jar, Beta:beta in parts.jar]",
               "from the context loader [Alpha:alpha in app.jar, Beta:beta in parts.jar]",
               "resources [scan/guava/parts/app.txt=text of app.jar, scan/guava/parts/parts.txt=text of parts.jar]"],
        cases=[("lists and loads the classes of a package in both JARs", [])]),
    "Jython": dict(
        jars=scanner("jython", "jython"), stderr=False, modes=("files",), warns="jython.jar",
        plain=["site site", "helper from app.jar", "greeting from parts.jar"],
        cases=[("imports site, a Java class and a module of the second JAR", [])]),
    "Checkstyle": dict(
        jars=[SHARE + "checkstyle.jar", SHARE + "picocli.jar", SHARE + "antlr4-runtime.jar",
              SHARE + "commons-logging.jar", SHARE + "commons-collections3.jar",
              os.path.join(SCANNERS, "checkstyle", "checks.jar")],
        main="com.puppycrawl.tools.checkstyle.Main", stderr=True, modes=("files",), warns="checkstyle.jar",
        plain=["[ERROR] %s/checkstyle/Exits.java:3:20: do not call System.exit [NoSystemExit]" % INPUTS],
        cases=[("finds a check of its own by its short name", [
            "-c", "{in}/checkstyle/config.xml", "{in}/checkstyle/Exits.java"])]),
}


def expand(items, out, work):
    return [item.replace("{out}", out).replace("{in}", INPUTS).replace("{work}", work) for item in items]


def main_class(app):
    """The main class: given, or the first JAR's manifest Main-Class."""
    if app.get("main"):
        return app["main"]
    import zipfile
    with zipfile.ZipFile(app["jars"][0]) as jar:
        for line in jar.read("META-INF/MANIFEST.MF").decode("utf-8").splitlines():
            if line.startswith("Main-Class:"):
                return line.split(":", 1)[1].strip()
    raise HarnessError("%s names no main class" % app["jars"][0])


def app_work(name):
    return os.path.join(WORK, re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-").lower())


BUILD_OUTPUT = {}


def wrap(name, arch, mode="payload"):
    """The application wrapped by quorvel (its JARs as the class path, its VM options) for the
    launcher of the architecture into its work folder, with --class-path-files in mode "files":
    (the executable's path, None), or (None, quorvel's words) when the build fails. What the build
    said is kept in BUILD_OUTPUT."""
    app = APPS[name]
    os.makedirs(app_work(name), exist_ok=True)
    exe = os.path.join(app_work(name), "Tool-%s-%s.exe" % (arch, mode))
    command = [QUORVEL, "build", *app["jars"], "-o", exe, "--flags", "NOLOG", "--arch", arch]
    if mode == "files":
        command.append("--class-path-files")
    if app.get("main"):
        command += ["--main-class", app["main"]]
    command += ["--payload", app.get("payload", PAYLOAD)]
    if app.get("vm"):
        command += ["--vm-args", " ".join(expand(app["vm"], "", app_work(name)))]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    BUILD_OUTPUT[name, arch, mode] = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        return None, "quorvel build failed (%d): %s" % (done.returncode, done.stdout.decode(errors="replace"))
    return exe, None


def normalized(app, text, out):
    text = text.replace(out, "{out}")
    for pattern, replacement in app.get("volatile", ()):
        text = re.sub(pattern, replacement, text)
    return text


def digest(path):
    if not os.path.isfile(path):
        return "absent"
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def plain_run(feature, app, args, out, work):
    """The application under the plain java command of the JDK: (stdout, stderr, exit code)."""
    command = [JDKS[feature] + "/bin/java", *expand(app.get("vm", ()), out, work), "-cp",
               ":".join(app["jars"]), main_class(app), *args]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=RUN_SECONDS)
    return done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"), done.returncode


def extract_text(feature, pdf):
    """The text of a PDF as PDFBox's ExtractText prints it under plain java."""
    out, _, code = plain_run(feature, APPS["PDFBox tools"], ["ExtractText", "-console", pdf], "", app_work("pdf"))
    return "%s(exit %d)" % (out, code)


def compare(feature, name, case_args, writes, failure, mode="payload"):
    """A row script: the plain run, then the wrapped run against a fresh server; both must give
    the same output (after the app's normalisation) and exit code, and write the same files. In
    mode "files" the wrapped run is made twice over one cache folder (the row's "local", the VM's
    LOCALAPPDATA): the first start writes the JARs there, the later one finds and checks them."""
    app = APPS[name]
    starts = ("first start", "later start") if mode == "files" else ("",)

    def script(ctx):
        ctx.expect(failure is None, failure)
        if failure:
            return
        work = app_work(name)
        os.makedirs(work, exist_ok=True)
        plain_out = os.path.join(ctx.dir, "plain")
        wrapped_out = os.path.join(ctx.dir, "wrapped")
        for folder in (plain_out, wrapped_out):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        out, err, code = plain_run(feature, app, expand(case_args, plain_out, work), plain_out, work)
        lines = out.splitlines()
        wrong = [line for line in app.get("plain", ()) if line not in lines]
        ctx.expect(not wrong, "plain java did not print %r (the fixture is wrong):\n%s%s" % (wrong, out, err))
        local = os.path.join(ctx.dir, "local")
        for start in starts:
            shutil.rmtree(wrapped_out, ignore_errors=True)
            os.makedirs(wrapped_out)
            server = BridgeServer(SERVER, JDKS[feature] + "/lib/server/libjvm.so", ctx.dir,
                                  env={"LOCALAPPDATA": local} if mode == "files" else None)
            try:
                result = ctx.run(args=expand(case_args, wrapped_out, work),
                                 env={"QUORVEL_BRIDGE_SERVER": server.address})
                ctx.expect(not result.timed_out, "timed out")
                ctx.expect(server.wait(20) is not None, "the bridge server outlived the Windows process")
                got_out, got_err = server.output(), server.errors()
            finally:
                server.stop()
            said = (start + ": ") if start else ""
            # A Linux exit status is the low byte of the code that the Windows process gives.
            ctx.expect(result.exit_code & 0xFF == code,
                       "%sexit code %s, plain java gave %d" % (said, result.exit_code, code))
            ctx.expect(not result.boxes, "%sboxes %r" % (said, [(b.caption, b.text) for b in result.boxes]))
            streams = [("standard output", out, got_out)] + \
                ([("standard error", err, got_err)] if app["stderr"] else [])
            for what, expected, got in streams:
                expected, got = normalized(app, expected, plain_out), normalized(app, got, wrapped_out)
                tail = "" if app["stderr"] else "--- wrapped standard error ---\n%s" % got_err
                ctx.expect(expected == got, "%s%s differs from plain java's:\n--- plain java ---\n%s--- wrapped ---\n%s%s"
                           % (said, what, expected, got, tail))
            if mode == "files":
                cached = os.path.join(local, "Quorvel", "ClassPath", "Tool")
                folders = os.listdir(cached) if os.path.isdir(cached) else []
                ctx.expect(len(folders) == 1 and os.path.isfile(os.path.join(cached, folders[0], os.path.basename(
                    app["jars"][0]))), "%sthe cache %s does not hold the main JAR: %r" % (said, cached, folders))
        for file_name in writes:
            ctx.expect(os.path.isfile(os.path.join(plain_out, file_name)),
                       "plain java did not write %s (the fixture is wrong)" % file_name)
        for output in app.get("outputs", ()):
            file_name = output[0] if isinstance(output, tuple) else output
            plain_file, wrapped_file = os.path.join(plain_out, file_name), os.path.join(wrapped_out, file_name)
            if isinstance(output, tuple):
                same = extract_text(feature, plain_file) == extract_text(feature, wrapped_file)
            else:
                same = digest(plain_file) == digest(wrapped_file)
            if os.path.isfile(plain_file) or os.path.isfile(wrapped_file):
                ctx.expect(same, "%s differs from what plain java wrote" % file_name)
    return script


# What every row shares: the executable's place, no JAVA_HOME, time for a real VM.
BASE = dict(exe=TOOL, env={"JAVA_HOME": None}, timeout_ms=RUN_SECONDS * 1000)


def private_jre(feature, arch):
    """A modular runtime next to the executable whose jvm.dll is the bridge of the architecture."""
    release = 'IMPLEMENTOR="Test"\nJAVA_VERSION="%s"\n' % {17: "17.0.21", 25: "25.0.3"}[feature]
    return dict(arch=arch, files={D("D:/Apps/Tool/jre/bin/server/jvm.dll"): Copy(BRIDGE_DLLS[arch]),
                                  D("D:/Apps/Tool/jre/lib/modules"): b"\xca\xfe",
                                  D("D:/Apps/Tool/jre/release"): release.encode()})


def warned(name, jar):
    """A row script: the payload build of an application that runs only from files said which JAR
    lists the class path and which option it needs."""
    def script(ctx):
        said = BUILD_OUTPUT.get((name, "x86", "payload"), "")
        lines = [line for line in said.splitlines() if "lists the class path" in line and jar in line]
        ctx.expect(lines and "--class-path-files" in lines[0],
                   "the build does not say that %s lists the class path:\n%s" % (jar, said))
    return script


def rows():
    """One row per JDK, application, case, mode and launcher architecture (x64 where the app asks
    for it). An application that runs only from files has a row for its payload build's warning
    instead, once."""
    table = []
    built = {}
    for piece in [QUORVEL, SERVER] + list(BRIDGE_DLLS.values()):
        if not os.path.isfile(piece):
            raise HarnessError("missing build piece: %s" % piece)
    for name, app in APPS.items():
        if app.get("warns"):
            built[name, "x86", "payload"] = wrap(name, "x86")
            table.append(Scenario("%s: the payload build says it needs --class-path-files" % name, BASE,
                                  private_jre(17, "x86"), program=BRIDGE_DLLS["x86"],
                                  script=warned(name, app["warns"])))
    for feature in sorted(JDKS):
        for name, app in APPS.items():
            for arch in ["x86"] + (["x64"] if app.get("x64") else []):
                for mode in app.get("modes", ("payload",)):
                    for case, args, *writes in app["cases"]:
                        if writes and not isinstance(writes[0], (list, tuple)):
                            raise HarnessError("%s, %s: a case is (name, arguments[, files written])" % (name, case))
                        if (name, arch, mode) not in built:
                            built[name, arch, mode] = wrap(name, arch, mode)
                        exe, failure = built[name, arch, mode]
                        table.append(Scenario(
                            "jdk%d %s%s %s%s" % (feature, "x64 " if arch == "x64" else "", name, case,
                                                 " (class path files)" if mode == "files" else ""),
                            BASE, private_jre(feature, arch), program=exe or BRIDGE_DLLS["x86"],
                            script=compare(feature, name, args, writes[0] if writes else (), failure, mode)))
    return table


make_inputs()
# The PDF that ExtractText reads, written by plain java once.
if plain_run(17, APPS["PDFBox tools"], ["TextToPDF", os.path.join(INPUTS, "text.pdf"),
                                         os.path.join(INPUTS, "text.txt")], "", app_work("PDFBox tools"))[2] != 0:
    raise HarnessError("plain java's PDFBox could not write %s" % os.path.join(INPUTS, "text.pdf"))
ROWS = rows()
