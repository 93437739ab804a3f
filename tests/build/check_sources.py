#!/usr/bin/env python3
"""Every source and test file under a code folder belongs to exactly one target.

Usage: check_sources.py MANIFEST

A .cpp belongs to the one target that compiles it (a test may compile a
library's part again when it says so: REBUILDS). A header or .def list
belongs to the target that compiles the sources beside it; headers shared
by several test executables are fine, but a header that two libraries claim,
or that no target claims, is not. A folder belongs to one library: the
sources of two libraries (other than a library and its parts) never share one.
"""
import os
import sys

from vyrmanifest import HEADER_EXT, SOURCE_EXT, Manifest, run_check


def problems(m):
    out = []
    for f, owners in sorted(m.owners().items()):
        rel = os.path.relpath(f, m.root)
        libs = {m.unit(o) for o in owners if m.targets[o]["kind"] == "library"}
        if not owners:
            out.append(f"{rel}: belongs to no target")
        elif f.endswith(HEADER_EXT):
            if len(libs) > 1:
                out.append(f"{rel}: claimed by several libraries: {', '.join(sorted(libs))}")
        elif len(owners) > 1:
            out.append(f"{rel}: compiled by several targets: {', '.join(sorted(owners))}")
    folders = {}
    for t in m.libraries():
        for s in t["sources"]:
            if s.endswith(SOURCE_EXT):
                folders.setdefault(os.path.dirname(s), set()).add(m.unit(t["name"]))
    for d, libs in sorted(folders.items()):
        if len(libs) > 1:
            out.append(f"{os.path.relpath(d, m.root)}/: compiled into several libraries: {', '.join(sorted(libs))}")
    return out


def check(argv):
    m = Manifest.load(argv[1])
    found = problems(m)
    return found, f"{len(m.owners())} files, {len(found)} problems"


if __name__ == "__main__":
    sys.exit(run_check(__doc__, sys.argv, (2,), check))
