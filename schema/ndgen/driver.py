"""Driver: load and check the whole source, then run every emitter into the output directory.

Each emitter is a module with emit(schema, out_dir, write_if_changed); it names its
outputs relative to out_dir. write_if_changed(relpath, text) writes only when the
bytes differ, so an unchanged output keeps its time stamp and nothing rebuilds.
"""

import argparse
import os
import sys
import tempfile

from . import emit_bind, emit_cpp, emit_dump, emit_editable, load
from .errors import SchemaError

# Every emitter, in the order they run. Add new ones here.
EMITTERS = [emit_dump, emit_cpp, emit_bind, emit_editable]


class Writer:
    """write_if_changed for one output directory; dry runs only record the names."""

    def __init__(self, out_dir, dry_run=False):
        self.out_dir = out_dir
        self.dry_run = dry_run
        self.outputs = []  # relative paths, in emitted order
        self.written = []  # relative paths actually rewritten

    def __call__(self, relpath, text):
        if relpath in self.outputs:
            raise ValueError("output '%s' emitted twice" % relpath)
        self.outputs.append(relpath)
        if self.dry_run:
            return False
        data = text.encode("utf-8")
        path = os.path.join(self.out_dir, relpath)
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    return False
        except FileNotFoundError:
            pass
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path) or ".", prefix=".ndgen-")
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(data)
            os.replace(tmp, path)
        except BaseException:
            os.unlink(tmp)
            raise
        self.written.append(relpath)
        return True


def run(source_dir, out_dir, dry_run=False, emitters=None):
    """Load source_dir and run the emitters; returns the Writer (outputs, written)."""
    schema = load(source_dir)
    writer = Writer(out_dir, dry_run)
    for e in EMITTERS if emitters is None else emitters:
        e.emit(schema, out_dir, writer)
    return writer


def main(argv=None):
    ap = argparse.ArgumentParser(prog="ndgen", description="Generate the ND classes from the schema source.")
    ap.add_argument("source_dir", help="directory of the .nds files (schema/nd)")
    ap.add_argument("out_dir", help="directory the generated files go to")
    ap.add_argument("--list-outputs", action="store_true",
                    help="check the source and print the output paths, one a line, writing nothing")
    args = ap.parse_args(argv)
    try:
        w = run(args.source_dir, args.out_dir, dry_run=args.list_outputs)
    except SchemaError as e:
        sys.stderr.write(str(e) + "\n")
        return 1
    if args.list_outputs:
        sys.stdout.write("".join(o + "\n" for o in w.outputs))
    return 0
