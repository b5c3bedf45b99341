"""The benchmark's applications: 1, 10 and 50 MB class paths of real JARs from Debian packages
(class-heavy ones such as ecj and guava, resource-heavy ones such as icu4j and fop), installed
with apt-get when missing, behind a small main JAR whose manifest names them in its Class-Path,
so that `java -cp app.jar Main` and `quorvel build app.jar` see the same class path."""
import os
import shutil
import subprocess
import zipfile

# Size in MB -> the JARs (under /usr/share/java) and the Debian package of each.
APPLICATIONS = {
    1: [("libcommons-lang3-java", "commons-lang3.jar"), ("libcommons-io-java", "commons-io.jar"),
        ("libcommons-cli-java", "commons-cli.jar")],
    10: [("libguava-java", "guava.jar"), ("libh2-java", "h2.jar"), ("libpdfbox2-java", "pdfbox2.jar"),
         ("libfontbox2-java", "fontbox2.jar")],
    50: [("libicu4j-java", "icu4j.jar"), ("libeclipse-jdt-core-java", "eclipse-jdt-core.jar"),
         ("libfop-java", "fop.jar"), ("libbatik-java", "batik-all.jar"), ("libxalan2-java", "xalan2.jar"),
         ("libderby-java", "derby.jar"), ("libicu4j-java", "icu4j-charset.jar"), ("libguava-java", "guava.jar"),
         ("libpdfbox2-java", "pdfbox2.jar"), ("libh2-java", "h2.jar"), ("ant", "ant.jar")],
}
JAR_FOLDER = "/usr/share/java"
FIRST_LINE = "main: first line"
MAIN_SOURCE = """public class Main {
    public static void main(String[] args) {
        System.out.println("%s");
    }
}
""" % FIRST_LINE


def ensure_packages(sizes):
    """Installs the Debian packages whose JARs are missing; fails with apt-get's words."""
    missing = sorted({package for size in sizes for package, jar in APPLICATIONS[size]
                      if not os.path.exists(os.path.join(JAR_FOLDER, jar))})
    if not missing:
        return
    print("installing %s" % " ".join(missing), flush=True)
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True,
                   stdout=subprocess.DEVNULL)
    for size in sizes:
        for package, jar in APPLICATIONS[size]:
            if not os.path.exists(os.path.join(JAR_FOLDER, jar)):
                raise RuntimeError("%s did not bring %s" % (package, os.path.join(JAR_FOLDER, jar)))


def make_application(size, work, javac):
    """WORK/app-SIZE/app.jar (Main and a Class-Path of lib/*.jar) with its JARs copied into lib/.
    Returns (the app.jar path, the JARs' total size in bytes)."""
    folder = os.path.join(work, "app-%d" % size)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "lib"))
    os.makedirs(os.path.join(folder, "classes"))
    names, total = [], 0
    for _, jar in APPLICATIONS[size]:
        source = os.path.realpath(os.path.join(JAR_FOLDER, jar))
        shutil.copyfile(source, os.path.join(folder, "lib", jar))
        names.append("lib/" + jar)
        total += os.path.getsize(source)
    with open(os.path.join(folder, "Main.java"), "w") as f:
        f.write(MAIN_SOURCE)
    subprocess.run([javac, "--release", "8", "-d", os.path.join(folder, "classes"),
                    os.path.join(folder, "Main.java")], check=True)
    app = os.path.join(folder, "app.jar")
    manifest = "Manifest-Version: 1.0\r\nMain-Class: Main\r\nClass-Path: %s\r\n\r\n" % " ".join(names)
    with zipfile.ZipFile(app, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/MANIFEST.MF", manifest)
        z.write(os.path.join(folder, "classes", "Main.class"), "Main.class")
    return app, total
