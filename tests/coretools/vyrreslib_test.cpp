/*
 * Checks the reader of resources in PE library files against images built in memory. A Node tree
 * of type, name and language is laid out by Builder as a resource section, and image puts the
 * headers in front, for 32 or 64 bits. The tests write such images to a temporary directory, load
 * them mapped or raw and fetch resources by id or name; damaged images go straight to the walker
 * from memory. A loaded library has to be unloaded before its record is released, because Unload
 * frees the image but not the record.
 */
#include "coretools/vyrreslib.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* ---- a small library image made here: one resource section ---- */

struct Key {
    std::u16string name; /* empty: an id */
    unsigned id = 0;
    // PE resource directories must be sorted this way. Builder::dir writes entries in the order
    // the map yields them, so this comparison decides the order in the image.
    bool operator<(const Key &o) const
    {
        /* Named entries first, by their units; then ids ascending. */
        bool a = !name.empty(), b = !o.name.empty();
        if (a != b)
            return a;
        return a ? name < o.name : id < o.id;
    }
};
Key id(unsigned n) { return Key{u"", n}; }
Key named(const std::u16string &s) { return Key{s, 0}; }

struct Node {
    // Three levels deep in use: type, then name, then language, with the leaf under the language.
    std::map<Key, Node> kids;
    std::string data;
    bool leaf = false;
};

struct Builder {
    std::string sec;
    struct Patch {
        size_t at;
        std::u16string name;
    };
    // Places to fill in later: where names and data entries will lie is not known until all
    // directories have been written. They are kept as offsets, since growing sec can move its
    // bytes.
    std::vector<Patch> names;
    std::vector<std::pair<size_t, const Node *>> leaves;
    void put16(size_t at, unsigned v)
    {
        sec[at] = (char)(v & 0xFF);
        sec[at + 1] = (char)(v >> 8 & 0xFF);
    }
    void put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            sec[at + i] = (char)(v >> 8 * i & 0xFF);
    }
    uint32_t dir(const Node &n)
    {
        size_t at = sec.size();
        // A 16-byte header and 8 bytes per entry are reserved before any child is written, so
        // children land behind their parent and the entries can be filled in place.
        sec.resize(at + 16 + 8 * n.kids.size());
        unsigned namedCount = 0, ids = 0;
        size_t e = at + 16;
        for (const auto &[k, kid] : n.kids) {
            if (k.name.empty()) {
                ids++;
                put32(e, k.id);
            } else {
                namedCount++;
                names.push_back({e, k.name});
            }
            // A leaf's offset is left open for image to fill in. A subdirectory is written at
            // once, and the high bit marks its offset as leading to another directory.
            if (kid.leaf)
                leaves.push_back({e + 4, &kid});
            else
                put32(e + 4, 0x80000000u | dir(kid));
            e += 8;
        }
        put16(at + 12, namedCount);
        put16(at + 14, ids);
        return (uint32_t)at;
    }
};

// The section's address in memory and its offset in the file differ, so a reader that forgets to
// convert misses the data: address 0x1010 is file offset 0x410.
const uint32_t kVa = 0x1000, kRaw = 0x400;

// Builds the file in the order directories, names, data entries, data, and then puts the headers
// in front. Each stage fills in offsets that the earlier ones left open.
std::string image(const Node &root, bool wide, bool library = true)
{
    Builder b;
    b.dir(root);
    for (auto &p : b.names) {
        size_t at = b.sec.size();
        // A name is a 16-bit length followed by its UTF-16 units, without a terminator: "HELP"
        // takes 2 + 8 = 10 bytes. The high bit in the entry tells a name offset from an id.
        b.sec.resize(at + 2 + 2 * p.name.size());
        b.put16(at, (unsigned)p.name.size());
        for (size_t i = 0; i < p.name.size(); i++)
            b.put16(at + 2 + 2 * i, p.name[i]);
        b.put32(p.at, 0x80000000u | (uint32_t)at);
    }
    std::vector<std::pair<size_t, const Node *>> entries;
    for (auto &[patch, leaf] : b.leaves) {
        size_t at = b.sec.size();
        b.sec.resize(at + 16);
        b.put32(patch, (uint32_t)at);
        entries.push_back({at, leaf});
    }
    for (auto &[entry, leaf] : entries) {
        // Rounds up to a multiple of 8, so 0x123 becomes 0x128.
        size_t at = (b.sec.size() + 7) & ~(size_t)7;
        b.sec.resize(at);
        b.sec += leaf->data;
        // Data entries hold an address in the loaded image, hence kVa is added; the other offsets
        // count from the start of the section.
        b.put32(entry, kVa + (uint32_t)at);
        b.put32(entry + 4, (uint32_t)leaf->data.size());
    }
    std::string img(kRaw, '\0');
    // Used just for its put16 and put32, this time on the header bytes.
    Builder h;
    h.sec.swap(img);
    h.sec[0] = 'M', h.sec[1] = 'Z';
    const uint32_t pe = 64;
    h.put32(60, pe);
    memcpy(&h.sec[pe], "PE\0\0", 4);
    h.put16(pe + 6, 1);
    // The two values differ in bit 0x2000, which marks a DLL.
    h.put16(pe + 22, library ? 0x2102 : 0x0102);
    h.put16(pe + 24, wide ? 0x20B : 0x10B);
    // The resource entry is the third data directory. The 64-bit optional header has 16 more bytes
    // before the directories, so this field and the section table lie 16 bytes further on.
    h.put32(pe + (wide ? 152 : 136), kVa);
    h.put32(pe + (wide ? 156 : 140), (uint32_t)b.sec.size());
    size_t s = pe + (wide ? 264 : 248);
    memcpy(&h.sec[s], ".rsrc\0\0\0", 8);
    h.put32(s + 8, (uint32_t)b.sec.size());
    h.put32(s + 12, kVa);
    h.put32(s + 16, (uint32_t)b.sec.size());
    h.put32(s + 20, kRaw);
    return h.sec + b.sec;
}

Node leaf(const std::string &data)
{
    Node n;
    n.leaf = true;
    n.data = data;
    return n;
}

/* Type 10 (raw data): ids 1, 5, 9, 300 and the names "HELLO", "HELP", "ZED";
** type "CUSTOM": id 7; language 1033 under each, two languages under 5. */
Node sample()
{
    Node root;
    Node &rc = root.kids[id(10)];
    rc.kids[id(1)].kids[id(1033)] = leaf("one");
    rc.kids[id(5)].kids[id(1031)] = leaf("five-de");
    rc.kids[id(5)].kids[id(1033)] = leaf("five-en");
    rc.kids[id(9)].kids[id(1033)] = leaf(""); /* an empty resource */
    rc.kids[id(300)].kids[id(1033)] = leaf(std::string("\0\x01\x02", 3));
    rc.kids[named(u"HELLO")].kids[id(1033)] = leaf("hello world");
    rc.kids[named(u"HELP")].kids[id(1033)] = leaf("help");
    rc.kids[named(u"ZED")].kids[id(0)] = leaf("zed");
    root.kids[named(u"CUSTOM")].kids[id(7)].kids[id(0)] = leaf("custom seven");
    return root;
}

std::string fetch(ctResourceLibrary *lib, const char *name, const char *type)
{
    int size = -1;
    const void *p = ct_resource_fetch(lib, name, type, &size);
    return p ? std::string((const char *)p, (size_t)size) : "<none>";
}

class ResourceLibrary : public coretest::ReportsOnTest {
protected:
    std::string write(const std::string &name, const std::string &bytes)
    {
        std::string p = dir / name;
        VyrTestDir::write(p, bytes);
        return p;
    }
    VyrTestDir dir;
};

TEST_F(ResourceLibrary, ImageKinds)
{
    int kind = 0;
    EXPECT_EQ(ct_pe_image_kind(write("a32.dll", image(sample(), false)).c_str(), &kind), 1);
    EXPECT_EQ(kind, CT_PE_KIND_32);
    EXPECT_EQ(ct_pe_image_kind(write("a64.dll", image(sample(), true)).c_str(), &kind), 1);
    EXPECT_EQ(kind, CT_PE_KIND_64);
    std::string exe = image(sample(), true, false);
    EXPECT_EQ(ct_pe_image_kind(write("prog.exe", exe).c_str(), &kind), 0);
    std::string zeroOffset = image(sample(), false);
    // Offset 60 holds the position of the PE header; zero there leads to no header.
    memset(&zeroOffset[60], 0, 4);
    std::string badMagic = image(sample(), false);
    badMagic[64 + 24] = 0x0B, badMagic[64 + 25] = 0x03;
    // The 80-byte piece ends before the format field at offset 88, so the kind cannot be read.
    for (const std::string &bad :
         {std::string("MZ"), std::string(64, 'M'), zeroOffset, badMagic, image(sample(), false).substr(0, 80)})
        EXPECT_EQ(ct_pe_image_kind(write("bad.dll", bad).c_str(), &kind), 0);
    EXPECT_EQ(ct_pe_image_kind((dir / "missing.dll").c_str(), &kind), 0);
}

TEST_F(ResourceLibrary, MappedLoadAndLookups)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        std::string path = write(wide ? "lib64.dll" : "lib32.dll", image(sample(), wide));
        capture.take();
        ctResourceLibrary *lib = resource_dll_load(path.c_str());
        ASSERT_NE(lib, nullptr);
        std::string notes = capture.take();
        /* No native loader: a 32-bit image notes the refusal, then maps. */
        EXPECT_EQ(notes.find("resource_dll_native_load: failed loading dll file " + path) != std::string::npos, !wide)
            << notes;
        EXPECT_NE(lib->path, nullptr);
        EXPECT_EQ(lib->first, lib);
        EXPECT_EQ(fetch(lib, "#1", "#10"), "one");
        EXPECT_EQ(fetch(lib, "#300", "#10"), std::string("\0\x01\x02", 3));
        EXPECT_EQ(fetch(lib, "#9", "#10"), "");               /* found, and its size says so */
        EXPECT_EQ(fetch(lib, "hello", "#10"), "hello world"); /* names are looked up upper-cased */
        EXPECT_EQ(fetch(lib, "help", "#10"), "help");
        EXPECT_EQ(fetch(lib, "HEL", "#10"), "<none>");
        EXPECT_EQ(fetch(lib, "zed", "#10"), "zed");
        EXPECT_EQ(fetch(lib, "#7", "custom"), "custom seven");
        EXPECT_EQ(fetch(lib, "#1", nullptr), "one");    /* the id-typed directories in turn */
        EXPECT_EQ(fetch(lib, "#7", nullptr), "<none>"); /* only under a named type */
        EXPECT_EQ(fetch(lib, "#2", "#10"), "<none>");
        /* Language 0 takes the middle of the languages: the upper middle of two. */
        EXPECT_EQ(fetch(lib, "#5", "#10"), "five-en");
        // A pointer value this small is taken as the id itself and not as the address of a text.
        EXPECT_EQ(fetch(lib, (const char *)(uintptr_t)1, (const char *)(uintptr_t)10), "one");
        EXPECT_EQ(ct_resource_load_bitmap(lib, "#1"), nullptr);
        EXPECT_EQ(ct_resource_load_icon(lib, "#1"), nullptr);
        EXPECT_EQ(ct_resource_load_cursor(lib, "#1"), nullptr);
        EXPECT_EQ(lib->Reload(lib), 1);
        EXPECT_EQ(fetch(lib, "help", "#10"), "help");
        EXPECT_EQ(lib->Unload(lib), 1);
        EXPECT_EQ(lib->image, nullptr);
        rlsmem(lib);
    }
    EXPECT_EQ(ct_resource_fetch(nullptr, "#1", "#10", nullptr), nullptr);
    EXPECT_EQ(ct_resource_load_icon(nullptr, "#1"), nullptr);
    EXPECT_EQ(resource_dll_load((dir / "none.dll").c_str()), nullptr);
}

TEST_F(ResourceLibrary, RawLoad)
{
    std::string path = write("raw.dll", image(sample(), true));
    ctResourceLibrary lib;
    // The caller provides the record here and clears it first; resource_dll_load returns one that
    // has to be released.
    memset(&lib, 0, sizeof lib);
    ASSERT_EQ(ct_resource_raw_load(path.c_str(), &lib), 1);
    EXPECT_EQ(lib.size, (int64_t)image(sample(), true).size());
    EXPECT_EQ(fetch(&lib, "hello", "#10"), "hello world");
    // Reload answers 0 after a raw load, where a mapped library answered 1.
    EXPECT_EQ(lib.Reload(&lib), 0);
    EXPECT_EQ(lib.Unload(&lib), 1);
    EXPECT_EQ(ct_resource_raw_load((dir / "none.dll").c_str(), &lib), 0);
    EXPECT_EQ(ct_resource_native_load(path.c_str(), nullptr, &lib), 0);
}

TEST_F(ResourceLibrary, ShrunkenFileIsNotTouched)
{
    std::string bytes = image(sample(), true);
    std::string path = write("shrink.dll", bytes);
    ctResourceLibrary *lib = resource_dll_load(path.c_str());
    ASSERT_NE(lib, nullptr);
    // One byte is enough: the data of id 300 was written last, so two of its three bytes remain,
    // while earlier resources stay whole.
    ASSERT_EQ(truncate(path.c_str(), (off_t)bytes.size() - 1), 0);
    /* The last resource (id 300) now ends past the file's end: reloaded,
    ** then the smaller image no longer holds it. Nothing faults. */
    EXPECT_EQ(fetch(lib, "#300", "#10"), "<none>");
    EXPECT_EQ(fetch(lib, "#1", "#10"), "one");
    lib->Unload(lib);
    rlsmem(lib);
}

TEST_F(ResourceLibrary, DamagedImagesNeverReadOutside)
{
    std::string good = image(sample(), false);
    std::mt19937 rng(3);
    const char *names[][2] = {{"#1", "#10"}, {"hello", "#10"}, {"#7", "custom"}, {"#5", nullptr}, {"zed", nullptr}};
    for (int round = 0; round < 3000; round++) {
        std::string bad = good;
        int flips = 1 + (int)(rng() % 4);
        for (int i = 0; i < flips; i++) {
            // Every third round damages the headers, the others the resource section. Each round
            // hits up to four bytes.
            size_t at = round % 3 == 0 ? rng() % 0x400 : kRaw + rng() % (bad.size() - kRaw);
            bad[at] = (char)(rng() & 0xFF);
        }
        // Every fifth round also cuts the image to a random length, which may be 0.
        if (round % 5 == 0)
            bad.resize(rng() % bad.size());
        /* An exact-size copy, so a read past the end is the sanitizer's. */
        std::vector<char> exact(bad.begin(), bad.end());
        for (auto &n : names) {
            ct_res_key name = ct_resource_name(n[0]);
            ct_res_key type = n[1] ? ct_resource_name(n[1]) : nullptr;
            int size = 0;
            const char *p = (const char *)ct_resource_walk(exact.data(), (int64_t)exact.size(), name, type, &size);
            // Null is a valid answer for a damaged image. A result that is given must lie inside
            // the buffer with its whole size.
            if (p) {
                EXPECT_GE(p, exact.data());
                EXPECT_LE(p + size, exact.data() + exact.size());
            }
            ct_resource_name_free(name);
            if (type)
                ct_resource_name_free(type);
        }
    }
}

TEST_F(ResourceLibrary, NamesAndReferenceCounts)
{
    EXPECT_EQ(ct_resource_name("#70"), ct_res_id(70));
    // Ids have 16 bits, so the highest is 65535 and 70000 gives no key.
    EXPECT_EQ(ct_resource_name("#70000"), nullptr);
    EXPECT_EQ(ct_resource_name((const char *)(uintptr_t)12), ct_res_id(12));
    ct_res_key text = ct_resource_name("bitmap_ä");
    ASSERT_NE(text, nullptr);
    // Upper-casing covers letters outside ASCII too, here the last one.
    EXPECT_EQ(std::u16string(text), u"BITMAP_Ä");
    ct_resource_name_free(text);

    EXPECT_EQ(ref_counter_get("lib"), 0);
    EXPECT_EQ(ref_counter_add("lib"), 1);
    EXPECT_EQ(ref_counter_add("lib"), 2);
    EXPECT_EQ(ref_counter_release("lib"), 1);
    // At 0 the name is forgotten: a further release answers -1 with a message, while a plain query
    // still answers 0.
    EXPECT_EQ(ref_counter_release("lib"), 0);
    EXPECT_EQ(ref_counter_get("lib"), 0);
    capture.take();
    EXPECT_EQ(ref_counter_release("lib"), -1);
    EXPECT_NE(capture.take().find("lib not found!"), std::string::npos);
}

TEST(ResourceLibraryPrefix, LibraryFoundUnderTheResourceDirectory)
{
    // In this style the child process runs the test program anew up to the checked statement, and
    // its environment change stays out of the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VyrTestDir dir;
    std::string resources = dir / "res";
    mkdir(resources.c_str(), 0700);
    VyrTestDir::write(resources + "/only.dll", image(sample(), true));
    // No file exists at this path. The library is found because its file name is tried under
    // RESOURCE_DLL_PATH.
    std::string asked = dir / "elsewhere/only.dll";
    EXPECT_EXIT(
        {
            setenv("RESOURCE_DLL_PATH", resources.c_str(), 1);
            ctResourceLibrary *lib = resource_dll_load(asked.c_str());
            bool ok = lib && fetch(lib, "#1", "#10") == "one";
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
