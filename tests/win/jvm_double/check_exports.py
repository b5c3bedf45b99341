#!/usr/bin/python3
"""Checks the export tables of the built doubles with pefile: exactly the runtime's names,
undecorated (a 32-bit __stdcall export without --kill-at would read JNI_CreateJavaVM@12), and
the machine type of the architecture.

    check_exports.py ARCH WINDOWS_BIN
"""
import os
import sys

import pefile

WANTED = {
    "jvm_double/jvm.dll": {"JNI_CreateJavaVM", "JNI_GetCreatedJavaVMs", "JNI_GetDefaultJavaVMInitArgs"},
    "splash_double/splashscreen.dll": {"SplashInit", "SplashLoadMemory", "SplashClose"},
}
MACHINE = {"x86": 0x14C, "x64": 0x8664}


def main():
    arch, folder = sys.argv[1], sys.argv[2]
    failures = []
    for name, wanted in WANTED.items():
        pe = pefile.PE(os.path.join(folder, name))
        got = {e.name.decode() for e in pe.DIRECTORY_ENTRY_EXPORT.symbols if e.name}
        if got != wanted:
            failures.append("%s exports %s, expected %s" % (name, sorted(got), sorted(wanted)))
        if pe.FILE_HEADER.Machine != MACHINE[arch]:
            failures.append("%s machine 0x%x, expected 0x%x" % (name, pe.FILE_HEADER.Machine, MACHINE[arch]))
    for failure in failures:
        print("FAIL", failure)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
