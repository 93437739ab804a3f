"""Reads the build manifest that CMake writes (cmake/VyrLibrary.cmake) and
answers the questions both build checks ask: which files each target owns,
and which unit (a library together with its parts) a library belongs to."""
import json
import os
import sys

SOURCE_EXT = (".cpp", ".c")
HEADER_EXT = (".h", ".def")
# Folders that hold no target's files: the build's own scripts and data.
NOT_CODE = {"cmake", "scripts", ".git", ".ci"}


class Manifest:
    def __init__(self, data):
        self.root = os.path.normpath(data["root"])
        self.binary = os.path.normpath(data["binary"])
        self.targets = {t["name"]: t for t in data["targets"]}
        for t in self.targets.values():
            t["objects"] = [o for o in t["objects"] if o]
            t.setdefault("private_headers", [])

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as f:
            return cls(json.load(f))

    def libraries(self):
        return [t for t in self.targets.values() if t["kind"] == "library"]

    def unit(self, name):
        """A library's unit: the library it is a part of, else itself."""
        t = self.targets[name]
        return t["part_of"] or name

    def private_headers(self):
        """Header -> the unit whose own sources alone may include it."""
        return {h: self.unit(t["name"]) for t in self.libraries() for h in t["private_headers"]}

    def code_files(self):
        """Every source and header under the tree's code folders."""
        out = []
        for dirpath, dirnames, filenames in os.walk(self.root):
            rel = os.path.relpath(dirpath, self.root)
            top = rel.split(os.sep)[0]
            if rel != "." and (top in NOT_CODE or top.startswith(".") or top.startswith("build")
                    or os.path.commonpath([dirpath, self.binary]) == self.binary):
                dirnames[:] = []
                continue
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SOURCE_EXT + HEADER_EXT):
                    out.append(os.path.join(dirpath, f))
        return out

    def owners(self):
        """File -> the set of targets that own it. A source belongs to the
        targets that list it (a rebuilt part's sources stay its library's
        alone); a header to the targets that list it or that compile a source
        in its folder."""
        listed = {}
        folders = {}
        for t in self.targets.values():
            rebuilt = set()
            if t["rebuilds"]:
                r = self.targets[t["rebuilds"]]
                rebuilt = set(r["sources"])
            for s in t["sources"]:
                if s in rebuilt:
                    continue
                listed.setdefault(s, set()).add(t["name"])
                if s.endswith(SOURCE_EXT):
                    folders.setdefault(os.path.dirname(s), set()).add(t["name"])
        own = {}
        for f in self.code_files():
            o = set(listed.get(f, ()))
            if f.endswith(HEADER_EXT):
                o |= folders.get(os.path.dirname(f), set())
            own[f] = o
        return own


def run_check(doc, argv, arg_counts, check):
    """The command line of a check: usage (the docstring's third line) on a
    wrong argument count, else each problem check(argv) finds on a line of
    its own and a summary; exit status 1 when there are any."""
    if len(argv) not in arg_counts:
        print(doc.strip().splitlines()[2], file=sys.stderr)
        return 2
    found, summary = check(argv)
    for p in found:
        print(p)
    print(summary)
    return 1 if found else 0
