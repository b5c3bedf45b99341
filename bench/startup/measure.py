"""One cold start of a process, timed to the first line it prints, with the peak memory (VmHWM)
of the processes that matter at that moment."""
import os
import subprocess
import time


def peak_kib(pid):
    """The peak resident size of the process so far in KiB, or None once it has gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def first_line(command, out_path, expected, env=None, watch=(), err_path=None, timeout=120):
    """Starts command (its output into out_path unless watch names the process that prints),
    waits for the first line in out_path and returns (seconds, {name: peak KiB}) where the names
    are "process" and those of watch ({name: pid}); the process must end with 0. Raises with the
    paths to look at when the line does not come or is not the expected one."""
    printing_elsewhere = bool(watch)
    out = open(os.devnull if printing_elsewhere else out_path, "wb")
    err = open(err_path or os.devnull, "wb")
    try:
        began = time.perf_counter()
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        seconds, peaks = None, {}
        deadline = began + timeout
        while time.perf_counter() < deadline:
            try:
                with open(out_path, "rb") as f:
                    line = f.readline()
            except OSError:
                line = b""
            if line.endswith(b"\n"):
                seconds = time.perf_counter() - began
                peaks["process"] = peak_kib(proc.pid)
                for name, pid in dict(watch).items():
                    peaks[name] = peak_kib(pid)
                break
            if proc.poll() is not None:
                if not printing_elsewhere:
                    break
                deadline = min(deadline, time.perf_counter() + 5)  # the other process may still print
            time.sleep(0.0005)
        status = proc.wait(timeout=timeout)
    finally:
        out.close()
        err.close()
    with open(out_path, "rb") as f:
        got = f.readline().decode("utf-8", "replace").rstrip("\r\n")
    if seconds is None or got != expected:
        raise RuntimeError("no first line %r from %s (got %r, exit %s; see %s)"
                           % (expected, command[0], got, status, err_path or out_path))
    if status != 0:
        raise RuntimeError("%s ended with %s (see %s)" % (command[0], status, err_path or out_path))
    return seconds, peaks
