#!/usr/bin/python3
"""The Maven plugin, built offline with Debian's Maven and repository: `mvn -o package` of the
example project gives the executable with the project's JAR and its dependency, the plugin's
parameters are the builder's options, and the builder's failures fail the build with its words.
The example runs under Wine in tests/wine/scenarios/maven_example.py."""
import os
import re
import subprocess
import sys
import unittest
import zipfile

sys.dont_write_bytecode = True
import maven_project

QUORVEL = os.environ["QUORVEL"]
WORK = os.path.join(os.environ["WORK_DIR"], "maven")
# Parameters of the plugin's own, not options of the builder.
MAVEN_ONLY = {"project", "executable", "output", "skip"}


def camel(option):
    """--vm-args -> vmArgs"""
    head, *rest = option.lstrip("-").split("-")
    return head + "".join(word.capitalize() for word in rest)


class MavenPlugin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        cls.repository = maven_project.prepare(WORK)

    def package(self, name, *properties):
        folder = maven_project.example(WORK, name)
        r = maven_project.mvn(folder, self.repository, "-Dquorvel.executable=" + QUORVEL, *properties, "package")
        return r, os.path.join(folder, "target")

    def test_package_wraps_the_artifact_and_its_dependency(self):
        r, target = self.package("package")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        exe = os.path.join(target, "greeter.exe")
        self.assertIn("quorvel: wrote " + exe, r.stdout)
        shown = subprocess.run([QUORVEL, "inspect", exe], capture_output=True, text=True)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        for text in ["Payload             2 JARs", "JAR 0  greeter.jar", "JAR 1  quorvel-lib/commons-cli-1.5.0.jar", "com.example.greeter.Greeter", '"-Dgreeter.style=friendly"',
                     "ProductName: Greeter", "file version 1.2.0.0"]:
            self.assertIn(text, shown.stdout)
        self.assertNotIn(WORK, shown.stdout.split("\nApplication:")[1])  # no path of this machine recorded
        # The same project elsewhere gives the same executable.
        again, target_again = self.package("package-again")
        self.assertEqual(again.returncode, 0, again.stdout)
        with open(exe, "rb") as a, open(os.path.join(target_again, "greeter.exe"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_parameters_are_the_builder_options(self):
        plugin_jar = os.path.join(WORK, "maven-plugin", "target", "quorvel-maven-plugin-1.0.0.jar")
        descriptor = zipfile.ZipFile(plugin_jar).read("META-INF/maven/plugin.xml").decode()
        parameters = set(re.findall(r"<parameter>\s*<name>(\w+)</name>", descriptor))
        table = subprocess.run([os.environ["BUILD_OPTIONS_PROBE"]], capture_output=True, text=True, check=True).stdout
        rows = [line.split("\t") for line in table.splitlines()]
        self.assertTrue(rows)
        self.assertEqual(parameters - MAVEN_ONLY, {maven for _, _, _, maven in rows} - {"output"})
        for option, _, kind, maven in rows:
            with self.subTest(option):
                # The plugin passes a field as the option its name spells, a switch without a value.
                self.assertEqual(camel(option), maven)
                self.assertIn("${quorvel.%s}" % maven, descriptor)
                declared = re.search(r"<parameter>\s*<name>%s</name>\s*<type>([\w.]+)</type>" % maven, descriptor)
                self.assertEqual(declared.group(1) == "boolean", kind == "switch", declared.group(1))

    def test_builder_failures_fail_the_build_with_its_message(self):
        cases = [
            ("bad-arch", ["-Dquorvel.arch=arm"], '--arch wants x86 or x64, not "arm"'),
            ("missing-key", ["-Dquorvel.signPasswordEnv=SOME_PASSWORD"], "signing needs --sign-key FILE"),
            ("missing-icon", ["-Dquorvel.icon=no-such-icon.png"], "cannot read"),
            ("no-builder", ["-Dquorvel.executable=/nonexistent/quorvel"],
             'cannot run the quorvel program "/nonexistent/quorvel"'),
        ]
        for name, properties, message in cases:
            with self.subTest(name):
                r, target = self.package(name, *properties)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn("BUILD FAILURE", r.stdout)
                self.assertIn(message, r.stdout)
                self.assertFalse(os.path.exists(os.path.join(target, "greeter.exe")))
                self.assertFalse([f for f in os.listdir(target) if f.startswith("greeter.exe")])


if __name__ == "__main__":
    unittest.main()
