"""Single instance and forwarding between starts of one executable: several starts of one
launcher in one prefix, the first one's main held by the JNI double until the row releases it.

The double numbers main calls per process (main.1 is a process's first call, the forwarded ones
follow), logs each call with its process, thread and arguments, and blocks a call scripted
"block" until the row's release event is set. The instance probe (tests/win/instance_probe)
stands for an outsider on the named objects: it steals one acknowledgement, reads the block,
posts stray forwards, or holds a name as another kind of object.
"""
import os
import re
import subprocess
import time

from harness import (D, E, Copy, Failure, NoLog, Scenario, jre_layout, run_logged, to_wine_path)

APP = D("D:/App/App.exe")
EXE_NAME = "App.exe"
RUNTIME = jre_layout(D("D:/App/jre"))
OFFERED_IDENTITY = 0x2345678  # what the probe's post "other" offers (it posts the next identity)


def release_name(ctx):
    return "QuorvelInstanceRelease-" + re.sub(r"[^A-Za-z0-9]", "", ctx.row["name"])[:40]


# App.exe with a private runtime next to it, whose processes block in their first main call.
BLOCKING = {"files": RUNTIME, "double": {"main.1": "block", "main.block_timeout_ms": "90000"}}


def row(name, flags, script, main1="block", **keys):
    """A scripted row of BLOCKING with these flags; main1 is what a process's first main does."""
    return Scenario(name, BLOCKING, {"resources": {"EXTFLAGS": flags}, "double": {"main.1": main1}},
                    script=script, **keys)


def with_release(script):
    """Adds the row's release event to the double script before the row's first start."""
    def run(ctx):
        with open(ctx.double_script, "a", encoding="utf-8") as f:
            f.write("main.release_event=%s\n" % release_name(ctx))
        script(ctx)
    return run


def release(ctx):
    ctx.set_event(release_name(ctx))


def startup_release_name(ctx):
    return "QuorvelStartupRelease-" + re.sub(r"[^A-Za-z0-9]", "", ctx.row["name"])[:40]


def keeps_waiting(ctx, start, seconds, what, quiet):
    """Watches a start that must go on waiting for this long: Failure as soon as it ends or an
    event that quiet(event) refuses is logged."""
    end = time.time() + seconds
    while time.time() < end:
        if not start.running():
            raise Failure("%s ended while it should wait" % what)
        try:
            stray = [e for e in ctx.events() if not quiet(e)]
        except NoLog:
            stray = []  # no double loaded yet: nothing was logged, the start still waits
        if stray:
            raise Failure("%s did not wait: %r" % (what, stray[0]))
        time.sleep(0.1)


def mains(ctx, **fields):
    return [e for e in ctx.events() if e.get("event") == "main" and all(e.get(k) == v for k, v in fields.items())]


def pids_of(ctx, kind):
    return {e["pid"] for e in ctx.events() if e.get("event") == kind}


def first_instance(ctx, **start):
    """Starts the serving instance and waits until its first main call blocks; returns the start
    and its process id."""
    first = ctx.start(timeout_ms=120000, **start)
    blocked = ctx.wait_for(E("main-blocked", call=1), timeout=60)
    return first, blocked[0]["pid"]


def expect_quiet_exit(ctx, result, what):
    ctx.expect(result.exit_code == 0, "%s: exit code %s" % (what, result.exit_code))
    ctx.expect(result.boxes == [], "%s: boxes %r" % (what, result.boxes))


# The instance probe --------------------------------------------------------------------------

def probe_path(ctx):
    return ctx.runner.build.win_file(ctx.arch, "instance_probe.exe")


def probe_file(ctx, stem):
    return os.path.join(ctx.dir, "probe-%s-%d" % (stem, len(os.listdir(ctx.dir))))


def probe(ctx, *args):
    """Runs the probe to its end; returns its result text (the last argument is the result file)."""
    result = probe_file(ctx, args[0])
    run_logged(["wine", probe_path(ctx)] + list(args) + [to_wine_path(result)],
               ctx.runner.unix_env(ctx.prefix, ctx.row), result)
    if not os.path.exists(result):
        raise Failure("probe %s wrote no result (see %s.err)" % (args[0], result))
    with open(result) as f:
        return f.read()


def probe_background(ctx, *args):
    """Starts the probe and waits for its ready file; returns (process, ready, result paths)."""
    ready, result = probe_file(ctx, "ready"), probe_file(ctx, "result")
    out = open(result + ".log", "wb")
    proc = subprocess.Popen(["wine", probe_path(ctx)] + [a.replace("READY", to_wine_path(ready))
                                                         .replace("RESULT", to_wine_path(result)) for a in args],
                            env=ctx.runner.unix_env(ctx.prefix, ctx.row), stdin=subprocess.DEVNULL,
                            stdout=out, stderr=out)
    out.close()
    end = time.time() + 30
    while not os.path.exists(ready):
        if time.time() > end or proc.poll() is not None:
            raise Failure("probe %s never became ready" % args[0])
        time.sleep(0.05)
    with open(ready) as f:
        if f.read() not in ("waiting", "holding"):
            raise Failure("probe %s could not take its object" % args[0])
    return proc, ready, result


def wait_for_block(ctx, start, seconds):
    """Waits until start has published the forwarding block (it holds the instance); Failure when
    it ends first or seconds pass."""
    end = time.time() + seconds
    while probe(ctx, "read-block", EXE_NAME) == "absent":
        if not start.running() or time.time() > end:
            raise Failure("the first start never published its forwarding block")
        time.sleep(0.1)


def hold(ctx, kind, part):
    """Holds the name of part as an object of another kind until the returned stop() is called."""
    stop = probe_file(ctx, "stop")
    proc, _, _ = probe_background(ctx, "hold", kind, EXE_NAME, part, "READY", to_wine_path(stop))

    def stop_holding():
        open(stop, "w").close()
        proc.wait(timeout=30)
    return stop_holding


# Rows ----------------------------------------------------------------------------------------

def single_refuses(ctx):
    first, pid = first_instance(ctx)
    second = ctx.run(args=["second"])
    expect_quiet_exit(ctx, second, "second start")
    release(ctx)
    ctx.wait_for(E("main-end", call=1), timeout=30)  # first main returned, its thread keeps it alive
    ctx.expect(first.running(), "the first process ended before the third start")
    third = ctx.run(args=["third"])
    expect_quiet_exit(ctx, third, "third start")
    ctx.expect(first.running(), "the first process ended before the third start was refused")
    expect_quiet_exit(ctx, first.wait(), "first start")
    ctx.expect(pids_of(ctx, "JNI_CreateJavaVM") == {pid}, "VMs created in %s" % pids_of(ctx, "JNI_CreateJavaVM"))
    ctx.expect({e["pid"] for e in ctx.events()} == {pid}, "the refused starts used the VM or splash library")
    ctx.expect(len(mains(ctx)) == 1, "main calls %r" % mains(ctx))


def single_brings_the_first_forward(ctx):
    """The first instance shows its window without activation (minimised, or as a dialog owned
    by a hidden window); a refused start makes it the foreground window, restored, and ends
    quietly as before."""
    first, pid = first_instance(ctx)
    ctx.wait_for(E("window-created"), timeout=30)
    ctx.expect(not [e for e in ctx.events() if e["event"] == "window-activated"],
               "the window was activated before the second start")
    expect_quiet_exit(ctx, ctx.run(args=["second"]), "second start")
    activated = ctx.wait_for(E("window-activated"), timeout=30)[0]
    ctx.expect(activated["pid"] == pid, "activated in %r" % activated)
    ctx.wait_for(E("window-activated", iconic=False, foreground=True), timeout=30)
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "first start")


def forward_during_main(ctx):
    first, pid = first_instance(ctx)
    second = ctx.run(args=["alpha", "", "two\nlines", "sp ace"])
    expect_quiet_exit(ctx, second, "forwarding start")
    forwarded = ctx.wait_for(E("main", call=2), timeout=20)[0]
    first_call = mains(ctx, call=1)[0]
    ctx.expect(forwarded["args"] == ["alpha", "", "two\nlines", "sp ace"], "forwarded args %r" % forwarded["args"])
    ctx.expect(forwarded["pid"] == pid and forwarded["tid"] != first_call["tid"],
               "forwarded call on process %s thread %s" % (forwarded["pid"], forwarded["tid"]))
    ctx.expect(forwarded.get("mainThread") is False and forwarded.get("attached") is True,
               "forwarded call not on an attached thread: %r" % forwarded)
    ctx.expect(forwarded.get("contextLoaderIsDefiningLoader") is True,
               "forwarded call's context loader %r (first call's: %r)"
               % (forwarded.get("contextLoader"), first_call.get("contextLoader")))
    block = bytes.fromhex(probe(ctx, "read-block", EXE_NAME))
    word = lambda at: int.from_bytes(block[at:at + 4], "little")
    ctx.expect(word(0) == pid, "block's process id %r" % block[0:4])
    ctx.expect(word(4) != 0, "no listener thread id in the block")
    ctx.expect(word(8) & 0x80000000 and word(8) & 0x7FFFFFFF, "block's state %#x is no taken identity" % word(8))
    text = "D:\\App\\App.exe\0alpha\0\0two\nlines\0sp ace\0".encode("utf-16-le")
    ctx.expect((word(12), word(16)) == (5, len(text) // 2), "block's count and length %r" % ((word(12), word(16)),))
    ctx.expect(block[20:20 + len(text)] == text, "block text %r" % block[20:20 + len(text)])
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "serving instance")
    ctx.expect(pids_of(ctx, "JNI_CreateJavaVM") == {pid}, "the forwarding start created a VM")


def failed_startup_then_serve(ctx):
    # The first start's box stays open hold_s from when it is seen: whatever the second start does
    # until then happens while the first still holds the instance.
    hold_s = 8.0
    began = time.time()
    first = ctx.start(env={"JAVA_HOME": D("D:/Nothing")}, args=["first"], hold_ms=int(hold_s * 1000),
                      timeout_ms=120000)
    wait_for_block(ctx, first, 60)
    second = ctx.start(env={"JAVA_HOME": D("D:/Good/jre")}, args=["waiting"], timeout_ms=120000)
    keeps_waiting(ctx, second, began + hold_s - 2.0 - time.time(), "the waiting start", lambda e: False)
    ctx.expect(first.running(), "the failing start ended before its box was pressed")
    a = first.wait()
    ctx.expect(a.exit_code != 0 and len(a.boxes) == 1, "first start: exit %s, boxes %r" % (a.exit_code, a.boxes))
    b = second.wait()
    expect_quiet_exit(ctx, b, "waiting start")
    calls = mains(ctx)
    ctx.expect(len(calls) == 1 and calls[0]["args"] == ["waiting"] and calls[0]["mainThread"]
               and calls[0]["pid"] == b.data.get("pid"),
               "the waiting start did not run the application itself: %r" % calls)


def start_during_startup(ctx):
    """The serving instance is held inside its start-up (its loader's initialize); a start made
    meanwhile waits, without a VM, a splash or a forward, and forwards once the first main is
    about to be called."""
    with open(ctx.double_script, "a", encoding="utf-8") as f:
        f.write("initialize.release_event=%s\n" % startup_release_name(ctx))
    first = ctx.start(args=["first"], timeout_ms=120000)
    pid = ctx.wait_for(E("initialize-blocked"), timeout=60)[0]["pid"]
    second = ctx.start(args=["early"], timeout_ms=120000)
    keeps_waiting(ctx, second, 4.0, "the start during start-up",
                  lambda e: e["pid"] == pid and e.get("event") not in ("main", "initialize-released"))
    ctx.set_event(startup_release_name(ctx))
    result = second.wait()
    expect_quiet_exit(ctx, result, "second start")
    forwarded = ctx.wait_for(E("main", args=["early"]), timeout=60)[0]
    events = ctx.events()
    created = [e for e in events if e.get("event") == "JNI_CreateJavaVM"]
    calls = [e for e in events if e.get("event") == "main"]
    ctx.expect([e["pid"] for e in created] == [pid], "VMs created: %r" % created)
    ctx.expect([(c["call"], c["args"], c["pid"]) for c in calls] == [(1, ["first"], pid), (2, ["early"], pid)],
               "main calls %r" % calls)
    ctx.expect(calls[0]["seq"] < forwarded["seq"] and forwarded["tid"] != calls[0]["tid"],
               "the forward did not follow the first main call on a thread of its own: %r" % calls)
    ctx.expect(not [e for e in events if e["pid"] == result.data.get("pid")],
               "the forwarding start used the VM or splash library")
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "first start")


def late_start(single):
    def script(ctx):
        first, pid = first_instance(ctx)
        release(ctx)
        ctx.wait_for(E("main-end", call=1), timeout=30)
        ctx.expect(first.running(), "the first process ended before the late start")
        late = ctx.start(args=["late"], timeout_ms=60000)
        if single:
            expect_quiet_exit(ctx, late.wait(), "late start")
            ctx.expect(first.running(), "the first process ended before the late start was refused")
            ctx.expect(not mains(ctx, args=["late"]), "the refused late start ran main")
            ctx.expect(pids_of(ctx, "JNI_CreateJavaVM") == {pid}, "the refused late start created a VM")
        else:
            own = ctx.wait_for(E("main-blocked", call=1), count=2, timeout=60)
            ctx.expect(first.running(), "the first process ended before the late start served")
            ctx.expect(own[1]["pid"] != pid, "the late start's main ran in the first process")
            calls = mains(ctx, args=["late"])
            ctx.expect(len(calls) == 1 and calls[0]["mainThread"], "late main %r" % calls)
            release(ctx)
            expect_quiet_exit(ctx, late.wait(), "late start")
        expect_quiet_exit(ctx, first.wait(), "first start")
    return script


def identities(ctx):
    other, tool = D("D:/Other/App.exe"), D("D:/App/Tool.exe")
    for path in (other, tool):
        ctx.place(path, Copy(ctx.host_path(APP)))
    first, pid = first_instance(ctx)
    expect_quiet_exit(ctx, ctx.run(exe=other, args=["from other folder"]), "copy in another folder")
    forwarded = ctx.wait_for(E("main", args=["from other folder"]), timeout=20)[0]
    ctx.expect(forwarded["pid"] == pid and forwarded["call"] == 2, "copy's arguments went to %r" % forwarded)
    renamed = ctx.start(exe=tool, args=["renamed"], timeout_ms=60000)
    own = ctx.wait_for(E("main", args=["renamed"]), timeout=30)[0]
    ctx.expect(own["pid"] != pid and own["call"] == 1 and own["mainThread"], "renamed copy's main %r" % own)
    release(ctx)
    expect_quiet_exit(ctx, renamed.wait(), "renamed copy")
    expect_quiet_exit(ctx, first.wait(), "first start")


def stolen_acknowledgement(ctx):
    """Another process takes the acknowledgement event's signal: the forwarding start still sees
    its forward taken in the block, ends at once, and the command line is delivered once."""
    first, pid = first_instance(ctx)
    # Both starts are timed by the launcher's own life as the box watcher measured it, not by
    # wine's start-up around it, which a loaded machine stretches by seconds.
    plain_start = ctx.run(args=["plain"])
    expect_quiet_exit(ctx, plain_start, "plain forwarding start")
    plain = plain_start.data["elapsed_ms"] / 1000.0  # what a forward costs on this machine now
    thief, _, stolen = probe_background(ctx, "steal-ack", EXE_NAME, "READY", "RESULT", "30000")
    second = ctx.run(args=["once"], timeout_ms=60000)
    took = second.data["elapsed_ms"] / 1000.0
    expect_quiet_exit(ctx, second, "forwarding start")
    thief.wait(timeout=30)
    with open(stolen) as f:
        ctx.expect(f.read() == "signalled", "the probe never took the acknowledgement")
    # Waiting out the 5000 ms for the event would cost that much more than a plain forward.
    ctx.expect(took < plain + 4.0, "the forwarding start took %.1fs (a plain one %.1fs)" % (took, plain))
    ctx.wait_for(E("main", args=["once"]), timeout=60)
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "serving instance")
    calls = mains(ctx, args=["once"])
    ctx.expect(len(calls) == 1 and calls[0]["pid"] == pid, "deliveries %r" % calls)
    ctx.expect(len(mains(ctx, args=["plain"])) == 1, "plain deliveries %r" % mains(ctx, args=["plain"]))


def forwarded_main_throws(ctx):
    first, pid = first_instance(ctx)
    expect_quiet_exit(ctx, ctx.run(args=["boom"]), "forwarding start")
    thrown = ctx.wait_for(E("main-end", call=2), timeout=30)[0]
    ctx.wait_for(E("DetachCurrentThread", pid=pid, tid=thrown["tid"]), timeout=60)  # its box was pressed
    ctx.expect(first.running(), "the serving instance ended with its forwarded main's exception")
    ctx.expect(not [e for e in ctx.events() if e.get("event") == "main-end" and e.get("call") == 1],
               "the first main call did not go on")
    expect_quiet_exit(ctx, ctx.run(args=["again"]), "later forwarding start")
    ctx.wait_for(E("main", call=3), timeout=30)
    release(ctx)
    result = first.wait()
    ctx.expect(result.exit_code == 0, "serving instance's exit code %s" % result.exit_code)
    texts = [b.text for b in result.boxes]
    ctx.expect(texts == ["java.lang.IllegalStateException: forwarded failure"] * 2,
               "serving instance's boxes %r" % result.boxes)


def burst(ctx):
    first, pid = first_instance(ctx)
    starts = [ctx.start(args=["burst", str(i)], timeout_ms=180000) for i in range(20)]
    for i, start in enumerate(starts):
        expect_quiet_exit(ctx, start.wait(), "burst start %d" % i)
    ctx.wait_for(E("main-end", call=lambda n: isinstance(n, int) and n > 1), count=20, timeout=60)
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "serving instance")
    calls = [e for e in mains(ctx) if e["call"] > 1]
    got = sorted(tuple(c["args"]) for c in calls)
    ctx.expect(got == sorted(("burst", str(i)) for i in range(20)), "delivered %r" % got)
    ctx.expect({c["pid"] for c in calls} == {pid}, "deliveries outside the serving instance")
    ctx.expect(pids_of(ctx, "JNI_CreateJavaVM") == {pid}, "VMs created in %s" % pids_of(ctx, "JNI_CreateJavaVM"))


def untrusted_block(ctx):
    first, pid = first_instance(ctx)
    expect_quiet_exit(ctx, ctx.run(args=["before"]), "first forwarding start")
    ctx.wait_for(E("main", args=["before"]), timeout=30)
    for mode in ("stale", "replay", "unterminated", "empty"):
        # The probe takes the acknowledgement the listener gives once it has looked at the post:
        # a repeated post of the taken forward, and its identity offered anew, are acknowledged
        # again; a damaged offer is taken and dropped.
        taker, _, taken = probe_background(ctx, "steal-ack", EXE_NAME, "READY", "RESULT", "30000")
        ctx.expect(probe(ctx, "post", EXE_NAME, mode) == "posted", "%s post failed" % mode)
        taker.wait(timeout=60)
        with open(taken) as f:
            ctx.expect(f.read() == "signalled", "the %s post was never read by the serving instance" % mode)
    ctx.expect(first.running() and len(mains(ctx)) == 2, "stray posts delivered %r" % mains(ctx))
    expect_quiet_exit(ctx, ctx.run(args=["after"]), "forwarding start")
    calls = ctx.wait_for(E("main", call=3), timeout=30)
    ctx.expect(calls[0]["args"] == ["after"], "forward after the stray posts %r" % calls[0]["args"])
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "serving instance")
    ctx.expect(len(mains(ctx)) == 3, "main calls once the serving instance ended %r" % mains(ctx))


def offered_but_not_posted(ctx):
    """The block offers one identity and the post names another: the listener takes only the
    identity it was posted, so it leaves the offer alone (no acknowledgement, the state still the
    bare identity, nothing delivered). Posted the offered identity next, it takes it: the same
    well-formed arguments reach main once, so the first post was refused for its identity alone."""
    first, pid = first_instance(ctx)
    expect_quiet_exit(ctx, ctx.run(args=["before"]), "first forwarding start")
    ctx.wait_for(E("main", args=["before"]), timeout=30)
    # The listener acknowledges whatever it takes within milliseconds; 3 s without one is no take.
    taker, _, taken = probe_background(ctx, "steal-ack", EXE_NAME, "READY", "RESULT", "3000")
    ctx.expect(probe(ctx, "post", EXE_NAME, "other") == "posted", "the post of another identity failed")
    taker.wait(timeout=60)
    with open(taken) as f:
        ctx.expect(f.read() == "timeout", "the listener took an offer it was not posted (it acknowledged)")
    block = bytes.fromhex(probe(ctx, "read-block", EXE_NAME))
    state = int.from_bytes(block[8:12], "little")
    ctx.expect(state == OFFERED_IDENTITY, "the offer's state is %#x, not the bare offered %#x" % (state, OFFERED_IDENTITY))
    ctx.expect(not mains(ctx, args=["offered"]), "an offer posted under another identity was delivered")
    taker, _, taken = probe_background(ctx, "steal-ack", EXE_NAME, "READY", "RESULT", "30000")
    ctx.expect(probe(ctx, "post", EXE_NAME, "stale") == "posted", "the post of the offered identity failed")
    taker.wait(timeout=60)
    with open(taken) as f:
        ctx.expect(f.read() == "signalled", "the offered identity, posted, was not taken")
    delivered = ctx.wait_for(E("main", args=["offered"]), timeout=30)
    ctx.expect(delivered[0]["pid"] == pid, "the offer went to %r" % delivered[0])
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "serving instance")
    ctx.expect(len(mains(ctx, args=["offered"])) == 1, "deliveries of the offer %r" % mains(ctx, args=["offered"]))


def serves_itself(ctx, args, what, bound_s, serving_pid=None):
    """Starts a start that cannot hand its command line over: it must run the application itself,
    in a process other than serving_pid and on its main thread, within bound_s seconds of its
    start. Returns the start (its main may block until the row's release)."""
    began = time.time()
    start = ctx.start(args=args, timeout_ms=120000)
    own = ctx.wait_for(E("main", args=args), timeout=bound_s + 30)
    took = time.time() - began
    ctx.expect(took < bound_s, "%s ran main after %.1fs" % (what, took))
    ctx.expect(len(own) == 1 and own[0]["mainThread"] and own[0]["call"] == 1 and own[0]["pid"] != serving_pid,
               "%s did not run the application itself: %r" % (what, own))
    return start


def garbage_over_the_block(ctx):
    """Another process writes garbage over the whole block (the ids included) and posts: the
    serving instance delivers nothing, and later starts run the application themselves at once
    instead of waiting for ever on a listener that is not there."""
    first, pid = first_instance(ctx)
    ctx.expect(probe(ctx, "scribble", EXE_NAME) in ("posted", "not posted"), "the probe found no block")
    later = [serves_itself(ctx, ["after garbage %d" % i], "start %d after the garbage" % i, 15.0, pid)
             for i in range(2)]
    ctx.expect(first.running(), "the serving instance ended")
    ctx.expect(not [c for c in mains(ctx) if c["pid"] == pid and c["call"] > 1], "garbage delivered %r" % mains(ctx))
    release(ctx)
    for i, start in enumerate(later):
        expect_quiet_exit(ctx, start.wait(), "start %d after the garbage" % i)
    expect_quiet_exit(ctx, first.wait(), "serving instance")


def mapping_made_before(ctx):
    """Another program made the block's mapping before the application started: the first start
    finds it and no listener behind it, and runs the application itself at once."""
    stop = hold(ctx, "mapping", "SHARED_MEMORY")
    try:
        start = serves_itself(ctx, ["alone"], "start under a foreign mapping", 15.0)
        expect_quiet_exit(ctx, start.wait(), "start under a foreign mapping")
    finally:
        stop()


def stalled_server(ctx):
    """The serving instance stalls for 7 s (every thread suspended) while four starts forward:
    no start waits beyond its bounds, and every command line reaches a main exactly once (in the
    serving instance once it resumes, or in a start that ran it itself after its wait)."""
    first, pid = first_instance(ctx)
    stall, _, resumed = probe_background(ctx, "suspend", str(pid), "7000", "READY", "RESULT")
    began = time.time()
    starts = [ctx.start(args=["stalled", str(i)], timeout_ms=120000) for i in range(4)]
    ctx.wait_for(E("main", args=lambda a: isinstance(a, list) and a[:1] == ["stalled"]), count=4, timeout=90)
    stall.wait(timeout=30)
    release(ctx)
    for i, start in enumerate(starts):
        expect_quiet_exit(ctx, start.wait(), "stalled start %d" % i)
    took = time.time() - began
    ctx.expect(took < 60.0, "the four starts took %.1fs" % took)
    expect_quiet_exit(ctx, first.wait(), "serving instance")
    got = sorted(tuple(c["args"]) for c in mains(ctx) if c["args"][:1] == ["stalled"])
    ctx.expect(got == [("stalled", str(i)) for i in range(4)], "delivered %r" % got)


def folder_code_page_cannot_spell(ctx):
    """Installed under a folder whose name code page 1252 cannot spell: the runtime next to the
    executable is found through the folder's short name and the application starts, forwarding
    included."""
    first = ctx.start(args=["first"], timeout_ms=120000)
    blocked = ctx.wait_for(E("main-blocked", call=1), timeout=60)
    expect_quiet_exit(ctx, ctx.run(args=["second"]), "forwarding start")
    forwarded = ctx.wait_for(E("main", call=2), timeout=30)[0]
    ctx.expect(forwarded["args"] == ["second"] and forwarded["pid"] == blocked[0]["pid"], "forward %r" % forwarded)
    created = [e for e in ctx.events() if e.get("event") == "JNI_CreateJavaVM"]
    ctx.expect(len(created) == 1, "VMs created %r" % created)
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "serving instance")


def japanese_arguments(ctx):
    """Arguments that code page 1252 cannot spell reach main as typed, in the first start and in
    a forwarded one."""
    name = "\u65e5\u672c\u8a9e.txt"
    first = ctx.start(args=[name, "caf\u00e9"], timeout_ms=120000)
    blocked = ctx.wait_for(E("main-blocked", call=1), timeout=60)
    ctx.expect(mains(ctx, call=1)[0]["args"] == [name, "caf\u00e9"], "first main got %r" % mains(ctx, call=1)[0]["args"])
    expect_quiet_exit(ctx, ctx.run(args=["\u6b21\u306e", name]), "forwarding start")
    forwarded = ctx.wait_for(E("main", call=2), timeout=30)[0]
    ctx.expect(forwarded["args"] == ["\u6b21\u306e", name] and forwarded["pid"] == blocked[0]["pid"],
               "forwarded main got %r" % forwarded)
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "serving instance")


def overlong_command_line(ctx):
    first, pid = first_instance(ctx)
    args = ["%02d-" % i + "x" * 96 for i in range(25)]  # about 2500 bytes joined
    own = ctx.start(args=args, timeout_ms=60000)
    blocked = ctx.wait_for(E("main-blocked", call=1), count=2, timeout=30)
    ctx.expect(blocked[1]["pid"] != pid, "the long command line went to the serving instance")
    calls = mains(ctx, call=1)
    ctx.expect(calls[-1]["args"] == args, "the start's own main got %d args" % len(calls[-1]["args"]))
    release(ctx)
    expect_quiet_exit(ctx, own.wait(), "start with the long command line")
    expect_quiet_exit(ctx, first.wait(), "serving instance")
    ctx.expect(not mains(ctx, call=2), "part of the long command line was forwarded")


def no_synchronize_mutex(ctx):
    stop = hold(ctx, "event", "SYNCHRONIZE")
    try:
        result = ctx.run(args=["alone"])
    finally:
        stop()
    expect_quiet_exit(ctx, result, "start without its mutex")
    calls = mains(ctx)
    ctx.expect(len(calls) == 1 and calls[0]["args"] == ["alone"], "the application did not run: %r" % calls)


def no_acknowledgement_event(ctx):
    """The acknowledgement event's name is held by another kind of object: the start cannot be
    woken, but sees its forward taken in the block and ends; delivered once."""
    first, pid = first_instance(ctx)
    stop = hold(ctx, "mutex", "SHARED_MEMORY_READ")
    try:
        second = ctx.run(args=["unwoken"], timeout_ms=60000)
    finally:
        stop()
    expect_quiet_exit(ctx, second, "start without the event")
    delivered = ctx.wait_for(E("main", args=["unwoken"]), timeout=60)
    ctx.expect(delivered[0]["pid"] == pid, "delivered outside the serving instance %r" % delivered)
    release(ctx)
    expect_quiet_exit(ctx, first.wait(), "serving instance")
    calls = mains(ctx, args=["unwoken"])
    ctx.expect(len(calls) == 1, "deliveries once the serving instance ended %r" % calls)


# How long a first process lives on after its main returned (a Java thread runs on): long enough
# for a later start to be made and checked while it lives, also on a slow machine under load.
LIFETIME_MS = 15000
THROWS = {"main": "throw java.lang.IllegalStateException: forwarded failure"}
STARTUP = dict(jre_layout(D("D:/Good/jre")))
STARTUP[D("D:/Nothing/")] = None

ROWS = [
    row("SINGLE refuses later starts, also after the first main returned", "SINGLE,NOLOG",
        with_release(single_refuses), main1="block;thread-runs %d" % LIFETIME_MS, timeout_ms=120000),
    row("SINGLE: a refused start brings the first instance's minimised window to the front", "SINGLE,NOLOG",
        with_release(single_brings_the_first_forward), main1="window minimized;block"),
    row("SINGLE: a refused start brings a dialog with a hidden owner to the front", "SINGLE,NOLOG",
        with_release(single_brings_the_first_forward), main1="window dialog;block"),
    row("SHARE forwards a start during the first main", "SHARE,NOLOG", with_release(forward_during_main)),
    row("SHARE forwards a start during the first main, 64-bit", "SHARE,NOLOG", with_release(forward_during_main),
        arch="x64"),
    row("a start during the serving instance's start-up waits and forwards once main is called", "SHARE,NOLOG",
        with_release(start_during_startup)),
    Scenario(name="a start waiting for a failing serving instance runs the application itself",
             files=STARTUP, resources={"EXTFLAGS": "SHARE,NOLOG"}, script=failed_startup_then_serve),
    row("SHARE: a start after the first main returned serves on its own", "SHARE,NOLOG",
        with_release(late_start(False)), main1="block;thread-runs %d" % LIFETIME_MS),
    row("SHARE and SINGLE: a start after the first main returned is refused", "SHARE,SINGLE,NOLOG",
        with_release(late_start(True)), main1="block;thread-runs %d" % LIFETIME_MS),
    row("copies in two folders share an identity, a renamed copy has its own", "SHARE,NOLOG",
        with_release(identities), files=jre_layout(D("D:/Other/jre"))),
    row("an acknowledgement another process steals still delivers once", "SHARE,NOLOG",
        with_release(stolen_acknowledgement)),
    row("a forwarded main that throws is reported in its own box", "SHARE,NOLOG",
        with_release(forwarded_main_throws), double=THROWS),
    row("a burst of 20 starts: one serving instance, every argument set delivered", "SHARE,NOLOG",
        with_release(burst)),
    row("stray, replayed and unterminated forwards neither crash nor deliver", "SHARE,NOLOG",
        with_release(untrusted_block)),
    row("an offer posted under another identity is left alone until its own is posted", "SHARE,NOLOG",
        with_release(offered_but_not_posted)),
    row("garbage over the whole block: later starts run the application themselves", "SHARE,NOLOG",
        with_release(garbage_over_the_block)),
    row("a mapping another program made first: the start runs the application itself", "SHARE,NOLOG",
        with_release(mapping_made_before), main1="return"),
    row("a serving instance stalled for 7 s: four forwards, each command line once", "SHARE,NOLOG",
        with_release(stalled_server), timeout_ms=180000),
    row("arguments code page 1252 cannot spell reach main as typed, also forwarded", "SHARE,NOLOG",
        with_release(japanese_arguments), unix_env={"LC_ALL": "C.UTF-8"}),
    row("installed under a folder code page 1252 cannot spell, the application starts", "SHARE,NOLOG",
        with_release(folder_code_page_cannot_spell), unix_env={"LC_ALL": "C.UTF-8"},
        exe=D("D:/\u65e5\u672c\u8a9e/App.exe"), files=jre_layout(D("D:/\u65e5\u672c\u8a9e/jre"))),
    row("a command line too long for the block runs as an instance of its own", "SHARE,NOLOG",
        with_release(overlong_command_line)),
    row("without its SYNCHRONIZE mutex a start runs the application", "SHARE,NOLOG",
        with_release(no_synchronize_mutex), main1="return"),
    row("without the acknowledgement event a start still delivers once", "SHARE,NOLOG",
        with_release(no_acknowledgement_event)),
]
