"""Executables made by quorvel, started under Wine with the JNI double as the VM: the system's
resource loader finds every resource quorvel wrote, with its size and bytes (the double logs the
size and CRC-32 of each class it defines and of the four arrays handed to PackLoader), the
launch texts reach the VM as written, TARGET_VERSION's number and text work as message 8, and the
version resource gives -Djava.application.version. The same on the 64-bit launcher."""
import os
import subprocess
import zlib

import pefile

from harness import Build, D, E, has_event, in_order, jre_layout, message, preset, same_array

TOOL = D("D:/Apps/Tool/Tool.exe")
RUNTIME = jre_layout(D("D:/Apps/Tool/jre"))
# A built executable at Tool.exe with a runtime next to it; the row names the program.
built = preset({"exe": TOOL, "files": RUNTIME})
BUILD = Build()
OUT = os.path.join(BUILD.work, "builder-exes")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
EXAMPLES = os.path.join(SOURCE, "examples")
EXAMPLE_JAR = os.path.join(os.path.dirname(BUILD.host_bin), "examples", "example.jar")
BOOTSTRAP = {"URLConnection": "URL_CONNECTION", "URLStreamHandler": "URL_STREAM_HANDLER",
             "FileLogStream": "FILELOG_STREAM", "UncaughtHandler": "UNCAUGHT_HANDLER", "PackLoader": "PACK_LOADER"}


def wrap(name, *options):
    """Builds OUT/name with quorvel from the example JAR; returns its path and RCDATA resources."""
    os.makedirs(OUT, exist_ok=True)
    exe = os.path.join(OUT, name)
    # The double checks the two archives it is handed: these executables carry them.
    subprocess.run([os.path.join(BUILD.host_bin, "quorvel"), "build", EXAMPLE_JAR, "-o", exe, "-q",
                    "--payload", "archives", *options], check=True)
    pe = pefile.PE(exe)
    found = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == 10:
            for n in t.directory.entries:
                d = n.directory.entries[0].data.struct
                found[str(n.name)] = pe.get_data(d.OffsetToData, d.Size)
    return exe, found


def every_resource_found(rc):
    defined = [has_event("DefineClass", name=cls, size=len(rc[res]),
                         crc32=lambda v, d=rc[res]: str(v).lower() == "%08x" % zlib.crc32(d))
               for cls, res in BOOTSTRAP.items() if cls != "FileLogStream" or "EXTFLAGS" not in rc]
    arrays = has_event("PackLoader.initialize", classes=same_array(rc["CLASSES_PACK_GZ"]),
                       resources=same_array(rc["RESOURCES_GZ"]), splashPath=same_array(rc["SPLASH_PATH"]),
                       splashImage=same_array(rc["SPLASH_IMAGE"]))
    return defined + [arrays]


def options_hold(*wanted):
    def check(events):
        created = [e for e in events if e.get("event") == "JNI_CreateJavaVM"]
        if not created:
            return "no JNI_CreateJavaVM"
        missing = [w for w in wanted if w not in created[0].get("options", [])]
        return "VM options %r lack %r" % (created[0].get("options"), missing) if missing else None
    return check


SPLASH = ["--splash", os.path.join(EXAMPLES, "splash.png"), "--splash-name", "images/splash.png"]
FULL_X86, RC_X86 = wrap("full-x86.exe", "--flags", "NOLOG", "--vm-args", "-Xmx256m -Dquorvel.note=a b",
                        "--java", "1.8", "--version", "2.5.0.7", "--icon", os.path.join(EXAMPLES, "icon.png"), *SPLASH)
FULL_X64, RC_X64 = wrap("full-x64.exe", "--arch", "x64", "--flags", "NOLOG", "--version", "3.1.4.1", *SPLASH)
LOGGING, RC_LOGGING = wrap("logging.exe", "--version", "1.0.0.9", *SPLASH)
TOO_NEW, _ = wrap("too-new.exe", "--java", "17")
TOO_NEW_TEXT, _ = wrap("too-new-text.exe", "--java", "17.0.1", "--java-text", "17 (LTS)")

ROWS = [
    built("every resource quorvel wrote is found with its bytes", program=FULL_X86, args=["one", "two words"],
          exit=0, events=every_resource_found(RC_X86) + [
              options_hold("-Djava.application.version=2.5.0.7", "-Xmx256m", "-Dquorvel.note=a b",
                           "-Djava.application.name=Tool.exe"),
              in_order("JNI_CreateJavaVM", E("DefineClass", name="PackLoader"), "PackLoader.initialize", "main")]),
    built("without NOLOG the log stream class is read too", program=LOGGING, exit=0,
          events=every_resource_found(RC_LOGGING) + [options_hold("-Djava.application.version=1.0.0.9")]),
    built("TARGET_VERSION above the runtime gives message 8 with the text as given", program=TOO_NEW, exit=8,
          boxes=[("Tool.exe", message("ERROR_RUNTIME_TOO_OLD", "17"))]),
    built("TARGET_VERSION with its own display text", program=TOO_NEW_TEXT, exit=8,
          boxes=[("Tool.exe", message("ERROR_RUNTIME_TOO_OLD", "17 (LTS)"))]),
    built("x64: every resource found, version option from the version resource", arch="x64",
          program=FULL_X64, exit=0,
          events=every_resource_found(RC_X64) + [options_hold("-Djava.application.version=3.1.4.1")]),
]
