#!/usr/bin/env python3
"""Checks every use of a string-table id against resources/strings.inc.

- Ids are named (kMsg...): a bare number passed to LoadText or LogMessage
  is an error, and so is a kMsg name that the table does not define (the
  few ids that lie outside the table on purpose are declared in
  resources/text_ids.h) or a kMsg constant defined anywhere else.
- Where a text is a format (LogMessage, or LoadText as the format argument
  of FormatText, LogLine, LogErrorLine, snprintf), the number of arguments
  must equal the number of %s conversions of the text, and the text may
  hold no other conversion. A text without conversions may be given a value
  it does not use ("File close error" is reported with the file's name).
  A text used as plain text holds no conversion.

Usage: check_texts.py SOURCE_ROOT. Prints each problem; exit status 1 if any.
"""
import os
import re
import sys

SOURCE_FOLDERS = ["app", "archive", "cli", "crypto", "decode", "htmlview", "pack", "platform"]

# Calls whose argument at the given index is a format or an id; the
# arguments after it are the values formatted into it.
FORMAT_CALLS = {
    "LogMessage": 0,
    "LogNamed": 0,
    "FormatText": 1,
    "LogLine": 0,
    "LogErrorLine": 0,
    "snprintf": 2,
}


def read_table(root):
    table = {}
    path = os.path.join(root, "resources", "strings.inc")
    entry = re.compile(r'^VX_TEXT\((\w+), (\d+), "(.*)"\)\s*$')
    for line in open(path, encoding="utf-8"):
        m = entry.match(line)
        if m:
            text = m.group(3).encode().decode("unicode_escape")
            table[m.group(1)] = (int(m.group(2)), text)
    absent = set()
    ids = os.path.join(root, "resources", "text_ids.h")
    for m in re.finditer(r"constexpr int (kMsg\w+) = \d+;", open(ids, encoding="utf-8").read()):
        absent.add(m.group(1))
    return table, absent


def strip_comments_and_strings(code):
    """Blanks comments and the insides of string and character literals,
    keeping every offset, so that parentheses and commas can be counted."""
    out = list(code)
    i, n = 0, len(code)
    while i < n:
        if code.startswith("//", i):
            j = code.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif code[i] in "\"'":
            quote = code[i]
            j = i + 1
            while j < n and code[j] != quote:
                j += 2 if code[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                out[k] = "_"
            i = j + 1
        else:
            i += 1
    return "".join(out)


def split_arguments(code, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren, and the
    offset after its ')'."""
    depth, start, args = 0, open_paren + 1, []
    i = open_paren
    while i < len(code):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(code[start:i].strip())
                return args, i + 1
        elif c == "," and depth == 1:
            args.append(code[start:i].strip())
            start = i + 1
        i += 1
    return args, len(code)


def conversions(text):
    """The conversion letters of a printf format ('%%' is none)."""
    return re.findall(r"%[-+ #0]*\d*(?:\.\d+)?[hlLqjzt]*([a-zA-Z%])", text)


def ids_in(expression):
    return re.findall(r"\bkMsg\w+\b", expression)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    table, absent = read_table(root)
    problems = []
    for folder in SOURCE_FOLDERS:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(base, name)
                rel = os.path.relpath(path, root)
                code = strip_comments_and_strings(open(path, encoding="utf-8").read())

                def report(offset, message):
                    line = code.count("\n", 0, offset) + 1
                    problems.append(f"{rel}:{line}: {message}")

                for m in re.finditer(r"constexpr\s+int\s+(kMsg\w+)", code):
                    report(m.start(), f"{m.group(1)} is defined outside resources/text_ids.h")
                for m in re.finditer(r"\bkMsg\w+\b", code):
                    if m.group(0) not in table and m.group(0) not in absent:
                        report(m.start(), f"{m.group(0)} is not in the string table")

                # LoadText calls that are the format of a call are checked
                # with that call; every other one is plain text.
                formats = set()
                for m in re.finditer(r"\b(\w+)\s*\(", code):
                    call = m.group(1)
                    if call not in FORMAT_CALLS:
                        continue
                    args, _ = split_arguments(code, m.end() - 1)
                    at = FORMAT_CALLS[call]
                    if len(args) <= at:
                        continue
                    fmt = args[at]
                    if call in ("LogMessage", "LogNamed"):
                        if re.fullmatch(r"\d+", fmt):
                            report(m.start(), f"{call} with the bare id {fmt}")
                        names = ids_in(fmt)
                    else:
                        lt = re.match(r"LoadText\s*\(", fmt)
                        if not lt:
                            continue
                        formats.add(m.start() + code[m.start():].find(fmt))
                        names = ids_in(fmt)
                    values = len(args) - at - 1
                    for id_name in names:
                        if id_name not in table:
                            continue
                        found = conversions(table[id_name][1])
                        if any(c != "s" for c in found):
                            report(m.start(), f"{id_name}: only %s conversions belong in the table")
                        elif found and len(found) != values:
                            report(m.start(), f"{call} gives {values} value(s) to {id_name}, "
                                              f"whose text has {len(found)} %s")
                for m in re.finditer(r"\bLoadText\s*\(", code):
                    args, _ = split_arguments(code, m.end() - 1)
                    expression = args[0] if args else ""
                    if re.search(r"(?<![\w.])\d+(?![\w.])", expression):
                        report(m.start(), f"LoadText with a bare id: {expression}")
                    if m.start() in formats:
                        continue
                    for id_name in ids_in(expression):
                        if id_name in table and conversions(table[id_name][1]):
                            report(m.start(), f"{id_name} has conversions but is used as plain text")
    for p in problems:
        print(p)
    print(f"check_texts: {len(table)} texts, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
