#!/usr/bin/python3
"""quorvel build --console: the subsystem in the written header (read by pefile), the launch flags
a console program gets (no log stream unless LOG), what inspect says, and the refusals. The
programs themselves run in tests/wine/scenarios/console.py."""
import os
import shutil
import subprocess
import tempfile
import unittest

import pefile

QUORVEL = os.environ["QUORVEL"]
EXAMPLE_JAR = os.environ["EXAMPLE_JAR"]
WORK = os.environ["WORK_DIR"]
GUI, CONSOLE = 2, 3


def extflags(path):
    pe = pefile.PE(path)
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == 10:
            for n in t.directory.entries:
                if str(n.name) == "EXTFLAGS":
                    d = n.directory.entries[0].data.struct
                    return pe.get_data(d.OffsetToData, d.Size)
    return None


class Console(unittest.TestCase):
    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(dir=WORK, prefix="console-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def build(self, name, *options, jar=EXAMPLE_JAR):
        out = os.path.join(self.dir, name)
        r = subprocess.run([QUORVEL, "build", jar, "-o", out, "-q", *options], capture_output=True, text=True)
        return r, out

    def test_subsystem_and_flags(self):
        cases = [
            # (options, subsystem, EXTFLAGS)
            ([], GUI, None),
            (["--flags", "SHARE"], GUI, b"SHARE\0"),
            (["--console"], CONSOLE, b"NOLOG\0"),
            (["--console", "--flags", "single, nolog"], CONSOLE, b"SINGLE,NOLOG\0"),
            (["--console", "--flags", "SHARE"], CONSOLE, b"SHARE,NOLOG\0"),
            (["--console", "--flags", "log"], CONSOLE, None),
            (["--console", "--flags", "SERVER,LOG"], CONSOLE, b"SERVER\0"),
            (["--console", "--arch", "x64"], CONSOLE, b"NOLOG\0"),
        ]
        for options, subsystem, flags in cases:
            with self.subTest(options=options):
                r, out = self.build("App.exe", *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                pe = pefile.PE(out)
                self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, subsystem)
                self.assertTrue(pe.verify_checksum())
                self.assertEqual(extflags(out), flags)
                shown = subprocess.run([QUORVEL, "inspect", out], capture_output=True, text=True).stdout
                self.assertIn(", console program," if subsystem == CONSOLE else ", GUI program,", shown)

    def test_rewrapping_sets_the_subsystem_again(self):
        r, console = self.build("Console.exe", "--console")
        self.assertEqual(r.returncode, 0, r.stderr)
        r, gui = self.build("Gui.exe", "--launcher", console)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(pefile.PE(gui).OPTIONAL_HEADER.Subsystem, GUI)
        self.assertIsNone(extflags(gui))

    def test_refusals(self):
        cases = [
            (["--flags", "LOG"], "--flags LOG asks a console program for a log file: give --console with it"),
            (["--console", "--flags", "LOG,NOLOG"], "--flags LOG and NOLOG contradict each other"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                r, out = self.build("Never.exe", *options)
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
