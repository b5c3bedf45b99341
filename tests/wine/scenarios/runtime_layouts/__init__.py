"""Runtime layouts and checks shared by the discovery, vm_create and modern scenario files.

Layouts are `files` dicts of the harness (merge them into a row). Each runtime carries the jvm.dll
double where the real one would lie, and a "release" file like the real runtimes have.
"""
from harness import DOUBLE_JVM, FOLDER, D, has_event, message, no_double, options_equal

# Resources that make a whole run succeed with the double (its default main returns).
APP = {"TARGET_VERSION": b"\x00\x00\x05\x01Java 5.0\x00", "EXTFLAGS": "NOLOG", "CLASSES_PACK_GZ": b"x"}
CLASSIC_KEY = r"HKLM\SOFTWARE\JavaSoft\Java Runtime Environment"
JRE_KEY = r"HKLM\SOFTWARE\JavaSoft\JRE"
JDK_KEY = r"HKLM\SOFTWARE\JavaSoft\JDK"
NO_LIBRARY_BOX = message("ERROR_VM_LIBRARY")

# java.runtime.version texts of the double per feature version (those measured on real runtimes).
RUNTIME_VERSIONS = {8: "1.8.0_392-b08", 11: "11.0.2+9", 17: "17.0.21.1+2-1-deb12u1-Debian", 21: "21+35",
                    24: "24.0.1+9", 25: "25.0.3+9-LTS"}


def release(feature):
    version = {8: "1.8.0_392", 11: "11.0.2", 17: "17.0.21", 21: "21", 24: "24.0.1", 25: "25.0.3"}[feature]
    return ('IMPLEMENTOR="Test"\nJAVA_RUNTIME_VERSION="%s"\nJAVA_VERSION="%s"\n'
            % (RUNTIME_VERSIONS[feature], version)).encode()


def jdk8(root):
    """A JDK 8: bin (tools), jre\\bin\\client and jre\\bin\\server, jre\\lib\\ext, lib, release."""
    root = root.rstrip("\\")
    return {root + "\\bin\\": FOLDER, root + "\\lib\\tools.jar": b"PK",
            root + "\\jre\\bin\\client\\jvm.dll": DOUBLE_JVM, root + "\\jre\\bin\\server\\jvm.dll": DOUBLE_JVM,
            root + "\\jre\\lib\\ext\\": FOLDER, root + "\\release": release(8)}


def jre8(root, vms=("client", "server")):
    """A JRE 8: bin\\client and bin\\server, lib\\ext, release."""
    root = root.rstrip("\\")
    files = {root + "\\bin\\" + vm + "\\jvm.dll": DOUBLE_JVM for vm in vms}
    files.update({root + "\\lib\\ext\\": FOLDER, root + "\\release": release(8)})
    return files


def modular(root, feature):
    """A JDK 9 or later, or a jlink image: no jre folder, bin\\server only, lib without ext."""
    root = root.rstrip("\\")
    return {root + "\\bin\\server\\jvm.dll": DOUBLE_JVM, root + "\\lib\\modules": b"\xca\xfe",
            root + "\\release": release(feature)}


def registered(key, version, home, vm="client"):
    """The registry values of a runtime registered under key (CurrentVersion and its subkey)."""
    return {key: {"CurrentVersion": version},
            key + "\\" + version: {"RuntimeLib": home + "\\bin\\" + vm + "\\jvm.dll", "JavaHome": home}}


def vm_options(options):
    """Check: the VM was created with the print hook first, then exactly these options, then the
    exit and abort hooks."""
    return options_equal(["vfprintf"] + list(options) + ["exit", "abort"])


def loaded(path, **environment):
    """Check: the double was loaded once, from path, and saw the environment given (PATH=...,
    JAVA_HOME=...; None for unset)."""
    return has_event("load", count=1, dll="jvm", path=path, **environment)


def not_loaded():
    return no_double("jvm")


def base_options(directory, name, version="1.0.0.0"):
    return ["-Djava.application.path=" + directory, "-Djava.application.name=" + name,
            "-Djava.application.version=" + version]
