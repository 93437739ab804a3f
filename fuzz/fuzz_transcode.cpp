// The transcoding scanner: bytes of an encoding to UTF-16 and back, into a
// buffer and into allocated memory, which must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmoscan.h"
#include "basictk/rtlcore/qmomem.h"

// Takes the encoding from the first byte and converts the rest to UTF-16 twice, into a buffer and
// into allocated memory. If the buffer form succeeds, its text goes back to bytes the same two
// ways. The bytes that come back are compared between the two forms, not with the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const EncodingT encodings[] = {ENCODING_UTF8, ENCODING_SJIS, ENCODING_EUC_JP,     ENCODING_GB2312,
                                          ENCODING_BIG5, (EncodingT)11, ENCODING_ISO_2022_JP};
    if (size < 2)
        return 0;
    EncodingT e = encodings[data[0] % (sizeof encodings / sizeof *encodings)];
    const char *src = (const char *)data + 1;
    int n = (int)size - 1;

    // Two units per source byte plus 16 to spare: three bytes get room for 22 units.
    std::vector<char16_t> wide((size_t)n * 2 + 16);
    int len = -1;
    QmoErrorT rc = qmoScanBytesToUtf16(wide.data(), (int)wide.size(), &len, src, n, e, 0, 0);
    char16_t *alloc = nullptr;
    int allocLen = -1;
    QmoErrorT rcAlloc = qmoScanBytesToUtf16Alloc(&alloc, &allocLen, src, n, e, 0, 0);
    // The order of the tests matters: alloc is read only once its call has succeeded and the
    // lengths match.
    if (rc == E_OK && (rcAlloc != E_OK || allocLen != len || memcmp(alloc, wide.data(), (size_t)len * 2) != 0))
        abort();
    // Released before the early return, so a failed buffer conversion doesn't leak the allocated
    // text.
    qmoStrFree(alloc);
    if (rc != E_OK)
        return 0;

    // Eight bytes per unit plus 16, so three units get 40 bytes.
    std::vector<char> bytes((size_t)len * 8 + 16);
    int back = -1;
    QmoErrorT rcBack = qmoScanUtf16ToBytes(bytes.data(), (int)bytes.size(), &back, e, wide.data(), len, 0, nullptr);
    char *allocBytes = nullptr;
    int allocBack = -1;
    QmoErrorT rcAllocBack = qmoScanUtf16ToBytesAlloc(&allocBytes, &allocBack, e, wide.data(), len, 0, nullptr);
    if (rcBack == E_OK &&
        (rcAllocBack != E_OK || allocBack != back || memcmp(allocBytes, bytes.data(), (size_t)back) != 0))
        abort();
    qmoStrFree(allocBytes);
    return 0;
}
