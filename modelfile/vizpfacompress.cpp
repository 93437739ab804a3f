/*
 * Copies one file into another through the LZW codec, compressing or expanding it block by block
 * so that memory use does not grow with the file. Both whole-file calls check the records, open
 * the source and then the target, run a read, convert and write loop, and close the pair. Codec
 * state is carried from block to block and a finish call delivers what is still held back, so
 * blocks must go through in file order. Status 0 means success, and the first failure ends the
 * loop.
 */
#include "modelfile/vizpfacompress.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "modelfile/vizlzw.h"
#include <algorithm>

namespace {

constexpr int kBlock = 0x20000;
constexpr int kCompressArea = 262400;
constexpr int kTraceMode = 9998;

using mfConv = qmoReturnedConv<PFA_E_OUT_OF_MEMORY, PFA_E_ERROR>;

// The target needs only a valid record, since it may not exist yet. Existence is tested before
// readability so that a missing source gives PFA_E_NOT_FOUND and not PFA_E_NO_ACCESS.
int check_source(pfa_file *source, pfa_file *target)
{
    if (!pfa_is_valid(source) || pfa_is_dir(source) || !pfa_is_valid(target))
        return PFA_E_NOT_VALID;
    if (pfa_access(source, PFA_ACCESS_EXISTS) != 1)
        return PFA_E_NOT_FOUND;
    if (!pfa_access(source, PFA_ACCESS_READ))
        return PFA_E_NO_ACCESS;
    return PFA_E_NO_ERROR;
}

// Opens both; on failure neither stays open.
int open_pair(pfa_file *source, pfa_file *target)
{
    // The source goes first because "wb" empties an existing target: a source that cannot be
    // opened leaves the target's content alone.
    int r = pfa_fopen(source, 0, "rb");
    if (r != 0)
        return r;
    if (pfa_fopen(target, 0, "wb") != 0) {
        pfa_close(source);
        return PFA_E_NO_ACCESS;
    }
    return PFA_E_NO_ERROR;
}

} // namespace

extern "C" {

int pfa_compress_rest(pfa_file *source, pfa_file *target)
try {
    char *in = static_cast<char *>(getmem(kBlock));
    uint8_t *out = static_cast<uint8_t *>(getmem(kCompressArea));
    lzw_cstate *state = nullptr;
    int r = 0;
    for (;;) {
        int got = 0;
        const int st = pfa_read_file(source, kBlock, &got, in);
        // Bytes are handled before the status is looked at, so data that arrives together with
        // PFA_E_QUIT, the normal end of the source, is not lost.
        if (got > 0) {
            const int32_t n = lzw_compress(&out, reinterpret_cast<uint8_t *>(in), &state, got, LZW_MODE_BLOCK);
            if (n > 0 && (r = pfa_write_file(target, n, reinterpret_cast<char *>(out))) != 0)
                break;
        }
        if (st == PFA_E_QUIT)
            break;
        if (st != 0) {
            r = st;
            break;
        }
    }
    // Runs after a failure too, but its output is then dropped.
    const int32_t n = lzw_compress_finish(&out, &state);
    if (r == 0 && n > 0)
        r = pfa_write_file(target, n, reinterpret_cast<char *>(out));
    rlsmem(in);
    rlsmem(out);
    return r;
}
QMO_C_CATCH(mfConv)

int pfa_compress_file(pfa_file *source, pfa_file *target)
try {
    if (vyr_run_mode_current == kTraceMode)
        trace_printf("%s\n", "Compress a file into a new file.");
    int r = check_source(source, target);
    if (r != 0 || (r = open_pair(source, target)) != 0)
        return r;
    r = pfa_compress_rest(source, target);
    pfa_close(source);
    pfa_close(target);
    return r;
}
QMO_C_CATCH(mfConv)

int pfa_uncompress_file(pfa_file *source, pfa_file *target, int64_t length)
try {
    int r = check_source(source, target);
    if (r != 0 || (r = open_pair(source, target)) != 0)
        return r;
    // Room for the magic carried in front of the first block.
    char *in = static_cast<char *>(getmem(kBlock + 2));
    int head = 0;
    // Set when the scan has already settled the result; the loop is skipped and the shared cleanup
    // below still runs.
    bool done = false;
    if (length < 0) {
        int reached_end = 0;
        r = uncompress_thru_cookie(source, target, &reached_end);
        if (r != 0 || reached_end) {
            // A source without compressed data was copied as it is.
            r = reached_end && r != PFA_E_ERROR ? 0 : PFA_E_ERROR;
            done = true;
        } else {
            // The scan has read past the magic, but the codec expects it, so it is put back and
            // the first read lands behind it. A full first read of 131072 bytes thus hands over
            // 131074.
            in[0] = char(0x1F), in[1] = char(0x9D);
            head = 2;
        }
    }
    void **table = static_cast<void **>(getmem(LZW_CODE_TABLE_SIZE * sizeof(void *)));
    void *store = nullptr;
    uint8_t *area = static_cast<uint8_t *>(lzw_realloc(nullptr, 0x40004, nullptr, nullptr));
    lzw_ustate *state = nullptr;
    int64_t left = length;
    while (!done) {
        // A length of 200000 asks for 131072, then 68928, then 0, which ends the loop. A length of
        // 0 leaves the target empty.
        const int want = length < 0 ? kBlock : int(std::min<int64_t>(kBlock, left));
        if (want <= 0)
            break;
        int got = 0;
        const int st = pfa_read_file(source, want, &got, in + head);
        got += head;
        head = 0;
        if (got > 0) {
            const int32_t n = uncompress_buffer(reinterpret_cast<uint8_t *>(in), got, &area, &state, &table, &store,
                                                lzw_buffer_size, lzw_realloc, nullptr, nullptr);
            if (n < 0) {
                r = PFA_E_ERROR;
                break;
            }
            if (n == 0) // only a partial group so far: the finish decodes it
                break;
            if ((r = pfa_write_file(target, n, reinterpret_cast<char *>(area))) != 0)
                break;
            if (length >= 0)
                left -= got;
        }
        if (st == PFA_E_QUIT)
            break;
        if (st != 0) {
            r = st;
            break;
        }
    }
    // Still null when no block reached the codec, so there is nothing to finish.
    if (state) {
        // Kept before the finish call, whose output counts only if all went well so far.
        const bool finish = r == 0;
        const int32_t n = lzw_uncompress_finish(&area, &state, &table, &store, lzw_buffer_size, lzw_realloc, nullptr);
        if (finish && n < 0)
            r = PFA_E_ERROR;
        else if (finish && n > 0)
            r = pfa_write_file(target, n, reinterpret_cast<char *>(area));
    }
    lzw_free_buffer(reinterpret_cast<void **>(&area));
    rlsmem(table);
    rlsmem(in);
    pfa_close(source);
    pfa_close(target);
    return r;
}
QMO_C_CATCH(mfConv)

} // extern "C"
