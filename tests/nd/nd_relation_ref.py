"""Reference evaluation of structural relations, written from the relation
tables alone: reads one ND XML document whose sequence holds the parameter
definitions, two value dictionaries, the J03 parameter array and then the
relation roots, and prints one line per root in the tests' form.

Usage: nd_relation_ref.py DOCUMENT
"""
import struct
import sys
import xml.etree.ElementTree as ET

XSI = "{http://www.w3.org/2001/XMLSchema-instance}"
INT_NULL = -2**31
BOOL_NULL = 0x80
REAL_NULL = 1e126


class Doc:
    def __init__(self, root):
        self.ids = {e.get("id"): e for e in root.iter() if e.get("id") is not None}

    def deref(self, e):
        """The element itself, or what its href names; None for a null one."""
        while e is not None and e.get("href"):
            e = self.ids[e.get("href").lstrip("#")]
        if e is None or e.get(XSI + "null") == "true":
            return None
        return e

    def child(self, e, tag):
        return self.deref(e.find(tag))

    def text(self, e, tag):
        c = e.find(tag)
        if c is None or c.get(XSI + "null") == "true":
            return None
        return c.text or ""

    def int_(self, e, tag):
        t = self.text(e, tag)
        return INT_NULL if t is None else int(t)

    def bool_(self, e, tag):
        t = self.text(e, tag)
        return BOOL_NULL if t is None else (1 if t == "true" else 0)

    def real(self, e, tag):
        t = self.text(e, tag)
        return REAL_NULL if t is None else float(t)

    def items(self, e):
        return [] if e is None else [self.deref(i) for i in e.findall("item")]

    def simple(self, e):
        """(case, payload), case None when unset; None for a null element."""
        if e is None:
            return None
        d = self.text(e, "discr")
        d = None if d is None else int(d)
        payload = None
        if d == 1:
            payload = self.bool_(e, "Bool")
        elif d == 2:
            payload = self.int_(e, "Integer")
        elif d == 3:
            payload = self.real(e, "Real")
        elif d in (4, 5):
            payload = self.text(e, "String" if d == 4 else "TimeString")
        elif d in (6, 7, 8):
            tag, attr = {6: ("Icon", "Name"), 7: ("Link", "URL"), 8: ("User", "Email")}[d]
            h = self.child(e, tag)
            payload = None if h is None else ("h", self.text(h, attr))
        elif d is not None and d not in (1, 2, 3, 4, 5, 6, 7, 8):
            payload = None
        return (d, payload)

    def value(self, e):
        """A value: {'s': simple or None}; None for a null element."""
        if e is None:
            return None
        return {"s": self.simple(self.child(e, "Value"))}


def wrap32(n):
    return (n + 2**31) % 2**32 - 2**31


def result(case, payload):
    return {"s": (case, payload)}


def boolean(cond):
    return result(1, 1 if cond else 0)


class Model:
    def __init__(self, doc, defs, dict1, dict2, params):
        self.doc = doc
        self.defs = doc.items(defs)
        self.dicts = [self.entries(dict1), self.entries(dict2)]
        self.params = doc.items(params)

    def entries(self, e):
        out = {}
        for item in ([] if e is None else e.findall("item")):
            key = self.doc.text(item, "key")
            if key not in out:
                out[key] = self.doc.child(item, "value")
        return out

    def find_definition(self, name):
        if name is None:
            return None
        for d in self.defs:
            if d is not None and self.doc.text(d, "VyrEName") == name:
                return d
        return None

    def value_of(self, name):
        if name is None:
            return None
        for entries in self.dicts:
            v = entries.get(name)
            if v is not None:
                return self.doc.value(v)
        for p in self.params:
            if p is None:
                continue
            d, v = self.doc.child(p, "Definition"), self.doc.child(p, "Value")
            if d is None or v is None or self.doc.text(d, "VyrEName") != name:
                continue
            s = self.doc.simple(self.doc.child(v, "Value"))
            if s is not None and s[0] not in (1, 2, 3, 4, 5):
                s = (None, None)
            return {"s": s}
        return None


def apply_scalar(code, a, b, add):
    if code == 1:
        return add(a, b)
    if code == 2:
        return boolean(a == b)
    if code == 3:
        return boolean(a < b)
    if code == 4:
        return boolean(a > b)
    if code == 5:
        return boolean(a != 0 or b != 0)
    if code == 6:
        return boolean(a != 0 and b != 0)
    return None


def apply_string(code, a, b):
    if code == 1:
        return result(4, None if a is None and b is None else (a or "") + (b or ""))
    if code == 2:
        return boolean(a == b)
    if code in (3, 4):
        # The null string comes before every set one.
        ka = (0, b"") if a is None else (1, a.encode("utf-8"))
        kb = (0, b"") if b is None else (1, b.encode("utf-8"))
        return boolean(ka < kb if code == 3 else ka > kb)
    if code == 5:
        return boolean(a is not None or b is not None)
    if code == 6:
        return boolean(a is not None and b is not None)
    return None


def apply_handle(case, code, a, b):
    if code == 1:
        return result(case, None)
    if code == 2:
        return None if a is None or b is None else boolean(a[1] == b[1])
    if code in (3, 4):
        return boolean(False)
    if code == 5:
        return boolean(a is not None or b is not None)
    if code == 6:
        return boolean(a is not None and b is not None)
    return None


class Evaluator:
    def __init__(self, doc, model):
        self.doc = doc
        self.model = model

    def operand(self, e, tag):
        op = self.doc.child(e, tag)
        return None if op is None else self.doc.child(op, "Relation")

    def relation(self, node):
        if node is None:
            return None
        d = self.doc.text(node, "discr")
        d = None if d is None else int(d)
        if d == 1:
            return self.doc.value(self.doc.child(node, "Literal"))
        if d == 2:
            return self.model.value_of(self.doc.text(node, "Reference"))
        if d in (3, 4, 5):
            op = self.doc.child(node, {3: "UnOper", 4: "BinOper", 5: "Switch"}[d])
            if op is None:
                return None
            return [self.unary, self.binary, self.switch][d - 3](op)
        return None

    def unary(self, op):
        x = self.relation(self.operand(op, "Operand"))
        s = None if x is None else x["s"]
        is_set = s is not None and s[0] is not None
        code = self.doc.int_(op, "Operation")
        if code == 0:
            return boolean(is_set)
        if code == 1 and is_set:
            case, v = s
            if case == 1:
                return boolean(v == 0)
            if case == 2:
                return boolean(v == 0)
            if case == 4:
                return boolean(v is None)
        return None

    def enumeration(self, node):
        """(found, list of entries or None)."""
        if node is None or self.doc.text(node, "discr") != "2":
            return False, None
        d = self.model.find_definition(self.doc.text(node, "Reference"))
        if d is None:
            return False, None
        r = self.doc.child(d, "Restriction")
        if r is None or self.doc.text(r, "discr") != "2":
            return False, None
        lst = self.doc.child(r, "Enum")
        return True, None if lst is None else self.doc.items(lst)

    def position(self, entries, s):
        if entries is None:
            return -1
        for i, e in enumerate(entries):
            if e is None:
                continue
            t = self.doc.value(e)["s"]
            if t is None or t[0] != s[0]:
                continue
            case = t[0]
            if case in (1, 2, 4, 5) and t[1] == s[1]:
                return i
            if case in (6, 8) and t[1] is not None and s[1] is not None and t[1][1] == s[1][1]:
                return i
        return -1

    def binary(self, op):
        n1, n2 = self.operand(op, "Operand1"), self.operand(op, "Operand2")
        x, y = self.relation(n1), self.relation(n2)
        if x is None or y is None or x["s"] is None or y["s"] is None:
            return None
        s1, s2 = x["s"], y["s"]
        if s1[0] != s2[0]:
            return None
        code = self.doc.int_(op, "Operation")
        if code in (3, 4):
            found, entries = self.enumeration(n1)
            if not found:
                found, entries = self.enumeration(n2)
            if found:
                p1, p2 = self.position(entries, s1), self.position(entries, s2)
                if p1 < 0 or p2 < 0:
                    return None
                return apply_scalar(code, p1, p2, None)
        case, a, b = s1[0], s1[1], s2[1]
        if case == 1:
            return apply_scalar(code, a, b, lambda a, b: result(2, a + b))
        if case == 2:
            return apply_scalar(code, a, b, lambda a, b: result(2, wrap32(a + b)))
        if case == 3:
            return apply_scalar(code, a, b, lambda a, b: result(3, a + b))
        if case in (4, 5):
            return apply_string(code, a, b)
        if case in (6, 7, 8):
            return apply_handle(case, code, a, b)
        return None

    def switch(self, op):
        x = self.relation(self.operand(op, "Discriminator"))
        if x is None or x["s"] is None or x["s"][0] != 1:
            return None
        return self.relation(self.operand(op, "Variant1" if x["s"][1] != 0 else "Variant2"))


def text_of(s):
    return "null" if s is None else "'" + s.encode("utf-8").hex() + "'"


def describe(v):
    if v is None:
        return "null"
    s = v["s"]
    if s is None:
        return "novalue"
    case, p = s
    if case is None:
        return "unset"
    if case == 1:
        return "Bool %d" % p
    if case == 2:
        return "Integer %d" % p
    if case == 3:
        if p != p:
            return "Real nan"
        return "Real %016x" % struct.unpack("<Q", struct.pack("<d", p))[0]
    if case in (4, 5):
        return ("String " if case == 4 else "TimeString ") + text_of(p)
    name = {6: "Icon ", 7: "Link ", 8: "User "}[case]
    return name + ("null" if p is None else text_of(p[1]))


def main():
    root = ET.parse(sys.argv[1]).getroot()
    doc = Doc(root)
    body = root.find("{http://schemas.xmlsoap.org/soap/envelope/}Body")
    items = doc.items(body[0])
    model = Model(doc, *items[:4])
    ev = Evaluator(doc, model)
    for node in items[4:]:
        print(describe(ev.relation(node)))


main()
