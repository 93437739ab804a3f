#!/usr/bin/env python3
"""The shared library starts from its load sequence alone.

Usage: check_init_array.py LIB [LOAD_CONSTRUCTOR]

Every entry of the library's .init_array must be the toolchain's own
(frame_dummy), the library's one load constructor (vyrLibraryLoad() unless
named), or, in a library linked against a sanitizer runtime, a sanitizer's
module constructor. Anything else is a dynamic initialiser of some
translation unit, run in link order before the load sequence.
"""
import re
import subprocess
import sys

TOOLCHAIN = {"frame_dummy"}
# GCC's sanitizers register each unit from a constructor of their reserved
# priority 99; the name carries the priority, a user's constructor its own name.
SANITIZER = re.compile(r"^(_GLOBAL_)?_sub_I_00099_")
SANITIZER_RUNTIME = re.compile(r"\[(lib[at]san|libubsan)\.so")


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def init_array_targets(lib):
    """The addresses the library's .init_array holds once relocated."""
    addr = size = None
    for line in run("readelf", "-SW", lib).splitlines():
        m = re.search(r"\]\s+\.init_array\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if m:
            addr, size = int(m.group(1), 16), int(m.group(2), 16)
    if addr is None:
        return []
    slots = {a: None for a in range(addr, addr + size, 8)}
    raw = bytearray()
    for line in run("readelf", "-x", ".init_array", lib).splitlines():
        m = re.match(r"\s+0x[0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line)
        if m:
            raw += bytes.fromhex(m.group(1).replace(" ", ""))
    for i, a in enumerate(slots):
        slots[a] = int.from_bytes(raw[i * 8:i * 8 + 8], "little")
    for line in run("readelf", "-rW", lib).splitlines():
        f = line.split()
        if len(f) >= 4 and re.fullmatch(r"[0-9a-f]{16}", f[0]) and int(f[0], 16) in slots:
            if f[2] == "R_X86_64_RELATIVE":
                slots[int(f[0], 16)] = int(f[3], 16)
            else:
                slots[int(f[0], 16)] = int(f[3], 16) + int(f[-1], 16)
    return list(slots.values())


def function_names(lib):
    """address -> demangled names of the functions there, local ones too."""
    names = {}
    for line in run("nm", "-C", "--defined-only", lib).splitlines():
        f = line.split(" ", 2)
        if len(f) == 3 and f[1] in "tTwW":
            names.setdefault(int(f[0], 16), []).append(f[2])
    return names


def problems(lib, load="vyrLibraryLoad()"):
    sanitized = bool(SANITIZER_RUNTIME.search(run("readelf", "-d", lib)))
    names = function_names(lib)
    if not names:
        return [f"{lib}: no symbol table to name the .init_array entries"]
    out = []
    for target in init_array_targets(lib):
        here = names.get(target, [f"0x{target:x}"])
        if any(n in TOOLCHAIN or n == load or (sanitized and SANITIZER.match(n)) for n in here):
            continue
        out.append(f".init_array runs {' / '.join(here)} before the load sequence")
    return out


def main(argv):
    found = problems(*argv[1:3])
    for p in found:
        print(p)
    print(f"{len(found)} unexpected .init_array entries")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
