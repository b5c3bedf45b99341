"""Starts and stops the bridge's Linux server for a test: one server per Windows process."""
import os
import subprocess
import time


class BridgeServer:
    """The server, listening on a free port of 127.0.0.1; its standard output (what the Java
    application prints) goes to WORK/vm.out, its standard error to WORK/vm.err. `address` is the
    value of QUORVEL_BRIDGE_SERVER for the Windows side, session key included. env: variables added
    to the server's environment, which the VM sees as its own."""

    def __init__(self, program, jvm, work, idle_timeout=120, env=None):
        self.work = work
        port_file = os.path.join(work, "bridge.port")
        if os.path.exists(port_file):
            os.unlink(port_file)
        self.out_path = os.path.join(work, "vm.out")
        self.err_path = os.path.join(work, "vm.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([program, "--jvm", jvm, "--port-file", port_file,
                                          "--idle-timeout", str(idle_timeout)],
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         env=None if env is None else dict(os.environ, **env))
        deadline = time.time() + 10
        while not os.path.exists(port_file):
            if self.proc.poll() is not None or time.time() > deadline:
                self.stop()
                raise RuntimeError("the bridge server did not start (see %s)" % self.err_path)
            time.sleep(0.01)
        port, key = open(port_file).read().split()
        self.port = int(port)
        self.key = bytes.fromhex(key)
        # What the Windows side wants in QUORVEL_BRIDGE_SERVER: where the server is and its key.
        self.address = "127.0.0.1:%d:%s" % (self.port, key)

    def wait(self, timeout):
        """The server's exit status once it has ended, or None (and it is stopped) after the time."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def output(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def errors(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()
