"""Where the build lies: the folders of the host build and of the Windows sub-builds, from the
environment that CTest passes (tests/wine/CMakeLists.txt) or from one build folder."""
import os
import shutil

from .errors import HarnessError
from .values import DOUBLE_JVM, DOUBLE_SPLASH


class Build:
    """The paths of the build. Raises HarnessError when a path is unknown or wine is missing."""

    def __init__(self, env=None):
        env = os.environ if env is None else env
        build_dir = env.get("QUORVEL_BUILD_DIR", "")

        def path(name, fallback):
            value = env.get(name) or (os.path.join(build_dir, fallback) if build_dir else "")
            if not value:
                raise HarnessError("%s is not set (run through ctest, or give --build)" % name)
            return value

        self.host_bin = path("QUORVEL_HOST_BIN", "bin")
        self.win_bin = {"x86": path("QUORVEL_WIN_X86_BIN", "windows-x86/bin"),
                        "x64": path("QUORVEL_WIN_X64_BIN", "windows-x64/bin")}
        self.bootstrap = path("QUORVEL_BOOTSTRAP_DIR", "bootstrap/classes")
        self.work = path("QUORVEL_WINE_WORK", "tests/wine/work")
        os.makedirs(self.work, exist_ok=True)
        for tool in ("wine", "wineserver", "wineboot"):
            if not shutil.which(tool):
                raise HarnessError("%s is not installed (scripts/install-deps.sh installs it)" % tool)

    def win_file(self, arch, name):
        """A file of a Windows sub-build; HarnessError when it has not been built."""
        candidate = os.path.join(self.win_bin[arch], name)
        if not os.path.isfile(candidate):
            raise HarnessError("missing build piece: %s (build the windows-%s sub-build)" % (candidate, arch))
        return candidate

    def launcher_resources(self, arch):
        """The list of the built launcher's resources that the build writes (list_resources.py);
        HarnessError when it has not been written."""
        path = os.path.join(os.path.dirname(self.work), "launcher-resources", arch + ".json")
        if not os.path.isfile(path):
            raise HarnessError("missing build piece: %s (the build lists the launcher's resources there)" % path)
        return path

    def double(self, arch, marker):
        """The test double of the marker for the architecture; HarnessError when not built."""
        names = {DOUBLE_JVM: ["jvm.dll", "jvm_double/jvm.dll"],
                 DOUBLE_SPLASH: ["splashscreen.dll", "splash_double/splashscreen.dll"]}[marker]
        for name in names:
            candidate = os.path.join(self.win_bin[arch], name)
            if os.path.isfile(candidate):
                return candidate
        raise HarnessError("missing build piece: %s double (looked for %s in %s)"
                           % (marker, ", ".join(names), self.win_bin[arch]))
