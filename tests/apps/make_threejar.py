#!/usr/bin/env python3
"""Builds the three-JAR application of tests/apps/threejar from its sources:

    OUT/main.jar         app.Main, shared.Dup, data/..., shared/dup.txt; Class-Path: lib/plugins.jar
    OUT/lib/plugins.jar  plugin.Beta (a provider), shared.Dup, shared/dup.txt; Class-Path: api.jar
    OUT/lib/api.jar      api.Greeter, api.Alpha (a provider), api.Which; Multi-Release: true, with
                         variants of api.Which under META-INF/versions/9, 11 and 30, and of
                         api/mr.txt under 11

lib/plugins.jar is signed (jarsigner, a throw-away key made here): its signature files must never
break loading. Usage: make_threejar.py OUT [JAVAC] (keytool and jarsigner are taken from JAVAC's
folder). Every JAR holds its directory entries, as the jar tool writes them. Exits non-zero with
the tool's words when a source does not compile or the signing fails."""
import os
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "threejar")
JAVAC = "/usr/lib/jvm/java-17-openjdk-amd64/bin/javac"

MANIFESTS = {
    "main": ("Manifest-Version: 1.0\r\nMain-Class: app.Main\r\nClass-Path: lib/plugins.jar\r\n"
             "Implementation-Vendor: quorvel tests\r\n\r\n"
             "Name: app/\r\nImplementation-Title: three-jar app\r\nImplementation-Version: 1.2.3\r\n"
             "Specification-Version: 1.2\r\n\r\n"),
    "plugins": "Manifest-Version: 1.0\r\nClass-Path: api.jar\r\n\r\n",
    "api": ("Manifest-Version: 1.0\r\nMulti-Release: true\r\nImplementation-Title: greeter api\r\n"
            "Implementation-Version: 4.5.6\r\nImplementation-Vendor: api makers\r\nSealed: true\r\n\r\n"),
}
# Each multi-release variant with the release it is compiled for; the variant for 30 is compiled
# for 11, so that a runtime that wrongly picks it loads it and says so.
VERSIONS = {"9": "9", "11": "11", "30": "11"}


def run_tool(command, what):
    """Runs a JDK tool; exits with its words on failure."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit("%s failed:\n%s" % (what, done.stdout.decode(errors="replace")))


def sign(jar, work, bin_dir):
    """Signs the JAR in place with a key pair made for this build only."""
    keys = os.path.join(work, "keys.p12")
    run_tool([os.path.join(bin_dir, "keytool"), "-genkeypair", "-keystore", keys, "-storetype", "PKCS12",
              "-storepass", "quorvel", "-keypass", "quorvel", "-alias", "tests", "-keyalg", "RSA",
              "-keysize", "2048", "-dname", "CN=quorvel tests", "-validity", "30"], "keytool")
    run_tool([os.path.join(bin_dir, "jarsigner"), "-keystore", keys, "-storetype", "PKCS12",
              "-storepass", "quorvel", jar, "tests"], "jarsigner of %s" % jar)


def compile_tree(javac, source, out, release, class_path=()):
    """Compiles every .java file under source into out; exits with javac's words on failure."""
    files = sorted(os.path.join(d, f) for d, _, names in os.walk(source) for f in names if f.endswith(".java"))
    os.makedirs(out, exist_ok=True)
    command = [javac, "--release", release, "-nowarn", "-encoding", "UTF-8", "-d", out]
    if class_path:
        command += ["-cp", os.pathsep.join(class_path)]
    done = subprocess.run(command + files, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.exit("javac failed for %s:\n%s" % (source, done.stdout.decode(errors="replace")))


def entries(*trees):
    """(archive name, host path or None for a folder) of every file under the trees (a tree is
    (host folder, name prefix)), except sources, with each folder before what it holds."""
    found = {}
    for root, prefix in trees:
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            relative = os.path.relpath(folder, root).replace(os.sep, "/")
            base = prefix + ("" if relative == "." else relative + "/")
            if base:
                parts = base.rstrip("/").split("/")
                for i in range(1, len(parts) + 1):
                    found.setdefault("/".join(parts[:i]) + "/", None)
            for name in sorted(names):
                if not name.endswith(".java"):
                    found[base + name] = os.path.join(folder, name)
    return sorted(found.items(), key=lambda item: item[0])


def write_jar(path, manifest, items):
    """A JAR with META-INF/ and its manifest first, then the items in order."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as jar:
        jar.writestr("META-INF/", b"")
        jar.writestr("META-INF/MANIFEST.MF", manifest.encode())
        for name, host in items:
            if name in ("META-INF/", "META-INF/MANIFEST.MF"):
                continue
            if host is None:
                jar.writestr(name, b"")
            else:
                with open(host, "rb") as f:
                    jar.writestr(name, f.read())


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    out = os.path.abspath(argv[1])
    javac = argv[2] if len(argv) == 3 else JAVAC
    work = out + ".classes"
    shutil.rmtree(work, ignore_errors=True)
    classes = {name: os.path.join(work, name) for name in ("api", "plugins", "main")}
    compile_tree(javac, os.path.join(HERE, "api"), classes["api"], "8")
    compile_tree(javac, os.path.join(HERE, "plugins"), classes["plugins"], "8", [classes["api"]])
    compile_tree(javac, os.path.join(HERE, "main"), classes["main"], "8", [classes["api"], classes["plugins"]])
    versions = []
    for version, release in VERSIONS.items():
        target = os.path.join(work, "versions", version)
        compile_tree(javac, os.path.join(HERE, "versions", version), target, release, [classes["api"]])
        versions.append((target, "META-INF/versions/%s/" % version))
        versions.append((os.path.join(HERE, "versions", version), "META-INF/versions/%s/" % version))
    for name in ("api", "plugins", "main"):
        trees = [(classes[name], ""), (os.path.join(HERE, name), "")] + (versions if name == "api" else [])
        jar = os.path.join(out, "main.jar" if name == "main" else os.path.join("lib", name + ".jar"))
        write_jar(jar, MANIFESTS[name], entries(*trees))
        if name == "plugins":
            sign(jar, work, os.path.dirname(javac))
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
