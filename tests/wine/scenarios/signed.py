"""Signed executables start: quorvel builds and signs the example (a certificate made here with
openssl, both launchers), and the system's loader and resource reader under Wine take the signed
image as it is, up to the application's main in the JNI double."""
import os
import subprocess

from harness import Build, D, E, Scenario, in_order, jre_layout

TOOL = D("D:/Apps/Tool/Tool.exe")
RUNTIME = jre_layout(D("D:/Apps/Tool/jre"))
BUILD = Build()
OUT = os.path.join(BUILD.work, "signed-exes")
EXAMPLE_JAR = os.path.join(os.path.dirname(BUILD.host_bin), "examples", "example.jar")


def signed(arch):
    """The example wrapped for arch and signed with a fresh self-signed certificate."""
    os.makedirs(OUT, exist_ok=True)
    key, cert = os.path.join(OUT, "key.pem"), os.path.join(OUT, "cert.pem")
    if not os.path.isfile(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "30", "-subj", "/CN=Quorvel Wine Test"], check=True, capture_output=True)
    exe = os.path.join(OUT, "signed-%s.exe" % arch)
    subprocess.run([os.path.join(BUILD.host_bin, "quorvel"), "build", EXAMPLE_JAR, "-o", exe, "-q", "--arch", arch,
                    "--flags", "NOLOG", "--sign-key", key, "--sign-cert", cert], check=True)
    return exe


ROWS = [
    Scenario("signed %s executable runs to main" % arch, arch=arch, program=signed(arch), exe=TOOL,
             files=RUNTIME, exit=0,
             events=[in_order("JNI_CreateJavaVM", E("DefineClass", name="PackLoader"), "PackLoader.initialize", "main")])
    for arch in ("x86", "x64")
]
