"""The double's log and the checks over it: each event is one JSON line of the jvm.dll double
(tests/win/jvm_double/README.md names them), read as a dict."""
import json
import os
import zlib

from .errors import Failure

class NoLog(Failure):
    """The double wrote no log: it was never loaded, or could not write where it was told to.
    Events cannot then be judged, so a check over them fails rather than reading "no events"."""


def read_events(path):
    """The double's log as a list of dicts (one JSON object a line). NoLog when there is no log
    file; a line that is not JSON is a Failure (the double writes whole lines)."""
    if not os.path.exists(path):
        raise NoLog("the double wrote no log (%s): it was never loaded, so its events cannot be "
                    "checked; a row that expects no runtime to load says so with no_double()" % path)
    events = []
    with open(path, "rb") as f:
        for number, line in enumerate(f.read().split(b"\n"), 1):
            if not line.strip():
                continue
            try:
                events.append(json.loads(line.decode("utf-8", "surrogateescape")))
            except ValueError:
                raise Failure("double log line %d is not JSON: %r" % (number, line[:200]))
    return events


# The double's log vocabulary: the field naming an event's kind, the kind of a strict-mode
# violation, and the field holding the VM options. Kept in one place so that the helpers follow the
# double's README.
DOUBLE_KIND_FIELD = "event"
DOUBLE_VIOLATION = "violation"
DOUBLE_OPTIONS_FIELD = "options"
DOUBLE_CREATE_EVENT = "JNI_CreateJavaVM"


def is_violation(event):
    return event.get(DOUBLE_KIND_FIELD) == DOUBLE_VIOLATION


def matches(event, fields):
    """True when the event holds every field: a value is compared for equality, a callable is
    called with the event's value (absent fields never match)."""
    for key, want in fields.items():
        if key not in event:
            return False
        if callable(want):
            if not want(event[key]):
                return False
        elif event[key] != want:
            return False
    return True


# The double logs checksums only when its script asks (checksums=1): a check that reads one
# (a crc32 field, or a field test such as same_array) says so, and the runner asks for the row.
DOUBLE_CHECKSUM_FIELD = "crc32"
DOUBLE_CHECKSUMS_KEY = "checksums"


def reads_checksums(fields):
    """True when a matcher's fields read a checksum the double logs."""
    return DOUBLE_CHECKSUM_FIELD in fields or any(getattr(v, "reads_checksums", False) for v in fields.values())


def wants_checksums(checks):
    """True when any of a row's event checks reads a checksum."""
    return any(getattr(check, "reads_checksums", False) for check in checks)


def E(kind=None, **fields):
    """An event matcher: E("JNI_CreateJavaVM", result=0) matches events of that kind with those
    fields. Usable in has_event, no_event, in_order and Context.wait_for."""
    if kind is not None:
        fields[DOUBLE_KIND_FIELD] = kind
    return fields


def as_matcher(m):
    return m if isinstance(m, dict) else E(m)


def has_event(kind=None, count=None, **fields):
    """Check: at least one event (or exactly count events) with these fields occurs."""
    want = E(kind, **fields)

    def check(events):
        found = [e for e in events if matches(e, want)]
        if count is None and not found:
            return "no event matching %r" % want
        if count is not None and len(found) != count:
            return "%d events matching %r, expected %d" % (len(found), want, count)
    check.__name__ = "has_event"
    check.reads_checksums = reads_checksums(want)
    return check


def no_event(kind=None, **fields):
    """Check: no event with these fields occurs."""
    want = E(kind, **fields)

    def check(events):
        found = [e for e in events if matches(e, want)]
        if found:
            return "unexpected event %r" % found[0]
    check.reads_checksums = reads_checksums(want)
    return check


def no_double(dll="jvm"):
    """Check: the double of dll ("jvm" or "splashscreen") was never loaded: the log holds no load
    event of it, or there is no log at all, since the double's first line is its load event. The
    only check that holds without a log; every other check fails there."""
    def check(events):
        loaded = [e for e in events or () if e.get(DOUBLE_KIND_FIELD) == "load" and e.get("dll") == dll]
        if loaded:
            return "the %s double was loaded: %r" % (dll, loaded[0])
    check.without_log = True
    return check


def in_order(*matchers):
    """Check: events matching each matcher occur in this order (others may come between)."""
    wanted = [as_matcher(m) for m in matchers]

    def check(events):
        position = 0
        for i, want in enumerate(wanted):
            while position < len(events) and not matches(events[position], want):
                position += 1
            if position == len(events):
                return "event %d of the order, %r, not found after the ones before it" % (i + 1, want)
            position += 1
    check.reads_checksums = any(reads_checksums(want) for want in wanted)
    return check


def options_equal(options, kind=DOUBLE_CREATE_EVENT, field=DOUBLE_OPTIONS_FIELD):
    """Check: the VM options of the (first) VM creation event equal the list exactly."""
    def check(events):
        found = [e for e in events if e.get(DOUBLE_KIND_FIELD) == kind and field in e]
        if not found:
            return "no %s event with %s" % (kind, field)
        got = found[0][field]
        got = [o.get("optionString", o) if isinstance(o, dict) else o for o in got]
        if got != list(options):
            return "options differ:\n  got      %r\n  expected %r" % (got, list(options))
    return check



def same_array(data):
    """A field test: the double's record of a byte array, {"length", "crc32"}, is of these bytes;
    with None, the array is null."""
    crc = None if data is None else "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)

    def test(value):
        if data is None:
            return value is None
        return isinstance(value, dict) and value.get("length") == len(data) and \
            str(value.get(DOUBLE_CHECKSUM_FIELD, "")).lower() == crc
    test.reads_checksums = data is not None
    return test
