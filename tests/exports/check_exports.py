#!/usr/bin/env python3
"""Checks the dynamic symbol table of libvyrend.so.

Usage: check_exports.py LIB OBJECT_LIST REQUIRED_DIR (every *.txt there lists
names; OBJECT_LIST the objects the library links, one a line).

The library exports exactly what its objects mark VYR_EXPORT (nothing unmarked
leaks out, nothing marked is hidden), every required name is exported, and
everything exported belongs to the system's own API (no platform layer, no
runtime internals leaking out).
"""
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import vyrexports  # noqa: E402

ALLOWED = re.compile(
    r"^(qmo|rtl_|win32|Vyre|IsVyre|SetDebug|getmem|relocmem|rlsmem|xar_|har_|x[a-z]|jix|ND_|"
    r"thr|pfa_|viz_|dbg_|msg_|u(8|16|32)stou|operator.*\b(qmo|x[a-z]|jix|ND_))"
)
LINKER = {"_init", "_fini", "_edata", "_end", "__bss_start"}
CXX_PREFIX = re.compile(r"^(vtable for |typeinfo for |typeinfo name for |VTT for |non-virtual thunk to )")


def exported(lib, demangle):
    """The library's defined dynamic symbols, demangled or as linked."""
    out = subprocess.run(["nm", "-D", "--defined-only"] + (["-C"] if demangle else []) + [lib], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] not in ("U", "w", "v"):
            names.add(parts[2].split("@")[0])
    return names


def main():
    lib, object_list, required_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    marked = vyrexports.marked_symbols(vyrexports.read_list(object_list))
    linked = exported(lib, demangle=False) - LINKER
    for n in sorted(linked - marked):
        print("exported without a mark:", n)
    for n in sorted(marked - linked):
        print("marked but hidden:", n)
    names = exported(lib, demangle=True)
    required = []
    for path in sorted(glob.glob(os.path.join(required_dir, "*.txt"))):
        required += [l.strip() for l in open(path) if l.strip() and not l.startswith("#")]
    missing = [r for r in required if r not in names]
    stray = sorted(n for n in names - LINKER if not ALLOWED.match(CXX_PREFIX.sub("", n)))
    for m in missing:
        print("missing export:", m)
    for s in stray:
        print("unexpected export:", s)
    print(f"{len(names)} exported symbols, {len(required)} required")
    return 1 if missing or stray or linked != marked else 0


if __name__ == "__main__":
    sys.exit(main())
