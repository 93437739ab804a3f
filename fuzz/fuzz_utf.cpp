// UTF-8 <-> UTF-16 text conversions, with and without the in-band escape:
// the output ends with its NUL and holds none before it, the length-only
// call agrees with the real one, and the allocating form with the buffer form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/qmomem.h"

template <class D> static void checkOut(const D *out, int len, int cap)
{
    if (len < 0 || len >= cap || out[len] != 0)
        abort();
    for (int i = 0; i < len; i++)
        if (out[i] == 0)
            abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int mode = data[0] & 1;
    const char *in = (const char *)data + 1;
    int inLen = (int)size - 1;

    int counted = -1, len = -1;
    QmoErrorT rcCount = qmoStrUtf8ToUtf16Ex(nullptr, 0, &counted, in, inLen, mode);
    std::vector<char16_t> wide((size_t)inLen + 2);
    QmoErrorT rc = qmoStrUtf8ToUtf16Ex(wide.data(), (int)wide.size(), &len, in, inLen, mode);
    checkOut(wide.data(), len, (int)wide.size());
    if (rc != rcCount || (rc == E_OK && counted != len))
        abort();
    char16_t *alloc = nullptr;
    int allocLen = -1;
    if (qmoStrUtf8ToUtf16AllocEx(&alloc, &allocLen, in, inLen, mode) == E_OK) {
        if (rc != E_OK || allocLen != len || memcmp(alloc, wide.data(), (size_t)len * 2) != 0)
            abort();
    }
    qmoStrFree(alloc);

    /* The same bytes read as UTF-16 units, back to UTF-8. */
    std::vector<char16_t> units((size_t)inLen / 2 + 1);
    memcpy(units.data(), in, (size_t)inLen / 2 * 2);
    int unitCount = inLen / 2;
    rcCount = qmoStrUtf16ToUtf8Ex(nullptr, 0, &counted, units.data(), unitCount, mode);
    std::vector<char> narrow((size_t)unitCount * 4 + 2);
    rc = qmoStrUtf16ToUtf8Ex(narrow.data(), (int)narrow.size(), &len, units.data(), unitCount, mode);
    checkOut(narrow.data(), len, (int)narrow.size());
    if (rc != rcCount || (rc == E_OK && counted != len))
        abort();
    /* Valid text goes back to the same units. */
    if (rc == E_OK && mode == 0) {
        std::vector<char16_t> back((size_t)len + 2);
        int backLen = -1;
        if (qmoStrUtf8ToUtf16(back.data(), (int)back.size(), &backLen, narrow.data(), len) != E_OK)
            abort();
        int stop = 0;
        while (stop < unitCount && units[(size_t)stop])
            stop++;
        if (backLen != stop || memcmp(back.data(), units.data(), (size_t)stop * 2) != 0)
            abort();
    }
    return 0;
}
