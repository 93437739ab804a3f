#!/usr/bin/env python3
"""Every source and header of the tree is formatted as .clang-format says.

Usage: check_format.py MANIFEST [CLANG_FORMAT]

Lists each file clang-format would change; `clang-format -i FILE` mends it.
"""
import os
import subprocess
import sys

from vyrmanifest import Manifest, run_check


def unformatted(files, tool):
    out = []
    for i in range(0, len(files), 50):
        chunk = files[i:i + 50]
        r = subprocess.run([tool, "--dry-run", "-Werror"] + chunk, capture_output=True, text=True)
        if r.returncode:
            out += sorted({line.split(":", 1)[0] for line in r.stderr.splitlines() if ": error:" in line})
    return out


def check(argv):
    m = Manifest.load(argv[1])
    tool = argv[2] if len(argv) == 3 else "clang-format"
    files = [f for f in m.code_files() if not f.endswith(".def")]
    bad = [f"{os.path.relpath(f, m.root)}: not formatted" for f in unformatted(files, tool)]
    return bad, f"{len(files)} files, {len(bad)} not formatted"


if __name__ == "__main__":
    sys.exit(run_check(__doc__, sys.argv, (2, 3), check))
