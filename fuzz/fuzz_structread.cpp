// Any bytes read as a structure body in the text forms over a table that
// holds every value type and array kind: the first byte chooses the form
// (classic or compact) and the file version, the rest is the body. A read
// either ends with a status or fills the record; what it allocated is
// released through the table, so the leak checker sees every block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fuzz/fuzz_scratch.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizline.h"
#include "modelfile/vizstruct.h"

namespace {

struct Sub {
    int32_t id;
    double w;
};
struct Node {
    int32_t v;
    Node *next;
};
struct Sym {
    int32_t kind;
    union {
        int32_t i;
        double d;
    } value;
};
struct All {
    int32_t i;
    double d;
    char s[16];
    char c;
    int16_t h;
    float f;
    uint8_t b;
    uint16_t uh;
    uint32_t u;
    int32_t i2;
    char16_t w[12];
    char *ps;
    char16_t *pw;
    int32_t grid[2][3];
    double *xd;    // xar
    char16_t **xw; // xar of wide string pointers
    int32_t n;
    int32_t *counted; // n elements
    int16_t *fixed;   // 4 elements
    int32_t m;
    char16_t lines[3][8];
    Sub inner;
    Sub *sub;
    Sub *subs; // xar of records
    Sym sym;
    int32_t flag;
    int32_t when;
    Node *list;
};

VIZ_DD_ENTRY field(const char *name, uint32_t flags, size_t offset, int32_t d0 = 0, int32_t d1 = 0)
{
    VIZ_DD_ENTRY e{};
    e.name = name;
    e.flags = flags;
    e.offset = int32_t(offset);
    e.dims[0] = d0;
    e.dims[1] = d1;
    return e;
}
VIZ_DD_ENTRY record(const char *name, uint32_t flags, size_t offset, size_t size, VIZ_DD_ENTRY *sub, int count)
{
    VIZ_DD_ENTRY e = field(name, flags, offset);
    e.size = int32_t(size);
    e.sub_table = sub;
    e.count = count;
    return e;
}

VIZ_DD_ENTRY sub_fields[] = {field("id", 1, offsetof(Sub, id)), field("w", 2, offsetof(Sub, w))};
VIZ_DD_ENTRY node_fields[] = {
    field("v", 1, offsetof(Node, v)),
    record("next", VIZ_POINTER | VIZ_LINKED, offsetof(Node, next), sizeof(Node), node_fields, 2),
};
VIZ_DD_ENTRY sym_alternatives[] = {field("(i_val)", 1, 0), field("(d_val)", 2, 0)};
void *select_alternative(void *, void *parent)
{
    const int kind = static_cast<Sym *>(parent)->kind;
    return kind == 0 || kind == 1 ? &sym_alternatives[kind] : nullptr;
}
VIZ_DD_ENTRY sym_fields[] = {
    field("kind", 1, offsetof(Sym, kind)),
    [] {
        VIZ_DD_ENTRY e = record("value", VIZ_VARIANT, offsetof(Sym, value), 0, sym_alternatives, 2);
        e.select = select_alternative;
        return e;
    }(),
};
void *when_present(void *record, void *) { return static_cast<All *>(record)->flag ? record : nullptr; }

VIZ_DD_ENTRY all_fields[] = {
    field("i", 1, offsetof(All, i)),
    field("d", 2, offsetof(All, d)),
    field("s", 3, offsetof(All, s), 16),
    field("c", 4, offsetof(All, c)),
    field("h", 5, offsetof(All, h)),
    field("f", 6, offsetof(All, f)),
    field("b", 7, offsetof(All, b)),
    field("uh", 8, offsetof(All, uh)),
    field("u", 9, offsetof(All, u)),
    field("i2", 11, offsetof(All, i2)),
    [] {
        VIZ_DD_ENTRY e = field("w", 10, offsetof(All, w), 12);
        e.flags |= VIZ_TRUNCATE;
        return e;
    }(),
    field("ps", 3 | VIZ_POINTER, offsetof(All, ps)),
    field("pw", 10 | VIZ_POINTER, offsetof(All, pw)),
    field("grid", 1 | VIZ_FIXED, offsetof(All, grid), 2, 3),
    field("xd", 2 | VIZ_XAR, offsetof(All, xd)),
    field("xw", 10 | VIZ_XAR | VIZ_POINTER, offsetof(All, xw)),
    field("n", 1, offsetof(All, n)),
    [] {
        VIZ_DD_ENTRY e = field("counted", 1 | VIZ_COUNTED, offsetof(All, counted));
        e.length_field = "n";
        return e;
    }(),
    field("fixed", 5 | VIZ_ALLOC_FIXED, offsetof(All, fixed), 4),
    field("m", 1, offsetof(All, m)),
    field("lines", 10 | VIZ_FIXED, offsetof(All, lines), 3, 8),
    record("inner", 0, offsetof(All, inner), sizeof(Sub), sub_fields, 2),
    record("sub", VIZ_POINTER, offsetof(All, sub), sizeof(Sub), sub_fields, 2),
    record("subs", VIZ_XAR, offsetof(All, subs), sizeof(Sub), sub_fields, 2),
    record("sym", 0, offsetof(All, sym), sizeof(Sym), sym_fields, 2),
    field("flag", 1, offsetof(All, flag)),
    [] {
        VIZ_DD_ENTRY e = field("when", 1 | VIZ_CONDITIONAL, offsetof(All, when));
        e.select = when_present;
        return e;
    }(),
    record("list", VIZ_POINTER, offsetof(All, list), sizeof(Node), node_fields, 2),
};
VIZ_DD_ENTRY all_table =
    record("all", VIZ_POINTER, 0, sizeof(All), all_fields, int(sizeof all_fields / sizeof all_fields[0]));

void release(All *a)
{
    if (!a)
        return;
    rlsmem(a->ps);
    rlsmem(a->pw);
    xar_free(&a->xd);
    if (a->xw) {
        for (int i = 0; i < xar_count(&a->xw); i++)
            rlsmem(a->xw[i]);
        xar_free(&a->xw);
    }
    rlsmem(a->counted);
    rlsmem(a->fixed);
    rlsmem(a->sub);
    xar_free(&a->subs);
    for (Node *n = a->list; n;) {
        Node *next = n->next;
        rlsmem(n);
        n = next;
    }
    rlsmem(a);
}

const std::string &scratch_path()
{
    static const std::string path = fuzz_scratch_path("fuzz_structread", ".txt");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kVersions[] = {1474, 1200, 27, 19, 9};
    const int body = data[0] & 1 ? VIZ_BODY_COMPACT : VIZ_BODY_CLASSIC;
    const int version = kVersions[(data[0] >> 1) % 5];
    const std::string &path = scratch_path();
    if (!fuzz_write_file(path, data + 1, size - 1))
        return 0;
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (f && pfa_put_full_name(f->pfa, path.c_str()) == 0 && pfa_fopen(f->pfa, 0, "rb") == 0 &&
        viz_alloc_buffer(f) == 1) {
        f->version = version;
        f->body_format = body;
        char line[VIZ_LINE_SIZE];
        All *a = nullptr;
        if (viz_read_first_level(f) == 1 && viz_get_level_line(f, line, 0))
            viz_readstruct(f, 1, &all_table, &a);
        release(a);
    }
    if (f)
        viz_dispose(&f, 1);
    unlink(path.c_str());
    return 0;
}
