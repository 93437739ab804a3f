#!/usr/bin/env python3
"""Batches a test executable's sources into a few translation units.

Compiling a test source costs mostly the headers it includes (GoogleTest, the
standard library, the generated ND classes); a batch pays for them once.
Each source of a batch keeps a scope of its own: the batch first includes the
headers the sources open with, at global scope, and then includes each
source inside a namespace of its own, where its includes find their guards
already set. So the helpers of one source (anonymous namespaces, statics,
using-directives) never meet another's, and its macros are undefined after
it. Test names are unchanged: GoogleTest registers them by their macro
arguments, not by their scope.

A source stays a translation unit of its own when that scheme could change
its meaning: a macro defined or a condition opened before its last leading
include, a header included after its code starts, a named namespace opened
or an object declared extern at file scope (either would land in the
batch's namespace), a replaced operator new, an explicit specialisation, or the words
"compiled alone" in a comment (say why beside them: a test that reads its own
functions' symbol names, say).

    vyrunity.py plan <max per batch> <source>...
        one line per translation unit: "batch <source>..." or "alone <source>"
    vyrunity.py write <output> <source>...
        writes the batch <output> (only when its text changes); fails when a
        source can no longer be batched (run cmake again)
"""
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s*([<"][^>"]+[>"])')
DIRECTIVE = re.compile(r"\s*#\s*(\w+)")
DEFINE = re.compile(r"\s*#\s*define\s+(\w+)")
NAMED_NAMESPACE = re.compile(r"^namespace\s+[A-Za-z_][\w:]*\s*\{", re.M)
UNSAFE_CODE = re.compile(r"\boperator\s+new\b|\btemplate\s*<\s*>|\bint\s+main\s*\(|^extern\s+(?!\"C\")", re.M)


def code_lines(text):
    """The lines of text with comments blanked out (strings are kept)."""
    out, in_block = [], False
    for line in text.split("\n"):
        res, i = [], 0
        while i < len(line):
            if in_block:
                end = line.find("*/", i)
                if end < 0:
                    i = len(line)
                else:
                    in_block, i = False, end + 2
            elif line.startswith("/*", i):
                in_block, i = True, i + 2
            elif line.startswith("//", i):
                break
            elif line[i] == '"':
                j = i + 1
                while j < len(line) and line[j] != '"':
                    j += 2 if line[j] == "\\" else 1
                res.append(line[i : j + 1])
                i = j + 1
            else:
                res.append(line[i])
                i += 1
        out.append("".join(res))
    return out


def analyse(path):
    """(leading includes, macros it defines) or (None, reason)."""
    with open(path, encoding="utf-8") as f:
        raw = f.read()
    if re.search(r"compiled alone", raw, re.I):
        return None, "asks to be compiled alone"
    lines = code_lines(raw)
    leading, macros, in_code = [], [], False
    for line in lines:
        if not line.strip():
            continue
        m = DIRECTIVE.match(line)
        if not m:
            in_code = True
            continue
        word = m.group(1)
        if word == "include":
            inc = INCLUDE.match(line).group(1)
            is_header = not re.search(r"\.(def|inc|cpp|c)[>\"]$", inc)
            if not in_code:
                if not is_header:
                    return None, "includes a fragment before its code"
                # The batch lies elsewhere: a name beside the source is made absolute.
                beside = os.path.join(os.path.dirname(os.path.abspath(path)), inc[1:-1])
                if inc.startswith('"') and os.path.exists(beside):
                    inc = '"' + os.path.normpath(beside) + '"'
                leading.append(inc)
            elif is_header:
                return None, "includes a header after its code starts"
        elif word == "pragma":
            continue
        else:
            if not in_code:
                return None, "a directive before its leading includes end"
            d = DEFINE.match(line)
            if d:
                macros.append(d.group(1))
    text = "\n".join(lines)
    if NAMED_NAMESPACE.search(text):
        return None, "opens a named namespace"
    if UNSAFE_CODE.search(text):
        return None, "declares an extern object, replaces operator new, specialises a template or defines main"
    return (leading, sorted(set(macros))), None


def plan(size, sources):
    batch = []
    for s in sources:
        found, _ = analyse(s)
        if found is None:
            print("alone " + s)
        else:
            batch.append(s)
            if len(batch) == size:
                print("batch " + " ".join(batch))
                batch = []
    if len(batch) > 1:
        print("batch " + " ".join(batch))
    elif batch:
        print("alone " + batch[0])


def write(output, sources):
    prelude, seen, parts = [], set(), []
    for n, s in enumerate(sources):
        found, why = analyse(s)
        if found is None:
            sys.exit(f"vyrunity: {s} {why}; run cmake again to take it out of its batch")
        leading, macros = found
        for inc in leading:
            if inc not in seen:
                seen.add(inc)
                prelude.append(f"#include {inc}")
        parts.append(f"namespace vyr_unity_{n} {{\n#include \"{s}\"\n}}")
        parts.extend(f"#undef {m}" for m in macros)
    text = "/* Generated by cmake/vyrunity.py; do not edit. */\n" + "\n".join(prelude + parts) + "\n"
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "plan":
        plan(int(sys.argv[2]), sys.argv[3:])
    elif len(sys.argv) >= 3 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)
