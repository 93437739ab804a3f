// Message files of any bytes, loaded through an index file. The first byte
// chooses the form: plain text; compiled or ID-based, the rest after the
// tag; or compiled or ID-based with the 92-byte header made from four
// numbers at the front (one byte each; 0xF0 and above stand for large,
// negative and raw four-byte values), so short inputs reach the bodies.
// Every line is looked up as a key, the file's ids are translated, and
// every text found is used as a template. Lookups answer terminated texts
// within their limits, and a template the strict check passes formats.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/msgfile.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfacurdir.h"
#include "fuzz/fuzz_scratch.h"

namespace {

using U16 = std::u16string;

const char *const kTags[] = {"", "#compiled ", "#ID-based "};
const char *const kNames[] = {"/m.txt", "/m.cmp", "/m.idx"};

// One header number from the front of the input.
int64_t number(const uint8_t *&p, const uint8_t *end)
{
    if (p >= end)
        return 0;
    uint8_t b = *p++;
    switch (b) {
    case 0xF0: return 0x7FFFFFFF;
    case 0xF1: return -1;
    case 0xF2: return 0x40000000;
    case 0xF3: return 100000;
    case 0xF4: {
        uint32_t v = 0;
        for (int i = 0; i < 4 && p < end; i++)
            v |= (uint32_t)*p++ << (8 * i);
        return (int32_t)v;
    }
    default: return b;
    }
}

// Tag, three fields of 20 and the last of 22 (one word: any version).
std::string header(int form, const uint8_t *&p, const uint8_t *end)
{
    std::string h = kTags[form];
    for (int i = 0; i < 4; i++) {
        std::string field = std::to_string(number(p, end));
        field.resize(i < 3 ? 20 : 22, ' ');
        h += field;
    }
    return h;
}
enum { kLookups = 64, kIds = 64, kOut = 300 };

U16 wide(const std::string &s)
{
    std::vector<wchar16> b(s.size() + 1);
    if (!vyr_str_to_wstr(b.data(), s.c_str()))
        return U16();
    return U16(b.data());
}

// One block of zeros stands for every kind of argument: 0 as a number, the
// empty text as a narrow or a wide string.
alignas(16) const char kZeros[64] = {};

void checkText(const wchar16 *text, size_t longest)
{
    if (text && (size_t)vyr_wstrlen(text) > longest)
        abort();
}

// A text as a template: the output stays terminated inside its size, and a
// template the strict check passes (quoted answers aside) formats.
void useAsTemplate(const wchar16 *tmpl)
{
    if (!tmpl)
        return;
    wchar16 out[kOut];
    const void *a = kZeros;
    int rc = msg_fmt(out, kOut, tmpl, a, a, a, a, a, a, a, a, a, a);
    if (rc == 0 && vyr_wstrlen(out) >= kOut)
        abort();
    bool surrogates = false;
    for (const wchar16 *p = tmpl; *p; ++p)
        surrogates |= *p >= 0xD800 && *p <= 0xDFFF;
    if (surrogates || (tmpl[0] == '%' && tmpl[1] == 'Q'))
        return;
    std::string narrow = msg_narrow(tmpl);
    if (wide(narrow) == U16(tmpl) && msg_check_format(narrow.c_str(), 1) == 0 && rc != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string &dir = fuzz_scratch_dir("fuzz_msgfile");
    FuzzInDir in(dir); // the error list goes to the current directory
    pfa_set_cur_dir_record(nullptr);
    const int choice = data[0] % 5, form = choice < 3 ? choice : choice - 2;
    const uint8_t *p = data + 1, *end = data + size;
    const std::string head = choice < 3 ? kTags[form] : header(form, p, end);
    const std::string body(reinterpret_cast<const char *>(p), end - p);
    const std::string file = dir + kNames[form], index = dir + "/m.ndx";
    if (!fuzz_write_file(file, head + body) || !fuzz_write_file(index, file + "\n"))
        return 0;
    msg_system_reset();
    VyrIDMsgInit(wide(index).c_str(), 0);

    size_t from = 0;
    for (int n = 0; n < kLookups && from < body.size(); ++n) {
        size_t end = body.find('\n', from);
        std::string line = body.substr(from, end == std::string::npos ? std::string::npos : end - from);
        from = end == std::string::npos ? body.size() : end + 1;
        U16 key = wide(line.c_str());
        int cls = 0;
        const wchar16 *text = msg_key_lookup(key.c_str(), &cls, 0);
        checkText(text, form == 0 ? MSG_LINE_SIZE : MSG_TRANSLATE_SIZE - 1);
        useAsTemplate(text);
        useAsTemplate(key.c_str());
        wchar16 out[MSG_FORMAT_SIZE];
        const void *a = kZeros;
        if (wchar16 *r = msg_format_key(out, MSG_FORMAT_SIZE, key.c_str(), a, a, a, a, a, a, a, a, a, a))
            checkText(r, MSG_FORMAT_SIZE - 1);
    }
    const std::string whole = head + body;
    if (form == 2 && whole.size() > 70) {
        const int fileId = atoi(whole.c_str() + 70) & 0xFFF;
        for (int k = 0; k < kIds; ++k) {
            const wchar16 *text = nullptr;
            if (msg_translate((fileId << 20) + k, &text) == 1)
                useAsTemplate(text);
            checkText(text, MSG_TRANSLATE_SIZE - 1);
        }
    }
    if (form == 1)
        msg_table_dump();
    msg_error_file_close();
    msg_system_reset();
    unlink("msgerror.txt");
    unlink("hshtbl.dat");
    return 0;
}
