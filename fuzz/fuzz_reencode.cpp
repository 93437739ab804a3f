// The compression and re-encoding readers over a file of any bytes. The
// first byte chooses the reader and an encoding:
//   0  the model-header probe: a found magic lies where it says;
//   1  the copy up to the compressed data's magic: the bytes before it;
//   2  re-encoding into an encoding, into another and back, twice: between
//      Unicode forms the second round gives the first one's bytes;
//   3  the legacy EUC / Shift-JIS rewrite one way and back.
// No temporary file is left beside the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>

#include "basictk/i18n/qmolang.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfareencode.h"
#include "fileaccess/vyrcompress.h"
#include "fuzz/fuzz_scratch.h"

namespace {

const int kEncodings[] = {ENCODING_UTF8,   ENCODING_UTF16LE, ENCODING_UTF16BE, ENCODING_UTF32LE,
                          ENCODING_CP1252, ENCODING_SJIS,    ENCODING_EUC_JP,  ENCODING_GB2312,
                          ENCODING_EUC_KR, ENCODING_BIG5,    ENCODING_KOI8_R,  ENCODING_ISO_2022_JP};

const std::string &dir() { return fuzz_scratch_dir("fuzz_reencode"); }

// Files in the scratch directory.
int filesLeft()
{
    int n = 0;
    if (DIR *d = opendir(dir().c_str())) {
        while (dirent *e = readdir(d))
            n += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
        closedir(d);
    }
    return n;
}

void probe(const std::string &path, const uint8_t *data, size_t size)
{
    pfa_file *f = pfa_fopen_by_name(path.c_str(), "rb");
    if (!f)
        abort();
    int64_t at = -2;
    int r = vyr_header_probe(f, &at);
    if (r < 0 || r > 1 || at < -1 || at > (int64_t)size)
        abort();
    if (r == 1 && at >= 0 && ((size_t)at + 2 > size || data[at] != 0x1F || data[at + 1] != 0x9D))
        abort();
    if (r == 1 && at < 0 && (size < 2 || data[0] != 0x1F || data[1] != 0x9D))
        abort();
    pfa_close(f);
    pfa_free_vyr_file(&f);
}

void copyToMagic(const std::string &path, const uint8_t *data, size_t size)
{
    const std::string out = dir() + "/out";
    pfa_file *from = pfa_fopen_by_name(path.c_str(), "rb");
    pfa_file *to = pfa_fopen_by_name(out.c_str(), "wb");
    if (!from || !to)
        abort();
    int end = 0;
    int r = uncompress_thru_cookie(from, to, &end);
    pfa_close(from);
    pfa_close(to);
    char written[PFA_NAME_SIZE]; // the output's version
    if (pfa_get_full_name(to, written) != 0)
        abort();
    pfa_free_vyr_file(&from);
    pfa_free_vyr_file(&to);
    // The copy stops at the magic and, as the file system's copy does, at a
    // NUL byte; neither byte of the pair that stopped it is copied.
    size_t stop = 1;
    while (stop < size && data[stop] != 0 && !(data[stop - 1] == 0x1F && data[stop] == 0x9D))
        stop++;
    const std::string got = fuzz_read_file(written);
    if (stop < size && (r != 0 || got != std::string((const char *)data, stop - 1)))
        abort();
    if (stop >= size && (r != PFA_E_NOT_FOUND || !end || got != std::string((const char *)data, size)))
        abort();
    unlink(written);
}

int convert(const std::string &path, int code)
{
    pfa_file *f = pfa_from_name(path.c_str());
    if (!f)
        abort();
    int r = pfa_convert_file_encoding(f, code, 0);
    pfa_free_vyr_file(&f);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int reader = data[0] & 3, direction = (data[0] >> 2) & 1;
    const int n = sizeof kEncodings / sizeof kEncodings[0];
    const int first = kEncodings[(data[0] >> 2) % n], second = kEncodings[((data[0] >> 2) / n + 1) % n];
    data++;
    size--;
    const std::string path = dir() + "/t.txt";
    if (!fuzz_write_file(path, data, size))
        return 0;
    switch (reader) {
    case 0: probe(path, data, size); break;
    case 1: copyToMagic(path, data, size); break;
    case 2: {
        // Once in the first encoding by a rewrite of its own (the file may
        // claim an encoding it does not hold), the text survives a round
        // through the second between Unicode forms.
        const bool lossless = first <= ENCODING_UNICODE_LAST && second <= ENCODING_UNICODE_LAST;
        if (convert(path, first) == 0 && convert(path, second) == 0 && convert(path, first) == 0) {
            const std::string once = fuzz_read_file(path);
            if (convert(path, second) == 0 && convert(path, first) == 0 && lossless && fuzz_read_file(path) != once)
                abort();
        }
        break;
    }
    default: {
        std::u16string wide(path.begin(), path.end());
        if (pfa_convert_file_euc_sjis(wide.c_str(), 0, direction) == 0)
            pfa_convert_file_euc_sjis(wide.c_str(), 0, !direction);
        break;
    }
    }
    unlink(path.c_str());
    if (filesLeft() != 0)
        abort();
    return 0;
}
