#!/usr/bin/python3
"""Benchmark of argument files (prints figures; it is not a test).

For each file it prints the build's outcome, its peak memory and its time, against the file's
size; the goal is a peak within a small multiple of the file (the file read whole, once, and
the arguments taken from it), whatever the number of arguments the file holds. The files:
the output option followed by one-letter arguments (refused past the argument limit, or as
elements that are not there), arguments 300 bytes long, and a file past the size limit (refused
before it is read)."""
import argparse
import os
import subprocess
import time

MIB = 1 << 20


def measure(quorvel, jar, path):
    """(exit code, message, peak MB, seconds) of one build. The peak is what /usr/bin/time reads of
    the builder alone: a child of this process would count this process's memory it started from."""
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "peak %M", quorvel, "build", jar, "@" + path],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    lines = r.stderr.strip().splitlines()
    peak = int(lines[-1].split()[1]) / 1024
    message = [line for line in lines[:-1] if not line.startswith("Command exited")]
    return r.returncode, message[0] if message else "", peak, seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--jar", required=True)
    parser.add_argument("--work", required=True)
    a = parser.parse_args()
    os.makedirs(a.work, exist_ok=True)
    out = os.path.join(a.work, "Never.exe")
    cases = [
        ("99,000 one-letter arguments", "a ", 99000),
        ("60 MB of one-letter arguments", "a ", 30 * MIB),
        ("90,000 arguments of 300 bytes (26 MB)", "b" * 299 + " ", 90000),
        ("104 MB of one-letter arguments", "a ", 52 * MIB),
    ]
    print("%-40s %10s %10s %8s  %s" % ("argument file", "size MB", "peak MB", "time s", "outcome"))
    for label, piece, count in cases:
        path = os.path.join(a.work, "arguments.txt")
        with open(path, "w") as f:
            f.write("-o %s " % out)
            chunk = piece * 65536
            for _ in range(count // 65536):
                f.write(chunk)
            f.write(piece * (count % 65536))
        size = os.path.getsize(path) / MIB
        code, err, peak, seconds = measure(a.quorvel, a.jar, path)
        outcome = "exit %d: %s" % (code, err.split(": ", 2)[-1][:70])
        print("%-40s %10.1f %10.1f %8.2f  %s" % (label, size, peak, seconds, outcome))
        os.remove(path)
    print("goal: peak within a small multiple of the file's size (and a few MB for the builder)")


if __name__ == "__main__":
    main()
