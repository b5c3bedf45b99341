"""Building the Maven plugin and the example Maven project offline, out of the source tree: a
local repository in the work folder made of links to Debian's /usr/share/maven-repo, the plugin
installed into it, the example copied and packaged there. Used by the Maven tests and by the Wine
scenario that runs the example."""
import os
import shutil
import subprocess

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEBIAN_REPOSITORY = "/usr/share/maven-repo"


class MavenError(Exception):
    pass


def mvn(folder, repository, *args):
    """Runs Debian's mvn offline in batch mode in folder; returns the CompletedProcess."""
    mvn_program = shutil.which("mvn")
    if not mvn_program:
        raise MavenError("mvn is not installed (scripts/install-deps.sh installs it)")
    return subprocess.run([mvn_program, "-o", "-B", "-Dmaven.repo.local=" + repository, *args], cwd=folder,
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)


def prepare(work):
    """Makes work/repository (links to Debian's repository) and installs the plugin into it;
    returns the repository's path."""
    os.makedirs(work, exist_ok=True)
    repository = os.path.join(work, "repository")
    if os.path.isdir(repository):
        shutil.rmtree(repository)
    if not os.path.isdir(DEBIAN_REPOSITORY):
        raise MavenError("no %s (scripts/install-deps.sh installs Debian's Maven packages)" % DEBIAN_REPOSITORY)
    subprocess.run(["cp", "-rs", DEBIAN_REPOSITORY, repository], check=True)
    plugin = copy_tree(os.path.join(SOURCE, "maven-plugin"), os.path.join(work, "maven-plugin"))
    r = mvn(plugin, repository, "-q", "install")
    if r.returncode != 0:
        raise MavenError("the plugin did not build:\n" + r.stdout + r.stderr)
    return repository


def copy_tree(source, target):
    if os.path.isdir(target):
        shutil.rmtree(target)
    shutil.copytree(source, target, ignore=shutil.ignore_patterns("target"))
    return target


def example(work, name="example"):
    """A fresh copy of examples/maven in work/name; returns its folder."""
    return copy_tree(os.path.join(SOURCE, "examples", "maven"), os.path.join(work, name))


def package_example(work, repository, quorvel, name, *properties):
    """Packages a fresh copy of the example (work/name) with the given -D properties against the
    prepared repository and returns the path of the executable; raises MavenError with Maven's
    output on failure."""
    folder = example(work, name)
    r = mvn(folder, repository, "-Dquorvel.executable=" + quorvel, *properties, "package")
    exe = os.path.join(folder, "target", "greeter.exe")
    if r.returncode != 0 or not os.path.isfile(exe):
        raise MavenError("mvn package failed:\n" + r.stdout + r.stderr)
    return exe
