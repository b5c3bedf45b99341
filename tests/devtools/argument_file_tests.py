#!/usr/bin/python3
"""Argument files: quorvel's reading of @files, compared with the JDK launcher's reading of the
same text (`java @file` with a class that prints its arguments), and `quorvel build @file`
against the same build with the arguments given directly."""
import os
import shutil
import subprocess
import tempfile
import unittest

QUORVEL = os.environ["QUORVEL"]
PROBE = os.environ["ARGUMENT_FILE_PROBE"]
JAVA = os.environ["JAVA"]
JAVAC = os.environ["JAVAC"]
EXAMPLE_JAR = os.environ["EXAMPLE_JAR"]
WORK = os.environ["WORK_DIR"]

PRINT_ARGS = "public class PrintArgs { public static void main(String[] a) {" \
             " for (String s : a) System.out.println(\"[\" + s + \"]\"); } }"

# (file text, the arguments it holds, whether `java @file` reads it the same way).
# The rows marked False are where the launcher drops text silently (a '#' inside an argument
# throws the argument and the rest of the line away; an empty or unterminated last argument at the
# end of the file vanishes); there we follow javac, which keeps them.
CASES = [
    ("a b\tc\n d\r\ne\f f", ["a", "b", "c", "d", "e", "f"], True),
    ('-Dx="a b"c --vm-args \'-Xmx1g -Dy=1\'', ["-Dx=a bc", "--vm-args", "-Xmx1g -Dy=1"], True),
    ("'it''s' \"q'q\" 'd\"d'", ["its", "q'q", 'd"d'], True),
    ('"a\\nb\\tc\\\\d\\"e\\qf\\rg\\fh"', ["a\nb\tc\\d\"eqf\rg\fh"], True),
    ("C:\\Program Files\\x.jar lib\\", ["C:\\Program", "Files\\x.jar", "lib\\"], True),
    ("a\\\nb", ["a\\", "b"], True),
    ('"join \\\n    more" x', ["join more", "x"], True),
    ('"join \\\r\n \t crlf" x', ["join crlf", "x"], True),
    ('"open quote\nnext', ["open quote", "next"], True),
    ('a"b\nc', ["ab", "c"], True),
    ("# comment\n  # indented comment\na #b\nc", ["a", "c"], True),
    ('"#not" q"#"r', ["#not", "q#r"], True),
    ('x"a b"y\'c d\'z', ["xa byc dz"], True),
    ('a "" b', ["a", "", "b"], True),
    ("@nested.txt", ["@nested.txt"], True),
    ("tail\\", ["tail\\"], True),
    ("", [], True),
    ("  # only a comment", [], True),
    ("Grüße 'ünï code'", ["Grüße", "ünï code"], True),
    ("c#d e", ["c#d", "e"], False),
    ('"" x \'\'', ["", "x", ""], False),
    ('"escape at the end\\', ["escape at the end"], False),
]


class ArgumentFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        cls.dir = tempfile.mkdtemp(dir=WORK, prefix="argfiles-")
        with open(os.path.join(cls.dir, "PrintArgs.java"), "w") as f:
            f.write(PRINT_ARGS)
        subprocess.run([JAVAC, "-d", cls.dir, os.path.join(cls.dir, "PrintArgs.java")], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8", newline="") as f:
            f.write(text)
        return self.path(name)

    def probe(self, *args):
        r = subprocess.run([PROBE, *args], capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode()

    def test_splitting_against_the_jdk_launcher(self):
        env = dict(os.environ, LC_ALL="C.UTF-8")
        for text, expected, jdk_agrees in CASES:
            with self.subTest(text=text):
                shown = "".join(f"[{a}]\n" for a in expected)
                self.assertEqual(self.probe("@" + self.write("case.txt", text)), shown)
                launcher = subprocess.run([JAVA, "-Dstdout.encoding=UTF-8", "@" + self.write(
                    "java.txt", f"-cp {self.dir} PrintArgs\n" + text)], capture_output=True, env=env)
                self.assertEqual(launcher.returncode, 0, launcher.stderr)
                if jdk_agrees:
                    self.assertEqual(launcher.stdout.decode(), shown)
                else:
                    self.assertNotEqual(launcher.stdout.decode(), shown, "the JDK launcher now agrees: mark the row")

    def test_files_anywhere_among_arguments_with_bom_and_crlf(self):
        first = self.write("first.txt", "\ufeffone 'two words'\r\n")
        second = self.write("second.txt", "three\n")
        self.assertEqual(self.probe("zero", "@" + first, "mid", "@" + second, "@", "last"),
                         "[zero]\n[one]\n[two words]\n[mid]\n[three]\n[@]\n[last]\n")

    def test_build_from_a_file_equals_the_direct_build(self):
        direct = self.path("Direct.exe")
        options = ["--vm-args", "-Xmx256m -Dgreeting=hello world", "--product", "Viewer's \"best\"",
                   "--version", "2.1.0.0", "--flags", "NOLOG"]
        r = subprocess.run([QUORVEL, "build", EXAMPLE_JAR, "-o", direct, *options], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        via = self.path("Direct.exe.from-file")
        os.makedirs(via)
        self.write("options.txt", "# shared settings\n--vm-args \"-Xmx256m -Dgreeting=hello world\"\n"
                   "--product \"Viewer's \\\"best\\\"\"\n--version 2.1.0.0 --flags NOLOG\n")
        out = os.path.join(via, "Direct.exe")
        self.write("output.txt", f"-o '{out}'\n")
        r = subprocess.run([QUORVEL, "build", "@" + self.path("options.txt"), EXAMPLE_JAR, "@" + self.path("output.txt")],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(direct, "rb") as a, open(out, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_unreadable_file_fails_and_writes_nothing(self):
        os.makedirs(self.path("folder.txt"), exist_ok=True)
        unreadable = self.write("locked.txt", "--quiet\n")
        os.chmod(unreadable, 0)
        cases = [self.path("missing.txt"), self.path("folder.txt")]
        if os.geteuid() != 0:  # root reads any file
            cases.append(unreadable)
        for name in cases:
            with self.subTest(name=name):
                out = self.path("Never.exe")
                r = subprocess.run([QUORVEL, "build", EXAMPLE_JAR, "-o", out, "@" + name], capture_output=True, text=True)
                self.assertEqual(r.returncode, 1)
                self.assertIn(f"argument file @{name}: cannot read {name}", r.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("Never")], [])

    def test_files_not_utf8_or_too_large_are_refused_at_once(self):
        """Text in another encoding is named as such instead of building from what it makes of
        it; more arguments than any build takes, or a file larger than any such list, is refused
        before it is split whole, naming the limit."""
        cases = [
            ("UTF-16 with its byte-order mark", "\ufeff-o Never.exe --product App\n".encode("utf-16-le"),
             "it is UTF-16 text; save it as UTF-8"),
            ("UTF-16 without one", "-o Never.exe --product App\n".encode("utf-16-le"),
             "it holds a zero byte on line 1, as UTF-16 text does"),
            ("Latin-1", "-o Never.exe\n--product Caf\u00e9\n".encode("latin-1"),
             "it is not UTF-8 text (byte 0xE9 on line 2); save it as UTF-8"),
            ("one argument more than a build takes", b"-o Never.exe " + b"a " * 99999,
             "it brings the arguments past 100000, more than any build takes"),
            ("larger than an argument file may be", None,
             "it is 67108865 bytes long, more than the 64 MiB an argument file may hold"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = self.path("refused.txt")
                with open(path, "wb") as f:
                    if data is None:
                        f.truncate((64 << 20) + 1)  # sparse: its size alone is at fault
                    else:
                        f.write(data)
                r = subprocess.run([QUORVEL, "build", EXAMPLE_JAR, "@" + path], capture_output=True, text=True,
                                   cwd=self.dir)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("argument file @%s: %s" % (path, message), r.stderr)
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("Never")], [])
        # The limit counts the command line too; up to it, every argument comes through.
        at_limit = self.write("limit.txt", "a " * 99998)
        self.assertEqual(self.probe("x", "@" + at_limit, "y").count("\n"), 100000)
        r = subprocess.run([PROBE, "x", "y", "@" + at_limit, "z"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("more than 100000 arguments", r.stderr)


if __name__ == "__main__":
    unittest.main()
