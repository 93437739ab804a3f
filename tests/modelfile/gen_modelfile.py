#!/usr/bin/env python3
"""Writes model-file fixtures, byte for byte, into the directory argv[1].

Layout: first line, "#-" lines, "#-END_OF_VIZ_HEADER", banner line, TOC
block 0 (format 2: 81-byte lines filled with '#'), sections, "#END_OF_VIZ".
"""
import os
import sys

ROW_WIDTH = 69
CMNM_CHUNK = 57


def first_line(type_name, version, ltc, language, exact=1, body=1, extra=(0, 0, 0), offset=0):
    fields = "#VIZ:2 %s %d %d %d %d %d %d %d %d" % ((type_name, version, ltc, language, exact, body) + tuple(extra))
    if version >= 960:
        fields += " %08x" % offset
    return (fields + " \\\n").encode()


def row(text):
    raw = text.encode("utf-8")[:ROW_WIDTH]
    return raw.ljust(ROW_WIDTH, b" ") + b"\\\n"


def rows(vers=(0, 0), host="", dbid="", revs="", rell="", uobj=(0, 0, 0), mach="", cmnm="", extra=()):
    out = [row("#- VERS %d %d" % vers), row("#- HOST " + host), row("#- LINK "), row("#- DBID " + dbid),
           row("#- REVS %d,%s" % (len(revs.encode()), revs)), row("#- RELL %d,%s" % (len(rell.encode()), rell)),
           row("#- UOBJ_ID %d %d %d" % uobj), row("#- MACH " + mach)]
    for i in range(0, len(cmnm), CMNM_CHUNK):
        chunk = cmnm[i:i + CMNM_CHUNK]
        out.append(row("#- CMNM %03x%s" % (len(chunk.encode()), chunk)))
    out.extend(row(t) for t in extra)
    return b"".join(out)


HEADER_END = b"#-END_OF_VIZ_HEADER\n"
END = b"#END_OF_VIZ\n"


def toc_line(text=""):
    return text.encode().ljust(80, b"#")[:80] + b"\n"


def toc_block(lines, entries=()):
    block = toc_line("#VIZ_TOC 2 %d 81 17" % lines)
    for i in range(lines):
        block += toc_line(entries[i] if i < len(entries) else "")
    return block


def model_file(type_name="PART", version=1474, ltc=880, language=800, lines=32, banner="Vyr/Test fixture",
               **meta):
    head_rows = rows(**meta) + HEADER_END
    probe = first_line(type_name, version, ltc, language)
    offset = len(probe) + len(head_rows)
    data = first_line(type_name, version, ltc, language, offset=offset) + head_rows
    assert len(data) == offset
    data += ("#" + banner + "\n").encode()
    data += toc_block(lines)
    return data + END


def header_only(line, body=b""):
    return line.encode() + b"\n" + body


def fixtures():
    f = {}
    f["empty.prt"] = model_file(mach="x86_64_Linux_6.1_1")
    f["bulk.prt"] = header_only("#VIZ:2 PART/BULK 1200 880 805 1 1 0 0 0 00000000 \\", rows() + HEADER_END)
    f["form0.prt"] = header_only("#VIZ PART 500 A!3 3 880 0 0 0 @3    4    HOME:box")
    tail = ("%-5d%-5d" % (2, 7) + "SITE:model").ljust(136)
    f["form1.prt"] = header_only("#VIZ:1 PART 1000 880 0 0 0 0000027a @" + tail)
    f["ltc881.prt"] = header_only("#VIZ:2 PART 1474 881 0 1 1 0 0 0 00000000 \\", HEADER_END)
    f["ltc261.ipj"] = header_only("#VIZ:2 INTEGR_PROJ 1474 261 0 1 1 0 0 0 00000000 \\", HEADER_END)
    f["drawing.prt"] = header_only("#VIZ:2 DRAWING 1474 880 0 1 1 0 0 0 00000000 \\", HEADER_END)
    f["crlf.prt"] = b"#VIZ:2 PART 1474 880 0 1 1 0 0 0 00000000 \\\r\n" + HEADER_END
    f["big.prt"] = header_only("#VIZ:2 PART 1474 880 0 1 1 0 0 0 00000000 \\",
                               rows(extra=["#- ZZZZ %d" % i for i in range(6)]) + HEADER_END)
    f["cmnm260.prt"] = header_only("#VIZ:2 PART 1474 880 800 1 1 0 0 0 00000000 \\",
                                   rows(cmnm="".join(chr(ord("a") + i % 26) for i in range(260))) + HEADER_END)
    f["unknown.prt"] = header_only("#VIZ:2 PART 1474 880 800 1 1 0 0 0 00000000 \\",
                                   row("#- WHAT 1 2") + row("#- VERS 4 9") + row("#- XTRA") +
                                   row("#- DBID widget") + HEADER_END)
    f["inst.prt"] = header_only("#VIZ:2 PART -1 box 0 1 1 0 0 0 \\")
    f["inst_bad.prt"] = header_only("#VIZ:2 PART -1 ../x 0 1 1 0 0 0 \\")
    return f


def main():
    out = sys.argv[1]
    for name, data in fixtures().items():
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(data)
    e = fixtures()["empty.prt"]
    assert len(e) == 3337 and e.index(b"#Vyr/") == 0x27a, (len(e), e.index(b"#Vyr/"))


if __name__ == "__main__":
    main()
