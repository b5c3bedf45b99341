#!/usr/bin/env python3
"""Builds the applications of tests/apps/scanners, each a library that lists the class path and
an application of our own over it, in two JARs so that a scan has to cross a JAR:

    OUT/spring/app.jar, parts.jar        component scanning and a classpath*: pattern
    OUT/reflections/app.jar, parts.jar   subtypes, annotated classes and resources
    OUT/guava/app.jar, parts.jar         ClassPath.from over the application's loader
    OUT/jython/app.jar, parts.jar        a script importing site, a Java class and a Python module
    OUT/checkstyle/checks.jar            a check that the configuration names by its short name

Usage: make_scanners.py OUT [JAVAC]. Classes are compiled for release 8, which every library here
reads. Every JAR holds its directory entries. Exits non-zero with javac's words when a source
does not compile."""
import os
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scanners")
JAVAC = "/usr/lib/jvm/java-17-openjdk-amd64/bin/javac"
SHARE = "/usr/share/java/"

# The class path each library needs, as both runs get it (the JARs' own Class-Path entries left
# out where the library runs without them).
LIBRARIES = {
    "spring": [SHARE + name + ".jar" for name in
               ("spring3-context", "spring3-core", "spring3-beans", "spring3-aop", "spring3-expression",
                "commons-logging")],
    "reflections": [SHARE + "reflections.jar", SHARE + "javassist.jar"],
    "guava": [SHARE + "guava.jar"],
    "jython": [SHARE + "jython.jar"],
    "checkstyle": [SHARE + name + ".jar" for name in
                   ("checkstyle", "picocli", "commons-logging", "commons-collections3")],
}
# Each application: its JARs (file name, source folder under scanners/APP, main class or None).
APPS = {
    "spring": [("app.jar", "app", "scan.spring.Main"), ("parts.jar", "parts", None)],
    "reflections": [("app.jar", "app", "scan.refl.Main"), ("parts.jar", "parts", None)],
    "guava": [("app.jar", "app", "scan.guava.Main"), ("parts.jar", "parts", None)],
    "jython": [("app.jar", "app", "scan.jython.Main"), ("parts.jar", "parts", None)],
    "checkstyle": [("checks.jar", "checks", None)],
}


def files_under(root):
    """Every file under root, relative with "/" separators, sorted."""
    found = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return found


def write_jar(path, trees, main_class):
    """A JAR of the files of the trees ((folder, skip sources) pairs), its manifest first and each
    folder before what it holds."""
    manifest = "Manifest-Version: 1.0\r\n" + ("Main-Class: %s\r\n" % main_class if main_class else "") + "\r\n"
    items = {}
    for root, skip_sources in trees:
        for name in files_under(root):
            if not (skip_sources and name.endswith(".java")):
                items[name] = os.path.join(root, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as jar:
        jar.writestr("META-INF/", b"")
        jar.writestr("META-INF/MANIFEST.MF", manifest)
        folders = set()
        for name in sorted(items):
            parts = name.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                folder = "/".join(parts[:i]) + "/"
                if folder not in folders:
                    folders.add(folder)
                    jar.writestr(folder, b"")
            jar.write(items[name], name)


def build(out, javac):
    for app, jars in APPS.items():
        target = os.path.join(out, app)
        shutil.rmtree(target, ignore_errors=True)
        classes = os.path.join(target, "classes")
        sources = [os.path.join(HERE, app, folder, name) for _, folder, _ in jars
                   for name in files_under(os.path.join(HERE, app, folder)) if name.endswith(".java")]
        os.makedirs(classes)
        done = subprocess.run([javac, "--release", "8", "-nowarn", "-Xlint:-options", "-encoding", "UTF-8",
                               "-d", classes, "-cp", ":".join(LIBRARIES[app])] + sources,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            sys.exit("javac failed for %s:\n%s" % (app, done.stdout.decode(errors="replace")))
        for jar_name, folder, main_class in jars:
            source = os.path.join(HERE, app, folder)
            mine = os.path.join(target, folder + "-classes")
            for name in files_under(source):
                if name.endswith(".java"):
                    stem = name[:-len(".java")]
                    package_folder = os.path.dirname(stem)
                    for compiled in os.listdir(os.path.join(classes, package_folder)):
                        if compiled == os.path.basename(stem) + ".class" or \
                                compiled.startswith(os.path.basename(stem) + "$"):
                            os.makedirs(os.path.join(mine, package_folder), exist_ok=True)
                            shutil.copy(os.path.join(classes, package_folder, compiled),
                                        os.path.join(mine, package_folder, compiled))
            write_jar(os.path.join(target, jar_name), [(source, True), (mine, False)], main_class)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build(os.path.abspath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else JAVAC)
