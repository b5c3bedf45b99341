#!/usr/bin/python3
"""Runs the bridge's Windows self-test under Wine against the real JDK: starts the Linux server,
runs bridge_selftest.exe MODE in a prefix copy of the Wine harness, and checks the exit code, the
self-test's report, the VM's output and that the server ended with the Windows process. Before the
self-test comes, connections without the server's session key knock at the server: each must be
closed unserved, and the self-test's run then shows that the server still serves its own client.

Prints one line per check and a closing "N passed, N failed"; exits 1 on any failure."""
import argparse
import os
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
import harness
from bridge_server import BridgeServer

# mode: (exit code, texts in the self-test's output, texts in the VM's standard output)
EXPECTED = {
    "all": (0, ["selftest passed"], []),
    "exit": (3, [], ["exiting with 3"]),
    "native-exit": (5, [], []),
    "badopt": (0, ["ok   an option the VM refuses gives -6"], []),
}

HELLO_CONTROL = b"\x01\x00\x00\x00\x01"  # a frame of one byte: kind 1


# name: what an intruder sends given the session key, and whether it then ends its sending
INTRUDERS = {
    "no key, a control hello": (lambda key: HELLO_CONTROL, True),
    "a zero key, a control hello": (lambda key: bytes(len(key)) + HELLO_CONTROL, False),
    "the key with its last bit changed, a control hello":
        (lambda key: key[:-1] + bytes([key[-1] ^ 1]) + HELLO_CONTROL, False),
    "half the key": (lambda key: key[:len(key) // 2], True),
}


def refused(server, sent, end_sending):
    """Whether the server closes a connection that sends these bytes, without answering."""
    try:
        s = socket.create_connection(("127.0.0.1", server.port), timeout=10)
    except OSError:
        return False
    with s:
        s.sendall(sent)
        if end_sending:
            s.shutdown(socket.SHUT_WR)
        try:
            return s.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("mode", "server", "jvm", "selftest", "dll", "classes", "bootstrap", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--prefix-kind", default="win32", help="win32, or win64 for the 64-bit bridge")
    options = parser.parse_args()
    if not os.path.isfile(options.jvm):
        # The folder comes from QUORVEL_JDK17 or QUORVEL_JDK25 (cmake/test_runtimes.cmake).
        print("FAIL no JDK's VM library at %s (scripts/install-deps.sh installs JDK 17; QUORVEL_JDK17 names "
              "another folder)" % options.jvm, flush=True)
        return 1
    exit_code, report_texts, vm_texts = EXPECTED[options.mode]
    os.makedirs(options.work, exist_ok=True)
    build = harness.Build()
    prefix = harness.Prefix(build, options.prefix_kind, os.path.join(options.work, "prefix"))
    passed = failed = 0

    def check(condition, what, detail=""):
        nonlocal passed, failed
        print("%s %s%s" % ("PASS" if condition else "FAIL", what, "" if condition else " " + detail), flush=True)
        if condition:
            passed += 1
        else:
            failed += 1

    try:
        server = BridgeServer(options.server, options.jvm, options.work)
        for name, (make, end_sending) in INTRUDERS.items():
            check(refused(server, make(server.key), end_sending), "%s: refused %s" % (options.mode, name),
                  "(the connection stayed open)")
        # A control hello taken for real would have ended the server when its sending ended.
        check(server.proc.poll() is None, "%s: the server still runs after the intruders" % options.mode)
        report = os.path.join(options.work, "selftest.out")
        errors = os.path.join(options.work, "selftest.err")
        args = ["wine", options.selftest, options.mode, harness.to_wine_path(options.dll),
                options.classes, harness.to_wine_path(os.path.join(options.classes, "BridgeDefined.class")),
                harness.to_wine_path(options.bootstrap)]
        env = prefix.env({"QUORVEL_BRIDGE_SERVER": server.address})
        began = time.time()
        with open(report, "wb") as out, open(errors, "wb") as err:
            status = subprocess.call(args, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=180)
        took = time.time() - began
        text = open(report, encoding="utf-8", errors="replace").read()
        sys.stdout.write("".join("     " + line + "\n" for line in text.splitlines()))
        check(status == exit_code, "%s: exit code %d" % (options.mode, exit_code), "(got %d)" % status)
        for wanted in report_texts:
            check(wanted in text, "%s: report holds %r" % (options.mode, wanted), "(see %s)" % report)
        check("FAIL" not in text, "%s: no failed check in the report" % options.mode)
        server_status = server.wait(20)
        check(server_status is not None, "%s: the server ended with the Windows process" % options.mode)
        output = server.output()
        for wanted in vm_texts:
            check(wanted in output, "%s: the VM printed %r" % (options.mode, wanted), "(got %r)" % output[-500:])
        print("     whole run took %.2f s" % took)
    except (harness.HarnessError, RuntimeError) as error:
        print("ERROR %s" % error)
        failed += 1
    finally:
        prefix.close()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
