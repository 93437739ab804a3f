#!/usr/bin/env python3
"""Holds the libraries to the layering that cmake/layering.txt states.

Usage: check_layering.py MANIFEST LAYERING

A library (with its parts) may use what lies below it: the libraries it links,
and what they link. It may also make the upward calls the layering file
allows, each named with its reason. Everything else fails:
  - a link to a library that is not in a lower layer, or a library in no layer;
  - an #include of a header that belongs to a library it may not use;
  - an #include of another library's private header, or of a library's
    private header from one of its public ones (what includes the public
    header could not compile it);
  - an undefined symbol in its objects that only such a library defines;
  - an allowed edge that nothing uses any more.
"""
import os
import re
import subprocess
import sys

from vyrmanifest import HEADER_EXT, Manifest, run_check

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
STRONG = set("TDBRGS")  # global definitions that one object alone makes


def read_layering(path):
    """-> (layers bottom first, {(from, to): reason}, [problems])"""
    layers, allowed, bad = [], {}, []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"layer\s+(\S+)", line)
            a = re.fullmatch(r"allow\s+(\S+)\s*->\s*(\S+)\s*:\s*(.+)", line)
            if m:
                layers.append(m.group(1))
            elif a:
                allowed[(a.group(1), a.group(2))] = a.group(3)
            else:
                bad.append(f"{path}:{n}: not a layer or allow line")
    return layers, allowed, bad


class Layering:
    def __init__(self, manifest, layers, allowed):
        self.m = manifest
        self.layers = layers
        self.allowed = allowed
        self.used = set()
        self.units = sorted({manifest.unit(t["name"]) for t in manifest.libraries()})
        self.links = {u: set() for u in self.units}
        for t in manifest.libraries():
            u = manifest.unit(t["name"])
            self.links[u] |= {manifest.unit(l) for l in t["links"]} - {u}
        self.below = {u: self._closure(u) for u in self.units}

    def _closure(self, u):
        seen, todo = set(), list(self.links[u])
        while todo:
            v = todo.pop()
            if v not in seen:
                seen.add(v)
                todo.extend(self.links.get(v, ()))
        return seen

    def may_use(self, u, v):
        if u == v or v in self.below[u]:
            return True
        if (u, v) in self.allowed:
            self.used.add((u, v))
            return True
        return False

    def link_problems(self):
        out = []
        rank = {name: i for i, name in enumerate(self.layers)}
        for u in self.units:
            if u not in rank:
                out.append(f"{u}: in no layer of the layering file")
        for u in self.units:
            for v in sorted(self.links[u]):
                if u in rank and v in rank and rank[v] >= rank[u]:
                    out.append(f"{u} links {v}, which is not below it")
        for (u, v) in self.allowed:
            if u not in self.links or v not in self.links:
                out.append(f"allowed edge {u} -> {v} names a library the build does not have")
        return out

    def include_problems(self):
        owner = {}
        for f, targets in self.m.owners().items():
            libs = {self.m.unit(t) for t in targets if self.m.targets[t]["kind"] == "library"}
            if len(libs) == 1:
                owner[f] = libs.pop()
        private = self.m.private_headers()
        out = []
        for f, u in sorted(owner.items()):
            rel = os.path.relpath(f, self.m.root)
            public = f.endswith(HEADER_EXT) and f not in private
            with open(f, encoding="utf-8", errors="replace") as src:
                for n, line in enumerate(src, 1):
                    inc = INCLUDE.match(line)
                    if not inc:
                        continue
                    for base in (self.m.root, os.path.dirname(f)):
                        target = os.path.normpath(os.path.join(base, inc.group(1)))
                        if target in owner:
                            v = owner[target]
                            if not self.may_use(u, v):
                                out.append(f"{rel}:{n}: {u} includes {inc.group(1)} of {v}")
                            elif target in private and u != v:
                                out.append(f"{rel}:{n}: {u} includes {inc.group(1)}, private to {v}")
                            elif target in private and public:
                                out.append(f"{rel}:{n}: public header includes {inc.group(1)}, private to {v}")
                            break
        return out

    def symbol_problems(self):
        defined, wanted = {}, {}
        for t in self.m.libraries():
            u = self.m.unit(t["name"])
            if not t["objects"]:
                continue
            out = subprocess.run(["nm", "-P", "-A"] + t["objects"], check=True, capture_output=True,
                                 text=True).stdout
            for line in out.splitlines():
                head, _, rest = line.rpartition(": ")
                fields = rest.split()
                if len(fields) < 2:
                    continue
                sym, kind = fields[0], fields[1]
                if kind in STRONG:
                    defined.setdefault(sym, u)
                elif kind == "U":
                    wanted.setdefault(u, {}).setdefault(sym, os.path.basename(head))
        bad = {}
        for u, syms in wanted.items():
            for sym, obj in syms.items():
                v = defined.get(sym)
                if v and not self.may_use(u, v):
                    bad.setdefault((u, v), []).append((sym, obj))
        out = []
        for (u, v), syms in sorted(bad.items()):
            names = demangle([s for s, _ in syms[:5]])
            where = ", ".join(f"{n} ({o})" for n, (_, o) in zip(names, syms))
            more = f" and {len(syms) - 5} more" if len(syms) > 5 else ""
            out.append(f"{u} calls {v}: {where}{more}")
        return out

    def unused_allowances(self):
        return [f"allowed edge {u} -> {v} is not used any more" for (u, v) in sorted(self.allowed)
                if (u, v) not in self.used]


def demangle(names):
    try:
        r = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True)
        return r.stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return names


def problems(manifest, layering_path, with_symbols=True):
    layers, allowed, out = read_layering(layering_path)
    lay = Layering(manifest, layers, allowed)
    out += lay.link_problems()
    out += lay.include_problems()
    if with_symbols:
        out += lay.symbol_problems()
        out += lay.unused_allowances()
    return out


def check(argv):
    found = problems(Manifest.load(argv[1]), argv[2])
    return found, f"{len(found)} problems"


if __name__ == "__main__":
    sys.exit(run_check(__doc__, sys.argv, (3,), check))
