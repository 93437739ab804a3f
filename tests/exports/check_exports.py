#!/usr/bin/env python3
"""Checks the dynamic symbol table of libvyrend.so.

Usage: check_exports.py LIB OBJECT_LIST REQUIRED_DIR (every *.txt there lists
names, demangled; OBJECT_LIST the library's objects, as cmake/vyrexports.py
reads it).

The library exports exactly what its objects mark VYR_EXPORT: nothing unmarked
leaks out, nothing marked is hidden. Nothing the platform layer defines and no
name the C or C++ runtime also defines is exported (a client or the runtime
itself would bind to ours). Every required name is exported; a name listed
with a leading "!" must not be.
"""
import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import vyrexports  # noqa: E402

LINKER = {"_init", "_fini", "_edata", "_end", "__bss_start"}
PLATFORM = "vyr_platform"
RUNTIMES = ("libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1")


def dynamic_symbols(lib, demangle=False):
    """The library's defined dynamic symbols, demangled or as linked."""
    out = subprocess.run(["nm", "-D", "--defined-only"] + (["-C"] if demangle else []) + [lib], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            names.add(parts[2].split("@")[0])
    return names


def runtime_symbols():
    names = set()
    for r in RUNTIMES:
        path = subprocess.run(["g++", "-print-file-name=" + r], check=True, capture_output=True,
                              text=True).stdout.strip()
        if os.path.isabs(path):
            names |= dynamic_symbols(os.path.realpath(path))
    return names


def problems(lib, object_list, required_dir):
    libs = vyrexports.read_list(object_list)
    marked = vyrexports.marked_symbols([o for objs in libs.values() for o in objs])
    linked = dynamic_symbols(lib) - LINKER
    out = [f"exported without a mark: {n}" for n in sorted(linked - marked)]
    out += [f"marked but hidden: {n}" for n in sorted(marked - linked)]
    platform = vyrexports.default_symbols(libs.get(PLATFORM, []))
    out += [f"platform-layer name exported: {n}" for n in sorted(linked & platform)]
    out += [f"runtime name exported: {n}" for n in sorted(linked & runtime_symbols())]
    names = dynamic_symbols(lib, demangle=True)
    required = []
    for path in sorted(glob.glob(os.path.join(required_dir, "*.txt"))):
        with open(path, encoding="utf-8") as f:
            required += [l.strip() for l in f if l.strip() and not l.startswith("#")]
    out += [f"missing export: {r}" for r in required if not r.startswith("!") and r not in names]
    out += [f"exported though listed as absent: {r[1:]}" for r in required if r.startswith("!") and r[1:] in names]
    return out, f"{len(linked)} exported symbols, {len(required)} required"


def main():
    found, summary = problems(*sys.argv[1:4])
    for p in found:
        print(p)
    print(summary)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
