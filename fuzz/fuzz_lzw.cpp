// The LZW decoder on any bytes: fed in one piece and in pieces of the size
// the first byte names, it gives the same bytes or fails in both; the output
// area it may grow is capped, and a refused growth is a failure, not a crash.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modelfile/vizlzw.h"

namespace {

struct Area {
    std::vector<uint8_t> bytes;
};

size_t area_size(void *area, void *context) { return area ? static_cast<Area *>(context)->bytes.size() : 0; }

void *area_grow(void *, size_t size, void *context, memmgr_rec *)
{
    if (size > (size_t(1) << 22))
        return nullptr;
    auto *a = static_cast<Area *>(context);
    a->bytes.resize(size);
    return a->bytes.data();
}

bool decode(const uint8_t *data, size_t size, size_t piece, std::vector<uint8_t> &out)
{
    std::vector<void *> table(LZW_CODE_TABLE_SIZE);
    void **tp = table.data();
    void *store = nullptr;
    Area a;
    uint8_t *area = nullptr;
    lzw_ustate *state = nullptr;
    bool ok = true;
    for (size_t at = 0; at < size && ok;) {
        size_t n = at == 0 ? std::max<size_t>(piece, 3) : piece;
        n = std::min(n, size - at);
        const int32_t got =
            uncompress_buffer(data + at, int32_t(n), &area, &state, &tp, &store, area_size, area_grow, &a, nullptr);
        if (got < 0)
            ok = false;
        else
            out.insert(out.end(), area, area + got);
        at += n;
    }
    const int32_t got = lzw_uncompress_finish(&area, &state, &tp, &store, area_size, area_grow, &a);
    if (got < 0)
        ok = false;
    else if (ok)
        out.insert(out.end(), area, area + got);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t piece = size_t(data[0] % 32) + 1;
    data += 1;
    size -= 1;
    std::vector<uint8_t> whole, pieces;
    const bool a = decode(data, size, size, whole);
    const bool b = decode(data, size, piece, pieces);
    // Growth is asked per call, so only streams that fit either way compare.
    if (a && b && whole != pieces)
        abort();
    return 0;
}
