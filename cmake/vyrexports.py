#!/usr/bin/env python3
"""What libvyrend.so exports, read from the objects it links.

Usage: vyrexports.py OBJECT_LIST VERSION_SCRIPT NODE

The library is compiled with hidden visibility, so a defined global symbol of
default visibility in its objects is one the code marked VYR_EXPORT: a marked
function or variable, or the vtable, VTT, typeinfo or thunk of a marked class.
The version script written here exports exactly those, under the one
version node NODE (VYREND_<major>), and hides the rest.
OBJECT_LIST names a library and one of its objects a line, tab-separated.
tests/exports/check_exports.py holds the built library to the same set.
"""
import re
import subprocess
import sys

# Default visibility that no mark of ours gave: the standard library's
# headers declare their namespaces visible, so its template instantiations
# and their guard variables come out default in every object that uses them;
# the sanitizers add their own default symbols beside each exported global.
# Matched on the mangled name (special-name prefix, local-entity and nesting
# marks, qualifiers, then the namespace), where a demangled one would start
# with a return type.
UNMARKED = re.compile(r"^_Z(T[VTIS]|GV|TH|TW)?Z?N?[rVKRO]*(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx|10__cxxabiv1)"
                      r"|^(__odr_asan_gen_|__asan_|__ubsan_|__sancov_|__tsan_)")

DEFINED_BINDINGS = {"GLOBAL", "WEAK", "UNIQUE"}


def read_list(path):
    """-> {library: [objects]}"""
    libs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            lib, _, obj = line.rstrip("\n").partition("\t")
            if obj:
                libs.setdefault(lib, []).append(obj)
    return libs


def default_symbols(objects):
    """Defined symbols of default visibility and global, weak or unique binding."""
    names = set()
    for start in range(0, len(objects), 200):
        out = subprocess.run(["readelf", "-sW", *objects[start:start + 200]], check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            # Num: Value Size Type Bind Vis Ndx Name
            f = line.split()
            if len(f) >= 8 and f[0].endswith(":") and f[4] in DEFINED_BINDINGS and f[5] == "DEFAULT" \
                    and f[6] != "UND":
                names.add(f[7])
    return names


def marked_symbols(objects):
    return {n for n in default_symbols(objects) if not UNMARKED.match(n)}


def version_script(names, node):
    lines = ["/* Generated at build time from the VYR_EXPORT marks; see cmake/vyrexports.py. */", node + " {",
             "  global:"]
    lines += ["    %s;" % n for n in sorted(names)]
    lines += ["  local: *;", "};", ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    objects_path, out, node = sys.argv[1:4]
    objects = [o for objs in read_list(objects_path).values() for o in objs]
    text = version_script(marked_symbols(objects), node)
    try:
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except FileNotFoundError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
