// Resource libraries and resource scripts from any bytes. The first byte
// chooses the reader and the resource asked for:
//   0  the directory walk over the bytes as a whole image;
//   1  the walk over an image whose one section holds the bytes as its
//      resource tree (so the walk starts at once);
//   2  that image as a file, loaded (mapped, else read whole), fetched from
//      and unloaded;
//   3  the bytes as a data file turned into a resource script under a name
//      taken from them; the script's words read back as the bytes.
// A found resource lies inside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrcdata.h"
#include "coretools/vyrreslib.h"
#include "fuzz/fuzz_scratch.h"

namespace {

enum { kHeaders = 64, kTreeAt = 512, kTreeRva = 0x1000 };

// The keys asked for: ids (icon, raw data, a group), texts, any type.
struct Key {
    const char *name, *type;
};
const Key kKeys[] = {{"#1", "#10"},       {"#101", "#3"}, {"DATA", "#10"}, {"#1", nullptr},
                     {"LOGO", "BITMAPS"}, {"#7", "#14"},  {"A", "B"},      {"#65535", "#65535"}};

void put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A library image of one section that holds the tree.
std::vector<uint8_t> imageAround(const uint8_t *tree, size_t size)
{
    std::vector<uint8_t> b(kTreeAt + size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 60, kHeaders);
    memcpy(&b[kHeaders], "PE\0\0", 4);
    put16(b, kHeaders + 6, 1);          // sections
    put16(b, kHeaders + 22, 0x2000);    // a library
    put16(b, kHeaders + 24, 0x10B);     // 32-bit optional header
    put32(b, kHeaders + 136, kTreeRva); // the resource directory
    const size_t section = kHeaders + 248;
    put32(b, section + 12, kTreeRva);
    put32(b, section + 16, (uint32_t)size);
    put32(b, section + 20, kTreeAt);
    if (size)
        memcpy(&b[kTreeAt], tree, size);
    return b;
}

void checkInside(const void *found, int found_size, const void *image, size_t size)
{
    if (!found)
        return;
    const uint8_t *p = (const uint8_t *)found, *base = (const uint8_t *)image;
    if (p < base || found_size < 0 || (size_t)(p - base) > size || (size_t)found_size > size - (size_t)(p - base))
        abort();
}

void walk(const std::vector<uint8_t> &image, const Key &key)
{
    ct_res_key name = ct_resource_name(key.name);
    ct_res_key type = key.type ? ct_resource_name(key.type) : nullptr;
    int found_size = -1;
    const void *found = ct_resource_walk(image.data(), (int64_t)image.size(), name, type, &found_size);
    checkInside(found, found_size, image.data(), image.size());
    ct_resource_name_free(name);
    if (type)
        ct_resource_name_free(type);
}

void load(const std::vector<uint8_t> &image, const Key &key)
{
    static const std::string path = fuzz_scratch_dir("fuzz_reslib") + "/lib.dll";
    if (!fuzz_write_file(path, image.data(), image.size()))
        return;
    int kind = 0;
    ct_pe_image_kind(path.c_str(), &kind);
    if (ctResourceLibrary *lib = resource_dll_load(path.c_str())) {
        int found_size = -1;
        const void *found = ct_resource_fetch(lib, key.name, key.type, &found_size);
        checkInside(found, found_size, lib->image, (size_t)lib->size);
        if (ct_resource_load_bitmap(lib, key.name) || ct_resource_load_icon(lib, key.name))
            abort();
        lib->Unload(lib);
        rlsmem(lib);
    }
    unlink(path.c_str());
}

const char *g_name = nullptr;
void nameFromInput(const char *, char *name)
{
    strncpy(name, g_name, CT_RCDATA_NAME - 1);
    name[CT_RCDATA_NAME - 1] = 0;
}

// The script's blocks as (name, bytes).
std::vector<std::pair<std::string, std::string>> readScript(const std::string &s)
{
    std::vector<std::pair<std::string, std::string>> blocks;
    size_t at = 0;
    for (;;) {
        size_t head = s.find("  RCDATA\r\n{\r\n", at);
        if (head == std::string::npos)
            break;
        std::pair<std::string, std::string> block{s.substr(at, head - at), ""};
        at = head + 13;
        while (s.compare(at, 6, "    0x") == 0) {
            unsigned word = (unsigned)strtoul(s.substr(at + 6, 4).c_str(), nullptr, 16);
            block.second += (char)(word & 0xFF);
            block.second += (char)(word >> 8);
            at += 13;
        }
        if (s.compare(at, 6, "}  \r\n ") != 0)
            abort();
        at += 6;
        blocks.push_back(block);
    }
    if (at != s.size())
        abort();
    return blocks;
}

void script(const uint8_t *data, size_t size)
{
    static const std::string dir = fuzz_scratch_dir("fuzz_reslib");
    const std::string in = dir + "/data.bin", out = dir + "/res.rc";
    std::string bytes((const char *)data, size);
    std::string name = bytes.substr(0, bytes.find('\n'));
    name = name.c_str();
    if (!fuzz_write_file(in, bytes))
        return;
    char **inputs = (char **)xar_alloc(0, sizeof(char *), 4);
    const char *p = in.c_str();
    xar_append(&inputs, 1, &p);
    g_name = name.c_str();
    ct_rcdata_write(inputs, out.c_str(), nullptr, nameFromInput);
    xar_free(&inputs);
    auto blocks = readScript(fuzz_read_file(out));
    if (bytes.size() % 2)
        bytes += '\0';
    if (!name.empty() &&
        (blocks.size() != 1 || blocks[0].first != name.substr(0, CT_RCDATA_NAME - 1) || blocks[0].second != bytes))
        abort();
    unlink(in.c_str());
    unlink(out.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int reader = data[0] & 3;
    const Key &key = kKeys[(data[0] >> 2) % (sizeof kKeys / sizeof kKeys[0])];
    data++;
    size--;
    switch (reader) {
    case 0: walk(std::vector<uint8_t>(data, data + size), key); break;
    case 1: walk(imageAround(data, size), key); break;
    case 2: load(imageAround(data, size), key); break;
    default: script(data, size); break;
    }
    return 0;
}
