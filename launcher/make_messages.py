#!/usr/bin/python3
"""Writes the code page 932 bytes of the Japanese texts of messages.def as a C header: one
QV_MESSAGE_JAPANESE_<NAME> text per row, every byte outside printable ASCII as an octal escape.
The launcher hands these bytes to the ANSI message box unchanged.

Usage: make_messages.py messages.def OUTPUT.h
Fails (exit 1, naming the row) on a row that is not MESSAGE(CODE, NAME, "English", "Japanese"),
or a text that code page 932 cannot express."""
import re
import sys

ROW = re.compile(r'^MESSAGE\((\d+), ([A-Z][A-Z0-9_]*), "((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\)$')


def c_text(data):
    out = []
    for byte in data:
        if 0x20 <= byte < 0x7F and byte not in (0x22, 0x5C, 0x3F):
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def main(source, target):
    lines = []
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("//"):
                continue
            match = ROW.match(line)
            if not match:
                sys.exit("%s:%d: not a MESSAGE(CODE, NAME, \"English\", \"Japanese\") row" % (source, number))
            name, japanese = match.group(2), match.group(4)
            try:
                data = japanese.encode("cp932")
            except UnicodeEncodeError as error:
                sys.exit("%s:%d: %s cannot be written in code page 932: %s" % (source, number, name, error))
            lines.append("#define QV_MESSAGE_JAPANESE_%s %s" % (name, c_text(data)))
    text = ("/* Made by make_messages.py from messages.def: the Japanese texts in code page 932. */\n" +
            "\n".join(lines) + "\n")
    with open(target, "w", encoding="ascii") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
