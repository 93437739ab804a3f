// The text helpers' file readers over a file of any bytes. The first byte
// chooses the reader:
//   0  the whole file as a string: its bytes up to the first NUL;
//   1  the whole file as wide text, written back and read again: the same
//      text behind the mark the writing put in front;
//   2  (and 3, as binary) lines of any length: at most one more line than
//      the file has line feeds (and NUL bytes), each terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrtexthelp.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfatextline.h"
#include "fuzz/fuzz_scratch.h"

namespace {

using U16 = std::u16string;

U16 wide(const std::string &s) { return U16(s.begin(), s.end()); }

void wholeString(const std::string &path, const uint8_t *data, size_t size)
{
    char *text = string_read_from_file(wide(path).c_str());
    if (!text)
        abort();
    const size_t n = strnlen((const char *)data, size);
    if (strlen(text) != n || memcmp(text, data, n) != 0)
        abort();
    rlsmem(text);
}

void wideRoundTrip(const std::string &path)
{
    const std::string again = path + ".w";
    wchar16 *text = ct_read_file_wide(wide(path).c_str());
    if (!text)
        return;
    if (ct_write_file_wide(text, wide(again).c_str()) == 1) {
        // Written behind the mark of the running default encoding and read
        // back raw, the mark included.
        wchar16 *back = ct_read_file_wide(wide(again).c_str());
        const bool marked = back && back[0] == 0xFEFF;
        if (!back || (!marked && text[0]) || vyr_wstrcmp(back + (marked ? 1 : 0), text) != 0)
            abort();
        rlsmem(back);
    }
    rlsmem(text);
    unlink(again.c_str());
}

void lines(const std::string &path, bool binary, const uint8_t *data, size_t size)
{
    pfa_file *f = pfa_fopen_by_name(path.c_str(), binary ? "rb" : "r");
    if (!f)
        abort();
    // A NUL byte ends a piece of the stream's line reading as a line feed does.
    size_t feeds = 0;
    for (size_t i = 0; i < size; i++)
        feeds += data[i] == '\n' || data[i] == 0;
    wchar16 *line = nullptr;
    size_t count = 0;
    while (get_pfa_text_file_line(f, &line) == 0) {
        if (++count > feeds + 1 || !line || vyr_wstrlen(line) >= (int)size + 1)
            abort();
    }
    xar_free(&line);
    pfa_close(f);
    pfa_free_vyr_file(&f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int reader = data[0] & 3;
    data++;
    size--;
    static const std::string path = fuzz_scratch_dir("fuzz_texthelp") + "/t.txt";
    if (!fuzz_write_file(path, data, size))
        return 0;
    switch (reader) {
    case 0: wholeString(path, data, size); break;
    case 1: wideRoundTrip(path); break;
    default: lines(path, reader == 3, data, size); break;
    }
    unlink(path.c_str());
    return 0;
}
