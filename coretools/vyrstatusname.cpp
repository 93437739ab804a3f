/*
 * Turns numeric status codes into names for diagnostics, using two tables filled at compile time
 * from .def lists. The searches depend on row order, so static assertions stop the build if the E_
 * codes do not ascend or the toolkit codes do not descend. e_status_name uses a direct index for
 * codes near the first one and bisects for the others, while vyr_tk_status_name always bisects.
 * All tables are constant, so lookups need no setup and change no shared state.
 */
#include "coretools/vyrstatusname.h"

#include <cstdint>

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

constexpr vyr_status_row kEStatus[] = {
#define VYR_E_STATUS(code, name) {code, #name},
#include "coretools/vyrestatus.def"
#undef VYR_E_STATUS
};

constexpr vyr_status_row kTkStatus[] = {
#define VYR_TK_STATUS(code, word) {code, "VYR_TK_" #word},
#include "coretools/vyrtkstatus.def"
#undef VYR_TK_STATUS
};

constexpr int kECount = (int)(sizeof kEStatus / sizeof kEStatus[0]);
constexpr int kTkCount = (int)(sizeof kTkStatus / sizeof kTkStatus[0]);

/* Bisects rows ordered by code, ascending (sign 1) or descending (sign -1). */
const char *findName(const vyr_status_row *rows, int count, int code, int sign)
{
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int c = rows[mid].code;
        if (c == code)
            return rows[mid].name;
        // The comparison flips for descending rows: in 9, 5, 1 with code 1, the middle 5 is not
        // below 1, so the search moves right.
        if ((sign > 0) == (c < code))
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// The order must be strict, so a duplicate code fails too.
constexpr bool ordered(const vyr_status_row *rows, int count, int sign)
{
    for (int i = 1; i < count; i++)
        if (sign * (rows[i].code - rows[i - 1].code) <= 0)
            return false;
    return true;
}
static_assert(ordered(kEStatus, kECount, 1), "E_ codes must ascend");
static_assert(ordered(kTkStatus, kTkCount, -1), "toolkit codes must descend");

/* Diagnostics name codes in loops: the dense run of E_ codes from the first
** one on is answered by a direct index into the rows, built at compile
** time; the few codes beyond it are bisected. */
constexpr int kDenseSpan = 512;
struct DenseIndex {
    int16_t row[kDenseSpan];
};
constexpr DenseIndex makeDense()
{
    DenseIndex d{};
    // Gaps need -1 because 0 is a valid row index.
    for (int i = 0; i < kDenseSpan; i++)
        d.row[i] = -1;
    for (int i = 0; i < kECount; i++)
        if (kEStatus[i].code - kEStatus[0].code < kDenseSpan)
            d.row[kEStatus[i].code - kEStatus[0].code] = (int16_t)i;
    return d;
}
constexpr DenseIndex kEDense = makeDense();

} // namespace

extern "C" {

const char *e_status_name(int code)
try {
    // Unsigned subtraction wraps codes below the first row to large offsets, so one comparison
    // rejects both sides. With a first code of 1000, code 999 gives 4294967295 and goes to the
    // bisection.
    const unsigned offset = (unsigned)code - (unsigned)kEStatus[0].code;
    const char *name;
    if (offset < (unsigned)kDenseSpan)
        name = kEDense.row[offset] < 0 ? nullptr : kEStatus[kEDense.row[offset]].name;
    else
        name = findName(kEStatus, kECount, code, 1);
    return name ? name : "Unknown error macro.";
}
QMO_C_CATCH(qmoNullConv)

const char *vyr_tk_status_name(int code)
try {
    const char *name = findName(kTkStatus, kTkCount, code, -1);
    return name ? name : "";
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

const vyr_status_row *e_status_rows(int *count)
{
    *count = kECount;
    return kEStatus;
}

const vyr_status_row *vyr_tk_status_rows(int *count)
{
    *count = kTkCount;
    return kTkStatus;
}
