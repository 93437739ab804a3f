"""Prints "<registry name>\t<shape>" for every type of the generator's model dump.

The shape is the text that ndShape() (nd_shape.h) makes from a registered
descriptor; a test compares the two line by line.
"""

import json
import sys


def shape(t):
    s = "" if t["counted"] else "uncounted "
    s += t["kind"]
    items = []
    if t["kind"] == "struct":
        if t["base"]:
            s += " < " + t["base"]
        items = ["%s %s%s" % (a["name"], a["type"], "?" if a["optional"] else "") for a in t["attributes"]]
    elif t["kind"] == "union":
        items = ["discr int"] + [
            "%d %s %s%s" % (c["label"], c["name"], c["type"], "?" if c["optional"] else "") for c in t["cases"]
        ]
    else:
        s += " of %s flag %d" % (t["element"], t["flag"])
    if items:
        s += ": " + "; ".join(items)
    return s


def main(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    for m in data["modules"]:
        for t in m["types"]:
            print("%s\t%s" % (t["name"], shape(t)))


if __name__ == "__main__":
    main(sys.argv[1])
