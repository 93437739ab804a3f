#!/usr/bin/env python3
"""Every source and header of the tree is formatted as .clang-format says.

Usage: check_format.py MANIFEST [CLANG_FORMAT]

Lists each file clang-format would change; `clang-format -i FILE` mends it.
"""
import os
import subprocess
import sys

from vyrmanifest import Manifest


def unformatted(files, tool):
    out = []
    for i in range(0, len(files), 50):
        chunk = files[i:i + 50]
        r = subprocess.run([tool, "--dry-run", "-Werror"] + chunk, capture_output=True, text=True)
        if r.returncode:
            out += sorted({line.split(":", 1)[0] for line in r.stderr.splitlines() if ": error:" in line})
    return out


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    m = Manifest.load(argv[1])
    tool = argv[2] if len(argv) == 3 else "clang-format"
    files = [f for f in m.code_files() if not f.endswith(".def")]
    bad = unformatted(files, tool)
    for f in bad:
        print(f"{os.path.relpath(f, m.root)}: not formatted")
    print(f"{len(files)} files, {len(bad)} not formatted")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
