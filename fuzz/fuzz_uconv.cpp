// Streaming converters in chunks: bytes to UTF-16 through a converter in
// chunks of any size and room gives what one call over the whole gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmouconv.h"

// Runs one converter over the input, offering at most chunk bytes and room for room units per
// round, and joins the output. The fuzz entry calls it once with everything in one piece and once
// with small sizes, then compares verdicts and texts.
static std::u16string convert(EncodingT e, const char *s, size_t n, size_t chunk, size_t room, bool *ok)
{
    qmoUConverter *c = nullptr;
    std::u16string out;
    *ok = false;
    if (qmoUConv_Create(&c, e, '?') != E_OK)
        return out;
    size_t pos = 0;
    // The bound stops a converter that makes no progress; ok then stays false.
    for (int guard = 0; guard < 100000; guard++) {
        // The end is counted from the first unconsumed byte, so bytes left over from a full buffer
        // are offered again.
        size_t end = pos + chunk < n ? pos + chunk : n;
        bool last = end == n;
        std::vector<char16_t> buf(room);
        char16_t *t = buf.data();
        const char *src = s + pos;
        QmoErrorT st = qmoUConv_ToPivot(c, &t, buf.data() + room, &src, s + end, last);
        out.append(buf.data(), t);
        pos = (size_t)(src - s);
        // Success needs all three: no error, the final chunk offered, and every byte consumed.
        if (st == E_OK && last && pos == n) {
            *ok = true;
            break;
        }
        // Overflow is expected when room is small; the next round goes on with a fresh buffer.
        if (st != E_OK && st != E_BUFFER_OVERFLOW)
            break;
    }
    qmoUConv_Dispose(&c);
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const EncodingT encodings[] = {ENCODING_UTF8, ENCODING_SJIS,       ENCODING_EUC_JP, ENCODING_GB2312,
                                          ENCODING_BIG5, ENCODING_EUC_KR,     ENCODING_GBK,    (EncodingT)11,
                                          (EncodingT)36, ENCODING_ISO_2022_JP};
    if (size < 3)
        return 0;
    EncodingT e = encodings[data[0] % (sizeof encodings / sizeof *encodings)];
    // Both sizes run from 1 to 16, since a chunk of zero would never advance: a byte of 16 gives
    // 1, a byte of 31 gives 16.
    size_t chunk = 1 + data[1] % 16, room = 1 + data[2] % 16;
    const char *s = (const char *)data + 3;
    size_t n = size - 3;
    bool wholeOk, partOk;
    std::u16string whole = convert(e, s, n, n ? n : 1, n * 2 + 16, &wholeOk);
    std::u16string part = convert(e, s, n, chunk, room, &partOk);
    // After a failure only the verdicts must match, because the output gathered up to that point
    // isn't compared.
    if (wholeOk != partOk || (wholeOk && whole != part))
        abort();
    return 0;
}
