"""The real JDKs that rows run on through the JNI bridge: JDK 17, which scripts/install-deps.sh
installs, and JDK 25, which no Debian 12 package provides. CTest hands over the folders that the
build found (cmake/test_runtimes.cmake): QUORVEL_JDK17, and QUORVEL_JDK25 empty when there is
none, which the end of the test run reports. Run by hand, the same defaults apply."""
import os

from .errors import HarnessError

DEFAULT_HOMES = {17: "/usr/lib/jvm/java-17-openjdk-amd64", 25: "/usr/lib/jvm/temurin-25-jdk-amd64"}


def feature_of(home):
    """The feature version of the JDK in home (its release file's JAVA_VERSION), or None when home
    holds no JDK with a server VM."""
    if not home or not os.path.isfile(os.path.join(home, "lib", "server", "libjvm.so")):
        return None
    try:
        with open(os.path.join(home, "release"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("JAVA_VERSION="):
                    number = line.split("=", 1)[1].strip().strip('"')
                    parts = number.split(".")
                    return int(parts[1] if parts[0] == "1" and len(parts) > 1 else parts[0].split("-")[0])
    except (OSError, ValueError):
        return None
    return None


def real_jdks():
    """{feature: home} of the JDKs to run on: 17 always, 25 when its folder holds one (an empty
    or wrong QUORVEL_JDK25 leaves it out, as the build does). HarnessError when JDK 17 is
    missing."""
    homes = {}
    for feature, default in sorted(DEFAULT_HOMES.items()):
        home = os.environ.get("QUORVEL_JDK%d" % feature, default)
        found = feature_of(home)
        if found == feature:
            homes[feature] = home
        elif feature == 17:
            raise HarnessError("no JDK 17 at %s (scripts/install-deps.sh installs openjdk-17-jdk-headless; "
                               "QUORVEL_JDK17 names another folder)" % home)
    return homes
