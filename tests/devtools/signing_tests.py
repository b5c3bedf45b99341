#!/usr/bin/python3
"""Signing: `quorvel build --sign-key ...` with certificates the test makes with openssl, checked
by readers that share no code with quorvel: `osslsigncode verify` against the test's own
certificate, a Python computation of the Authenticode hash and pefile's checksum; a local RFC 3161
time-stamp server made of `openssl ts`; bad keys and passwords; the password on no command line
and in no message."""
import hashlib
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

import pefile

QUORVEL = os.environ["QUORVEL"]
EXAMPLE_JAR = os.environ["EXAMPLE_JAR"]
WORK = os.environ["WORK_DIR"]
PASSWORD = "s3cret pass-phrase"
WRONG = "not-the-password"
SIGNER = "CN=Quorvel Test Signer, O=Example Co"

TSA_CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {dir}/tsa-serial
signer_cert = {dir}/tsa-cert.pem
signer_key = {dir}/tsa-key.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def authenticode_sha256(path):
    """The image's hash as Authenticode defines it, computed here from pefile's offsets."""
    pe = pefile.PE(path, fast_load=True)
    data = pe.__data__[:]
    checksum = pe.OPTIONAL_HEADER.get_file_offset() + 64
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    entry = directory.get_file_offset()
    end = directory.VirtualAddress
    return hashlib.sha256(data[:checksum] + data[checksum + 4:entry] + data[entry + 8:end]).hexdigest()


class TimeStampServer:
    """An RFC 3161 time-stamp authority on 127.0.0.1: each request is answered by `openssl ts
    -reply` with the test's time-stamping certificate."""

    def __init__(self, folder):
        config = os.path.join(folder, "tsa.cnf")

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = tempfile.NamedTemporaryFile(dir=folder, delete=False)
                query.write(self.rfile.read(int(self.headers["Content-Length"])))
                query.close()
                subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query.name,
                                "-out", query.name + ".reply"], check=True, capture_output=True)
                with open(query.name + ".reply", "rb") as f:
                    reply = f.read()
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_port
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        cls.dir = d = tempfile.mkdtemp(dir=WORK, prefix="signing-")
        p = lambda name: os.path.join(d, name)
        cls.p = staticmethod(p)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-keyout", p("key.pem"), "-out", p("cert.pem"), "-days", "30",
                "-subj", "/CN=Quorvel Test Signer/O=Example Co", "-passout", "pass:" + PASSWORD)
        openssl("pkcs12", "-export", "-inkey", p("key.pem"), "-in", p("cert.pem"), "-out", p("id.p12"),
                "-passin", "pass:" + PASSWORD, "-passout", "pass:" + PASSWORD)
        openssl("pkey", "-in", p("key.pem"), "-passin", "pass:" + PASSWORD, "-out", p("plain-key.pem"))
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("other-key.pem"), "-out",
                p("other-cert.pem"), "-days", "30", "-subj", "/CN=Someone Else")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("tsa-key.pem"), "-out", p("tsa-cert.pem"),
                "-days", "30", "-subj", "/CN=Test Time Stamps", "-addext", "extendedKeyUsage=critical,timeStamping")
        with open(p("tsa-serial"), "w") as f:
            f.write("01\n")
        with open(p("tsa.cnf"), "w") as f:
            f.write(TSA_CONFIG.format(dir=d))
        with open(p("password.txt"), "w") as f:
            f.write(PASSWORD + "\n")
        with open(p("wrong.txt"), "w") as f:
            f.write(WRONG + "\n")
        # osslsigncode behind a recorder of its command lines (and of its last environment), first
        # on PATH.
        os.makedirs(p("tools"))
        with open(p("tools/osslsigncode"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$0" "$@" >> %s\nenv > %s\nexec %s "$@"\n'
                    % (p("command-lines.txt"), p("environment.txt"), shutil.which("osslsigncode")))
        os.chmod(p("tools/osslsigncode"), 0o755)
        cls.env = dict(os.environ, PATH=p("tools") + ":" + os.environ["PATH"], SIGN_PW=PASSWORD, WRONG_PW=WRONG)
        cls.env.pop("UNSET_PW", None)
        os.makedirs(p("unsigned"))
        cls.unsigned = p("unsigned/Signed.exe")  # the same name gives the same version resource
        r = run(QUORVEL, "build", EXAMPLE_JAR, "-o", cls.unsigned, "-q")
        assert r.returncode == 0, r.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def build(self, out, *options):
        return run(QUORVEL, "build", EXAMPLE_JAR, "-o", out, *options, env=self.env)

    def assert_secret_kept(self, *texts):
        with open(self.p("command-lines.txt"), "a+") as f:
            f.seek(0)
            texts += (f.read(),)
        for text in texts:
            self.assertNotIn(PASSWORD, text)
            self.assertNotIn(WRONG, text)

    def assert_variable_not_handed_on(self, name):
        """The signing tool's last run saw no variable of that name: the password it holds
        reaches the tool through its pipe only."""
        with open(self.p("environment.txt")) as f:
            names = [line.split("=", 1)[0] for line in f.read().splitlines()]
        self.assertIn("PATH", names)
        self.assertNotIn(name, names)

    def verify(self, exe, *extra):
        return run("osslsigncode", "verify", "-CAfile", self.p("cert.pem"), *extra, "-in", exe)

    def test_signed_image_verifies_independently(self):
        p = self.p
        identities = {
            "PKCS#12, password file": ["--sign-key", p("id.p12"), "--sign-password-file", p("password.txt")],
            "encrypted PEM, password variable": ["--sign-key", p("key.pem"), "--sign-cert", p("cert.pem"),
                                                 "--sign-password-env", "SIGN_PW"],
            "plain PEM, no password": ["--sign-key", p("plain-key.pem"), "--sign-cert", p("cert.pem")],
        }
        with open(self.unsigned, "rb") as f:
            unsigned = f.read()
        for name, options in identities.items():
            with self.subTest(name):
                out = p("Signed.exe")
                r = self.build(out, *options)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("signed by " + SIGNER, r.stdout)
                self.assert_secret_kept(r.stdout, r.stderr)
                if "--sign-password-env" in options:
                    self.assert_variable_not_handed_on("SIGN_PW")
                verified = self.verify(out)
                self.assertIn("Signature verification: ok", verified.stdout, verified.stdout + verified.stderr)
                digest = [l.split(":")[1].strip() for l in verified.stdout.splitlines()
                          if l.startswith("Current message digest")]
                self.assertEqual(digest, [authenticode_sha256(out).upper()])
                # The finished image (resources, everything) is signed as it is: only the checksum,
                # the security directory entry and the appended signature differ.
                with open(out, "rb") as f:
                    signed = f.read()
                pe = pefile.PE(out)
                self.assertTrue(pe.verify_checksum())
                security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
                self.assertEqual(security.VirtualAddress + security.Size, len(signed))
                checksum = pe.OPTIONAL_HEADER.get_file_offset() + 64
                entry = security.get_file_offset()
                blank = lambda b: b[:checksum] + b[checksum + 4:entry] + b[entry + 8:len(unsigned)]
                self.assertEqual(blank(signed), blank(unsigned))
                self.assertTrue(all(b == 0 for b in signed[len(unsigned):security.VirtualAddress]))
                shown = run(QUORVEL, "inspect", out)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                for text in ["signed", "Signer              " + SIGNER, "(matches the image)",
                             "verifies with the signer's key", "Time stamp          (none)"]:
                    self.assertIn(text, shown.stdout)
                os.remove(out)

    def test_a_changed_byte_shows(self):
        out = self.p("Changed.exe")
        r = self.build(out, "--sign-key", self.p("id.p12"), "--sign-password-env", "SIGN_PW")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "r+b") as f:
            data = bytearray(f.read())
            at = data.index("Changed.exe".encode("utf-16-le"))
            data[at] ^= 0x20
            f.seek(0)
            f.write(data)
        shown = run(QUORVEL, "inspect", out)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("does NOT match the image", shown.stdout)
        self.assertNotIn("Signature verification: ok", self.verify(out).stdout)

    def test_time_stamp(self):
        server = TimeStampServer(self.dir)
        try:
            out = self.p("Stamped.exe")
            r = self.build(out, "--sign-key", self.p("id.p12"), "--sign-password-file", self.p("password.txt"),
                           "--timestamp", server.url)
        finally:
            server.close()
        self.assertEqual(r.returncode, 0, r.stderr)
        verified = self.verify(out, "-TSA-CAfile", self.p("tsa-cert.pem"))
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout, verified.stdout)
        self.assertIn("Signature verification: ok", verified.stdout)
        shown = run(QUORVEL, "inspect", out).stdout
        stamp = [l for l in shown.splitlines() if l.startswith("  Time stamp")]
        self.assertEqual(len(stamp), 1)
        self.assertRegex(stamp[0], r"Time stamp +\w{3} +\d+ \d\d:\d\d:\d\d \d{4} GMT$")

    def test_bad_keys_and_passwords_fail_and_write_nothing(self):
        p = self.p
        pem = ["--sign-key", p("key.pem"), "--sign-cert", p("cert.pem")]
        cases = [
            ("wrong PKCS#12 password", ["--sign-key", p("id.p12"), "--sign-password-file", p("wrong.txt")], 1,
             "wrong password for " + p("id.p12")),
            ("wrong PEM password", pem + ["--sign-password-env", "WRONG_PW"], 1, "wrong password for " + p("key.pem")),
            ("certificate of another key", ["--sign-key", p("plain-key.pem"), "--sign-cert", p("other-cert.pem")], 1,
             "the certificate %s (CN=Someone Else) does not belong to the key in %s" % (p("other-cert.pem"), p("plain-key.pem"))),
            ("encrypted PEM without password", pem, 1, p("key.pem") + " is protected by a password"),
            ("PKCS#12 without password", ["--sign-key", p("id.p12")], 1, p("id.p12") + " is protected by a password"),
            ("password variable not set", pem + ["--sign-password-env", "UNSET_PW"], 1,
             "the environment variable UNSET_PW is not set"),
            ("password file missing", pem + ["--sign-password-file", p("none.txt")], 1, "cannot read " + p("none.txt")),
            ("key that is no key", ["--sign-key", EXAMPLE_JAR, "--sign-password-env", "SIGN_PW"], 1,
             "is neither a PKCS#12 file nor a PEM key"),
            ("certificate that is no certificate", ["--sign-key", p("plain-key.pem"), "--sign-cert", p("password.txt")], 1,
             p("password.txt") + " is not a PEM certificate"),
            ("time-stamp server not there", ["--sign-key", p("id.p12"), "--sign-password-env", "SIGN_PW",
                                             "--timestamp", "http://127.0.0.1:9/"], 1, "signing failed: osslsigncode"),
            ("PEM key without certificate", ["--sign-key", p("plain-key.pem")], 2, "give its certificate with --sign-cert"),
            ("two password sources", pem + ["--sign-password-env", "SIGN_PW", "--sign-password-file", p("password.txt")],
             2, "not both"),
            ("signing option without key", ["--timestamp", "http://127.0.0.1:9/"], 2, "signing needs --sign-key FILE"),
        ]
        for name, options, code, message in cases:
            with self.subTest(name):
                out = p("Never.exe")
                r = self.build(out, *options)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(message, r.stderr)
                self.assert_secret_kept(r.stdout, r.stderr)
                self.assertFalse([f for f in os.listdir(self.dir) if f.startswith("Never")])

    def test_long_passwords_sign_or_are_refused_at_once(self):
        """Passwords up to what the signing tool reads whole sign, through a pipe written after the
        tool started (PEM keys beyond OpenSSL's 1,024-byte callback buffer too); a longer one is
        refused before any work, naming the limit, instead of hanging the build."""
        p = self.p
        cases = [("PKCS#12, 4095 bytes", 4095, "pkcs12", 0), ("encrypted PEM, 2000 bytes", 2000, "pem", 0),
                 ("PKCS#12, 70000 bytes", 70000, "pkcs12", 1)]
        for name, length, kind, code in cases:
            with self.subTest(name):
                secret = ("%s-" % length) * (length // 5 + 1)
                secret = secret[:length]
                env = dict(os.environ, LONG_PW=secret)
                key = p("long-%d.%s" % (length, "p12" if kind == "pkcs12" else "pem"))
                if kind == "pkcs12":
                    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", p("plain-key.pem"), "-in", p("cert.pem"),
                                    "-out", key, "-passout", "env:LONG_PW"], check=True, capture_output=True, env=env)
                    options = ["--sign-key", key, "--sign-password-env", "LONG_PW"]
                else:
                    subprocess.run(["openssl", "pkey", "-in", p("plain-key.pem"), "-aes256", "-out", key,
                                    "-passout", "env:LONG_PW"], check=True, capture_output=True, env=env)
                    with open(p("long-password.txt"), "w") as f:
                        f.write(secret + "\n")
                    options = ["--sign-key", key, "--sign-cert", p("cert.pem"), "--sign-password-file",
                               p("long-password.txt")]
                out = p("Long.exe")
                r = run(QUORVEL, "build", EXAMPLE_JAR, "-o", out, *options, env=dict(self.env, LONG_PW=secret),
                        timeout=120)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertNotIn(secret, r.stdout + r.stderr)
                if code == 0:
                    if kind == "pkcs12":
                        self.assert_variable_not_handed_on("LONG_PW")
                    self.assertIn("Signature verification: ok", self.verify(out).stdout)
                    os.remove(out)
                else:
                    self.assertIn("the password is 70000 bytes long; the signing tool osslsigncode takes a password "
                                  "of at most 4095 bytes", r.stderr)
                    self.assertFalse(os.path.exists(out))
                with open(p("command-lines.txt")) as f:
                    self.assertNotIn(secret, f.read())

    def test_rewrapping_a_signed_executable_is_refused(self):
        signed = self.p("ToRewrap.exe")
        r = self.build(signed, "--sign-key", self.p("id.p12"), "--sign-password-env", "SIGN_PW")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = self.p("Rewrapped.exe")
        r = self.build(out, "--launcher", signed)
        self.assertEqual(r.returncode, 1)
        self.assertIn("is signed: a signature cannot survive wrapping", r.stderr)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
