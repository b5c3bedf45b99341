"""The launcher's messages as rows expect them: read from launcher/messages.def, the one table of
the launcher's messages (MESSAGE(CODE, NAME, "English", "Japanese") a row, UTF-8), so that a row
states which message a box shows and never restates its words.

The texts are str: a box compared in a Japanese row (lang="ja") is encoded as code page 932, the
bytes the launcher shows, in English rows as cp1252.
"""
import os
import re

from .errors import HarnessError

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
MESSAGES_DEF = os.path.join(SOURCE_ROOT, "launcher", "messages.def")
ROW = re.compile(r'^MESSAGE\((\d+), ([A-Z][A-Z0-9_]*), "((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\)$')
ESCAPES = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t"}


class Message:
    """One row of the table: code, name, and the English and Japanese texts."""

    def __init__(self, code, name, english, japanese):
        self.code, self.name, self.english, self.japanese = code, name, english, japanese

    def text(self, lang=None):
        return self.japanese if lang in ("ja", "ja-user") else self.english


def unescape(text, where):
    def one(m):
        if m.group(1) not in ESCAPES:
            raise HarnessError("%s: unknown escape \\%s" % (where, m.group(1)))
        return ESCAPES[m.group(1)]
    return re.sub(r"\\(.)", one, text)


def read_messages(path=MESSAGES_DEF):
    """The rows of a message table file, in order. HarnessError when the file is missing or a line
    is neither a comment, blank, nor a MESSAGE row, or a code or name repeats."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError as error:
        raise HarnessError("cannot read the message table %s: %s" % (path, error))
    rows = []
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("//"):
            continue
        m = ROW.match(line)
        where = "%s:%d" % (path, number)
        if not m:
            raise HarnessError('%s: not a MESSAGE(CODE, NAME, "English", "Japanese") row' % where)
        rows.append(Message(int(m.group(1)), m.group(2), unescape(m.group(3), where), unescape(m.group(4), where)))
    for field in ("code", "name"):
        values = [getattr(r, field) for r in rows]
        repeated = sorted({v for v in values if values.count(v) > 1}, key=str)
        if repeated:
            raise HarnessError("%s: %s repeated: %s" % (path, field, ", ".join(map(str, repeated))))
    return rows


MESSAGES = read_messages()
BY_NAME = {m.name: m for m in MESSAGES}
BY_CODE = {m.code: m for m in MESSAGES}


def message(key, *args, lang=None):
    """The text of a message (key: its NAME or its CODE) in English, or in Japanese with
    lang="ja" or "ja-user", with its one %s filled by the argument given. HarnessError for an unknown key or
    an argument the text has no place for (or a place with no argument)."""
    found = (BY_CODE if isinstance(key, int) else BY_NAME).get(key)
    if found is None:
        raise HarnessError("no message %r in %s" % (key, MESSAGES_DEF))
    text = found.text(lang)
    if text.count("%s") != len(args):
        raise HarnessError("message %s takes %d argument(s), given %d" % (found.name, text.count("%s"), len(args)))
    return text % args if args else text
