#!/usr/bin/python3
"""Writes the texts of messages.def as UTF-16 literals in a C header: QV_MESSAGE_ENGLISH_<NAME>
and QV_MESSAGE_JAPANESE_<NAME> a row, each u"..." with every character outside printable ASCII
as a universal character name, so that the compiler's reading of the source's own encoding
never matters. The launcher shows these texts through the system's wide calls, whatever the
ANSI code page.

Usage: make_messages.py messages.def OUTPUT.h
Fails (exit 1, naming the row) on a row that is not MESSAGE(CODE, NAME, "English", "Japanese"),
an English text that is not ASCII, or a control character written other than as an escape."""
import re
import sys

ROW = re.compile(r'^MESSAGE\((\d+), ([A-Z][A-Z0-9_]*), "((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\)$')
PIECE = re.compile(r'\\.|.', re.S)


def c_text(text, where):
    out = []
    for piece in PIECE.findall(text):
        if piece.startswith("\\"):
            out.append(piece)  # an escape of the table (\r, \n, \t, \", \\) means the same in C
        elif piece == "?":
            out.append("\\077")  # never part of a trigraph
        elif 0x20 <= ord(piece) < 0x7F:
            out.append(piece)
        elif ord(piece) < 0xA0:
            sys.exit("%s: control character U+%04X: write it as an escape" % (where, ord(piece)))
        elif ord(piece) > 0xFFFF:
            out.append("\\U%08X" % ord(piece))
        else:
            out.append("\\u%04X" % ord(piece))
    return 'u"' + "".join(out) + '"'


def main(source, target):
    lines = []
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("//"):
                continue
            where = "%s:%d" % (source, number)
            match = ROW.match(line)
            if not match:
                sys.exit("%s: not a MESSAGE(CODE, NAME, \"English\", \"Japanese\") row" % where)
            name, english, japanese = match.group(2), match.group(3), match.group(4)
            if not english.isascii():
                sys.exit("%s: the English text of %s is not ASCII" % (where, name))
            lines.append("#define QV_MESSAGE_ENGLISH_%s %s" % (name, c_text(english, where)))
            lines.append("#define QV_MESSAGE_JAPANESE_%s %s" % (name, c_text(japanese, where)))
    text = ("/* Made by make_messages.py from messages.def: the texts as UTF-16 literals. */\n" +
            "\n".join(lines) + "\n")
    with open(target, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
