#!/usr/bin/env python3
"""Checks the dynamic symbol table of libvyrend.so.

Usage: check_exports.py LIB OBJECT_LIST REQUIRED_DIR NODE (every *.txt there
lists names, demangled; OBJECT_LIST the library's objects, as
cmake/vyrexports.py reads it; NODE the version node of the exports).

The library exports exactly what its objects mark VYR_EXPORT: nothing unmarked
leaks out, nothing marked is hidden. Every export carries the version NODE,
the one node the library defines. Nothing the platform layer defines and no
name the C or C++ runtime also defines is exported (a client or the runtime
itself would bind to ours). No call to a function the library defines goes
through its PLT: such a call could land in a host's function of the same
name. Every required name is exported; a name listed with a leading "!" must
not be.
"""
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import vyrexports  # noqa: E402

LINKER = {"_init", "_fini", "_edata", "_end", "__bss_start"}
PLATFORM = "vyr_platform"
RUNTIMES = ("libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1")


def versioned_symbols(lib, demangle=False):
    """name -> version of the library's defined dynamic symbols ("" for
    none), the names demangled or as linked."""
    out = subprocess.run(["nm", "-D", "--defined-only", "--with-symbol-versions"] + (["-C"] if demangle else []) +
                         [lib], check=True, capture_output=True, text=True).stdout
    names = {}
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            name, _, version = parts[2].partition("@")
            names[name] = version.lstrip("@")
    return names


def dynamic_symbols(lib, demangle=False):
    """The library's defined dynamic symbols, demangled or as linked."""
    return set(versioned_symbols(lib, demangle))


def version_nodes(lib):
    """The version nodes the library defines, less the base one (its soname)."""
    out = subprocess.run(["readelf", "-VW", lib], check=True, capture_output=True, text=True).stdout
    return re.findall(r"Flags: (?!BASE)\S+\s+Index: \d+\s+Cnt: \d+\s+Name: (\S+)", out)


def plt_bound(lib):
    """Names the library's PLT slots are bound to."""
    out = subprocess.run(["readelf", "-rW", lib], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        # Offset Info Type Symbol's-value Symbol's-name + addend
        f = line.split()
        if len(f) >= 5 and f[2].endswith("_JUMP_SLOT"):
            names.add(f[4].split("@")[0])
    return names


def runtime_symbols():
    names = set()
    for r in RUNTIMES:
        path = subprocess.run(["g++", "-print-file-name=" + r], check=True, capture_output=True,
                              text=True).stdout.strip()
        if os.path.isabs(path):
            names |= dynamic_symbols(os.path.realpath(path))
    return names


def problems(lib, object_list, required_dir, node):
    libs = vyrexports.read_list(object_list)
    marked = vyrexports.marked_symbols([o for objs in libs.values() for o in objs])
    nodes = version_nodes(lib)
    # A version node is itself a symbol of the dynamic table.
    versions = {n: v for n, v in versioned_symbols(lib).items() if n not in LINKER and n not in nodes}
    linked = set(versions)
    out = [f"exported without a mark: {n}" for n in sorted(linked - marked)]
    out += [f"marked but hidden: {n}" for n in sorted(marked - linked)]
    out += [f"exported outside the version node {node}: {n}" for n in sorted(linked) if versions[n] != node]
    out += [f"version node other than {node}: {v}" for v in nodes if v != node]
    out += [f"called through the PLT though defined here: {n}" for n in sorted(plt_bound(lib) & linked)]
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
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    found, summary = problems(*sys.argv[1:5])
    for p in found:
        print(p)
    print(summary)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
