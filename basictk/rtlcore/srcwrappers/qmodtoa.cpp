/*
** Floating-point digit generation. See qmodtoa.h.
**
** Fast path: o = |v| / 10^k in double arithmetic; each digit is floor(o),
** the rest is multiplied by ten. The remainder after the last digit decides
** the rounding unless it lies within the error bound of a tie; then, and for
** long results, the exact path runs: v / 10^k as a ratio R / S of big
** integers, each digit the largest d with d * S <= R, and a tie broken to the
** even digit.
**
** This unit is compiled with exact IEEE semantics (no fast-math, no FMA
** contraction): the fast path's error bound assumes exactly one rounding per
** multiplication.
**
** Every write stays inside the size the header's buffer contract gives:
** digits from d = buffer + 1 on, the carry into d[-1], and at most the
** requested digits plus the rounding digit (or NUL) after them.
*/
#include "basictk/rtlcore/srcwrappers/qmodtoa.h"
#include "basictk/rtlcore/qmocbarrier.h"

#include <cassert>
#include <cmath>
#include <cstring>

__extension__ typedef unsigned __int128 u128;

/* Decimal literals are converted correctly rounded by the compiler. */
// clang-format off
const double qmoDtoaPow10Table[617] = {
    1e-308, 1e-307, 1e-306, 1e-305, 1e-304, 1e-303, 1e-302, 1e-301, 1e-300, 1e-299,
    1e-298, 1e-297, 1e-296, 1e-295, 1e-294, 1e-293, 1e-292, 1e-291, 1e-290, 1e-289,
    1e-288, 1e-287, 1e-286, 1e-285, 1e-284, 1e-283, 1e-282, 1e-281, 1e-280, 1e-279,
    1e-278, 1e-277, 1e-276, 1e-275, 1e-274, 1e-273, 1e-272, 1e-271, 1e-270, 1e-269,
    1e-268, 1e-267, 1e-266, 1e-265, 1e-264, 1e-263, 1e-262, 1e-261, 1e-260, 1e-259,
    1e-258, 1e-257, 1e-256, 1e-255, 1e-254, 1e-253, 1e-252, 1e-251, 1e-250, 1e-249,
    1e-248, 1e-247, 1e-246, 1e-245, 1e-244, 1e-243, 1e-242, 1e-241, 1e-240, 1e-239,
    1e-238, 1e-237, 1e-236, 1e-235, 1e-234, 1e-233, 1e-232, 1e-231, 1e-230, 1e-229,
    1e-228, 1e-227, 1e-226, 1e-225, 1e-224, 1e-223, 1e-222, 1e-221, 1e-220, 1e-219,
    1e-218, 1e-217, 1e-216, 1e-215, 1e-214, 1e-213, 1e-212, 1e-211, 1e-210, 1e-209,
    1e-208, 1e-207, 1e-206, 1e-205, 1e-204, 1e-203, 1e-202, 1e-201, 1e-200, 1e-199,
    1e-198, 1e-197, 1e-196, 1e-195, 1e-194, 1e-193, 1e-192, 1e-191, 1e-190, 1e-189,
    1e-188, 1e-187, 1e-186, 1e-185, 1e-184, 1e-183, 1e-182, 1e-181, 1e-180, 1e-179,
    1e-178, 1e-177, 1e-176, 1e-175, 1e-174, 1e-173, 1e-172, 1e-171, 1e-170, 1e-169,
    1e-168, 1e-167, 1e-166, 1e-165, 1e-164, 1e-163, 1e-162, 1e-161, 1e-160, 1e-159,
    1e-158, 1e-157, 1e-156, 1e-155, 1e-154, 1e-153, 1e-152, 1e-151, 1e-150, 1e-149,
    1e-148, 1e-147, 1e-146, 1e-145, 1e-144, 1e-143, 1e-142, 1e-141, 1e-140, 1e-139,
    1e-138, 1e-137, 1e-136, 1e-135, 1e-134, 1e-133, 1e-132, 1e-131, 1e-130, 1e-129,
    1e-128, 1e-127, 1e-126, 1e-125, 1e-124, 1e-123, 1e-122, 1e-121, 1e-120, 1e-119,
    1e-118, 1e-117, 1e-116, 1e-115, 1e-114, 1e-113, 1e-112, 1e-111, 1e-110, 1e-109,
    1e-108, 1e-107, 1e-106, 1e-105, 1e-104, 1e-103, 1e-102, 1e-101, 1e-100, 1e-99,
    1e-98, 1e-97, 1e-96, 1e-95, 1e-94, 1e-93, 1e-92, 1e-91, 1e-90, 1e-89,
    1e-88, 1e-87, 1e-86, 1e-85, 1e-84, 1e-83, 1e-82, 1e-81, 1e-80, 1e-79,
    1e-78, 1e-77, 1e-76, 1e-75, 1e-74, 1e-73, 1e-72, 1e-71, 1e-70, 1e-69,
    1e-68, 1e-67, 1e-66, 1e-65, 1e-64, 1e-63, 1e-62, 1e-61, 1e-60, 1e-59,
    1e-58, 1e-57, 1e-56, 1e-55, 1e-54, 1e-53, 1e-52, 1e-51, 1e-50, 1e-49,
    1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39,
    1e-38, 1e-37, 1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29,
    1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19,
    1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
    1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1,
    1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
    1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31,
    1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41,
    1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51,
    1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59, 1e60, 1e61,
    1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69, 1e70, 1e71,
    1e72, 1e73, 1e74, 1e75, 1e76, 1e77, 1e78, 1e79, 1e80, 1e81,
    1e82, 1e83, 1e84, 1e85, 1e86, 1e87, 1e88, 1e89, 1e90, 1e91,
    1e92, 1e93, 1e94, 1e95, 1e96, 1e97, 1e98, 1e99, 1e100, 1e101,
    1e102, 1e103, 1e104, 1e105, 1e106, 1e107, 1e108, 1e109, 1e110, 1e111,
    1e112, 1e113, 1e114, 1e115, 1e116, 1e117, 1e118, 1e119, 1e120, 1e121,
    1e122, 1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129, 1e130, 1e131,
    1e132, 1e133, 1e134, 1e135, 1e136, 1e137, 1e138, 1e139, 1e140, 1e141,
    1e142, 1e143, 1e144, 1e145, 1e146, 1e147, 1e148, 1e149, 1e150, 1e151,
    1e152, 1e153, 1e154, 1e155, 1e156, 1e157, 1e158, 1e159, 1e160, 1e161,
    1e162, 1e163, 1e164, 1e165, 1e166, 1e167, 1e168, 1e169, 1e170, 1e171,
    1e172, 1e173, 1e174, 1e175, 1e176, 1e177, 1e178, 1e179, 1e180, 1e181,
    1e182, 1e183, 1e184, 1e185, 1e186, 1e187, 1e188, 1e189, 1e190, 1e191,
    1e192, 1e193, 1e194, 1e195, 1e196, 1e197, 1e198, 1e199, 1e200, 1e201,
    1e202, 1e203, 1e204, 1e205, 1e206, 1e207, 1e208, 1e209, 1e210, 1e211,
    1e212, 1e213, 1e214, 1e215, 1e216, 1e217, 1e218, 1e219, 1e220, 1e221,
    1e222, 1e223, 1e224, 1e225, 1e226, 1e227, 1e228, 1e229, 1e230, 1e231,
    1e232, 1e233, 1e234, 1e235, 1e236, 1e237, 1e238, 1e239, 1e240, 1e241,
    1e242, 1e243, 1e244, 1e245, 1e246, 1e247, 1e248, 1e249, 1e250, 1e251,
    1e252, 1e253, 1e254, 1e255, 1e256, 1e257, 1e258, 1e259, 1e260, 1e261,
    1e262, 1e263, 1e264, 1e265, 1e266, 1e267, 1e268, 1e269, 1e270, 1e271,
    1e272, 1e273, 1e274, 1e275, 1e276, 1e277, 1e278, 1e279, 1e280, 1e281,
    1e282, 1e283, 1e284, 1e285, 1e286, 1e287, 1e288, 1e289, 1e290, 1e291,
    1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298, 1e299, 1e300, 1e301,
    1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308,
};
// clang-format on

static inline double tenPow(int k) { return qmoDtoaPow10Table[k + 308]; }

/* ---- Big integers. Limbs above top stay zero, so whole-record copies and
** limb-wise loops up to the larger top need no clearing. ---- */

static inline bool bnIsZero(const qmoBigNum *a) { return a->top == 0 && a->limbs[0] == 0; }

static void bnSet(qmoBigNum *a, uint64_t v)
{
    memset(a, 0, sizeof *a);
    a->limbs[0] = v;
}

static void bnMulSmall(qmoBigNum *a, uint64_t m)
{
    uint64_t carry = 0;
    for (int i = 0; i <= a->top; i++) {
        u128 p = (u128)a->limbs[i] * m + carry;
        a->limbs[i] = (uint64_t)p;
        carry = (uint64_t)(p >> 64);
    }
    if (carry) {
        assert(a->top + 1 < QMO_BIGNUM_LIMBS);
        a->limbs[++a->top] = carry;
    }
}

static void bnShl(qmoBigNum *a, int bits)
{
    if (bits <= 0 || bnIsZero(a))
        return;
    int w = bits / 64, s = bits % 64, top = a->top;
    int newTop = top + w;
    if (s) {
        uint64_t out = a->limbs[top] >> (64 - s);
        if (out) {
            newTop++;
            assert(newTop < QMO_BIGNUM_LIMBS);
            a->limbs[newTop] = out;
        }
        assert(top + w < QMO_BIGNUM_LIMBS);
        for (int i = top; i > 0; i--)
            a->limbs[i + w] = (a->limbs[i] << s) | (a->limbs[i - 1] >> (64 - s));
        a->limbs[w] = a->limbs[0] << s;
    } else {
        assert(newTop < QMO_BIGNUM_LIMBS);
        for (int i = top; i >= 0; i--)
            a->limbs[i + w] = a->limbs[i];
    }
    for (int i = 0; i < w; i++)
        a->limbs[i] = 0;
    a->top = newTop;
}

static int bnCmp(const qmoBigNum *a, const qmoBigNum *b)
{
    if (a->top != b->top)
        return a->top < b->top ? -1 : 1;
    for (int i = a->top; i >= 0; i--)
        if (a->limbs[i] != b->limbs[i])
            return a->limbs[i] < b->limbs[i] ? -1 : 1;
    return 0;
}

static void bnAdd(qmoBigNum *a, const qmoBigNum *b)
{
    int top = a->top > b->top ? a->top : b->top;
    uint64_t carry = 0;
    for (int i = 0; i <= top; i++) {
        u128 s = (u128)a->limbs[i] + b->limbs[i] + carry;
        a->limbs[i] = (uint64_t)s;
        carry = (uint64_t)(s >> 64);
    }
    a->top = top;
    if (carry) {
        assert(top + 1 < QMO_BIGNUM_LIMBS);
        a->limbs[++a->top] = carry;
    }
}

/* a -= b, with a >= b. */
static void bnSub(qmoBigNum *a, const qmoBigNum *b)
{
    uint64_t borrow = 0;
    for (int i = 0; i <= a->top; i++) {
        uint64_t ai = a->limbs[i], bi = b->limbs[i];
        uint64_t d = ai - bi;
        uint64_t nb = ai < bi;
        nb |= d < borrow;
        a->limbs[i] = d - borrow;
        borrow = nb;
    }
    while (a->top > 0 && a->limbs[a->top] == 0)
        a->top--;
}

/* Splits a < 10 * 2^s into the digit a >> s and the bits below s. */
static int bnTakeAbove(qmoBigNum *a, int s)
{
    int w = s / 64, b = s % 64;
    if (w > a->top)
        return 0;
    uint64_t digit = a->limbs[w] >> b;
    if (b && w < a->top)
        digit |= a->limbs[w + 1] << (64 - b);
    for (int i = w + 1; i <= a->top; i++)
        a->limbs[i] = 0;
    a->limbs[w] &= b ? (1ull << b) - 1 : 0;
    a->top = w;
    while (a->top > 0 && a->limbs[a->top] == 0)
        a->top--;
    return (int)digit;
}

/* ---- Powers of five: 5^325 has 755 bits, 12 limbs. ---- */

static qmoBigNum pow5Table[325];

static bool fillPow5Table()
{
    bnSet(&pow5Table[0], 5);
    for (int i = 1; i < 325; i++) {
        pow5Table[i] = pow5Table[i - 1];
        bnMulSmall(&pow5Table[i], 5);
    }
    return true;
}

void qmoDtoaBuildPow5Table()
{
    /* A function-local static runs its initialiser exactly once, and other
    ** threads wait for it to finish. */
    static const bool built = fillPow5Table();
    (void)built;
}

const qmoBigNum *qmoDtoaPow5(int n)
{
    if (n < 1 || n > 325)
        return nullptr;
    qmoDtoaBuildPow5Table();
    return &pow5Table[n - 1];
}

/* ---- Exact path ---- */

/* |v| / 10^k = r / s, with sig * 2^e2 = |v|. */
struct DtoaRatio {
    qmoBigNum r, s;
    int sBit; /* s = 2^sBit, or -1 when s is not a power of two */
};

static void buildRatio(DtoaRatio *q, uint64_t sig, int e2, int k)
{
    int f = e2 > 0 ? e2 : 0, m0 = e2 < 0 ? -e2 : 0;
    if (k > 0) {
        int m = m0 + k;
        bnSet(&q->r, sig);
        bnShl(&q->r, f - m);
        q->s = *qmoDtoaPow5(k);
        bnShl(&q->s, m - f);
        q->sBit = -1;
        return;
    }
    if (k < 0) {
        q->r = *qmoDtoaPow5(-k);
        bnMulSmall(&q->r, sig);
    } else {
        bnSet(&q->r, sig);
    }
    bnShl(&q->r, f);
    q->sBit = m0 + k;
    if (q->sBit < 0) { /* not reached for finite doubles; keeps s whole */
        bnShl(&q->r, -q->sBit);
        q->sBit = 0;
    }
    bnSet(&q->s, 1);
    bnShl(&q->s, q->sBit);
}

/* The largest d <= 9 with d * s <= r, by binary search over mul[d] = d * s. */
static int searchDigit(const qmoBigNum *r, const qmoBigNum *mul)
{
    if (bnCmp(r, &mul[5]) >= 0) {
        if (bnCmp(r, &mul[7]) >= 0) {
            if (bnCmp(r, &mul[8]) < 0)
                return 7;
            return bnCmp(r, &mul[9]) >= 0 ? 9 : 8;
        }
        return bnCmp(r, &mul[6]) >= 0 ? 6 : 5;
    }
    if (bnCmp(r, &mul[2]) >= 0) {
        if (bnCmp(r, &mul[3]) < 0)
            return 2;
        return bnCmp(r, &mul[4]) >= 0 ? 4 : 3;
    }
    return bnCmp(r, &mul[1]) >= 0 ? 1 : 0;
}

/* Writes n digits of r / s (with r < 10 s) to d; returns whether a nonzero
** remainder is left after them. */
template <typename CharT> static bool genDigits(DtoaRatio *q, CharT *d, int n)
{
    qmoBigNum mul[10];
    if (q->sBit < 0) {
        mul[1] = q->s;
        mul[2] = mul[1];
        bnShl(&mul[2], 1);
        mul[3] = mul[2];
        bnAdd(&mul[3], &mul[1]);
        mul[4] = mul[2];
        bnShl(&mul[4], 1);
        mul[5] = mul[4];
        bnAdd(&mul[5], &mul[1]);
        mul[6] = mul[3];
        bnShl(&mul[6], 1);
        mul[7] = mul[6];
        bnAdd(&mul[7], &mul[1]);
        mul[8] = mul[4];
        bnShl(&mul[8], 1);
        mul[9] = mul[8];
        bnAdd(&mul[9], &mul[1]);
    }
    for (int i = 0; i < n; i++) {
        if (bnIsZero(&q->r)) {
            for (; i < n; i++)
                d[i] = '0';
            return false;
        }
        int digit;
        if (q->sBit >= 0) {
            digit = bnTakeAbove(&q->r, q->sBit);
        } else {
            digit = searchDigit(&q->r, mul);
            if (digit)
                bnSub(&q->r, &mul[digit]);
        }
        d[i] = (CharT)('0' + digit);
        if (i + 1 < n)
            bnMulSmall(&q->r, 10);
    }
    return !bnIsZero(&q->r);
}

/* Adds one to the last of the n digits at d. Returns true when they were
** all nines: they become zeros and the carry '1' goes to d[-1]. */
template <typename CharT> static bool incrementDigits(CharT *d, int n)
{
    for (int i = n - 1; i >= 0; i--) {
        if (d[i] != '9') {
            d[i]++;
            return false;
        }
        d[i] = '0';
    }
    d[-1] = '1';
    return true;
}

template <typename CharT> static void putZero(CharT *d)
{
    d[0] = '0';
    d[1] = 0;
}

/* k is the estimate: right or one too high. */
template <typename CharT>
static int exactDigits(CharT *d, CharT **result, uint64_t sig, int e2, int k, int count, bool fixed)
{
    DtoaRatio q;
    buildRatio(&q, sig, e2, k);
    if (bnCmp(&q.r, &q.s) < 0) {
        k--;
        bnMulSmall(&q.r, 10);
    }
    *result = d;

    if (fixed && k >= 15) {
        /* The exact integer digits, no rounding, then zeros for the decimals. */
        int n = k + 1 + count;
        if (n < 1) {
            putZero(d);
            return k;
        }
        int real = n < k + 1 ? n : k + 1;
        genDigits(&q, d, real);
        for (int i = real; i < n; i++)
            d[i] = '0';
        d[n] = 0;
        return k;
    }

    int n = fixed ? k + count + 2 : count + 1; /* one more than kept: the rounding digit */
    if (n < 1) {
        putZero(d);
        return k;
    }
    bool rest = genDigits(&q, d, n);
    int kept = n - 1;
    int extra = d[kept] - '0';
    d[kept] = 0;
    bool up = extra > 5 || (extra == 5 && (rest || (kept > 0 && ((d[kept - 1] - '0') & 1))));
    if (!up) {
        if (kept == 0)
            putZero(d);
        return k;
    }
    if (incrementDigits(d, kept)) {
        *result = d - 1;
        k++;
        if (!fixed && kept > 0)
            d[kept - 1] = 0; /* still count significant digits */
    }
    return k;
}

/* Whether |v| >= 5 * 10^k, exactly. */
static bool atLeastHalfUnit(uint64_t sig, int e2, int k)
{
    DtoaRatio q;
    buildRatio(&q, sig, e2, k);
    bnMulSmall(&q.s, 5);
    return bnCmp(&q.r, &q.s) >= 0;
}

/* ---- Fast path. Returns false when the result must come from the exact path. ---- */

template <typename CharT>
static bool fastDigits(CharT *d, CharT **result, double av, int *kio, int g, bool fixed, uint64_t sig, int e2)
{
    int k = *kio;
    double o = av * tenPow(-k);
    int t = (int)o;
    if (t == 0) {
        k--;
        g -= fixed;
        if (k < -308)
            return false;
        o = av * tenPow(-k);
        t = (int)o;
        if (t == 0) /* an inexact power of ten left o just under 1 */
            return false;
    }
    bool powerOfTen = o >= 10;
    if (powerOfTen) {
        k++;
        g += fixed;
        t = 1;
    }

    if (g < 0) {
        putZero(d);
        *kio = k;
        return true;
    }
    if (g == 0) {
        /* Rounding to no digit: the first digit decides, an exact half goes
        ** up. Near 5 the product's rounding could flip it, so ask exactly. */
        bool up = t >= 5;
        if (!powerOfTen && std::fabs(o - 5.0) < 0x1p-46)
            up = atLeastHalfUnit(sig, e2, k);
        if (up) {
            d[0] = '1';
            d[1] = 0;
            k++;
        } else {
            putZero(d);
        }
        *kio = k;
        return true;
    }
    if (powerOfTen) {
        d[0] = '1';
        for (int i = 1; i < g; i++)
            d[i] = '0';
        d[g] = 0;
        *kio = k;
        return true;
    }

    for (int i = 0; i < g; i++) {
        int digit = (int)o;
        d[i] = (CharT)('0' + digit);
        o -= digit;
        if (o == 0) { /* exact: no rounding */
            for (i++; i < g; i++)
                d[i] = '0';
            d[g] = 0;
            *kio = k;
            return true;
        }
        if (i + 1 < g)
            o *= 10;
    }
    /* o is the remainder in units of the last digit. Its error reaches
    ** 2.1 * 10^(g-16) when 10^-k is inexact and the first digit is 8 or 9
    ** (table entry and product each off by half an ulp, plus one rounding
    ** per digit), so the margin around the tie is 3 * 10^(g-16). */
    double w = 3 * tenPow(g - 16);
    if (o >= 0.5 - w && o <= 0.5 + w)
        return false;
    d[g] = 0;
    if (o > 0.5 && incrementDigits(d, g)) {
        *result = d - 1;
        k++;
        if (!fixed)
            d[g - 1] = 0;
    }
    *kio = k;
    return true;
}

static inline int clampCount(int count)
{
    if (count > QMO_DTOA_MAX_COUNT)
        return QMO_DTOA_MAX_COUNT;
    if (count < -QMO_DTOA_MAX_COUNT)
        return -QMO_DTOA_MAX_COUNT;
    return count;
}

template <typename CharT>
static int dtoaDigits(CharT *buffer, CharT **result, double value, int count, int *negative, int mode)
{
    const bool fixed = mode == 'f';
    count = clampCount(count);
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    *negative = (int)(bits >> 63);
    int biased = (int)((bits >> 52) & 0x7ff);
    uint64_t frac = bits & ((1ull << 52) - 1);
    CharT *d = buffer + 1;
    *result = d;

    if (biased == 0x7ff) {
        putZero(d);
        return 0;
    }
    if (biased == 0 && frac == 0) {
        int n = fixed ? count + 1 : count;
        if (n < 1)
            n = 1;
        for (int i = 0; i < n; i++)
            d[i] = '0';
        d[n] = 0;
        return 0;
    }

    uint64_t sig;
    int e2, b; /* |value| = sig * 2^e2, highest set bit at 2^b */
    if (biased) {
        sig = frac | (1ull << 52);
        e2 = biased - 1075;
        b = e2 + 52;
    } else {
        sig = frac;
        e2 = -1074;
        b = e2 + 63 - __builtin_clzll(frac);
    }
    int k = b < 0 ? (int)(b * 0.3010299956639812) : 1 - (int)(b * -0.3010299956639811);
    int g = fixed ? k + count + 1 : count;

    /* Subnormals lie outside the power table's reach: exact path only. */
    if (biased && g <= 14) {
        int kf = k;
        if (fastDigits(d, result, std::fabs(value), &kf, g, fixed, sig, e2))
            return kf;
    }
    return exactDigits(d, result, sig, e2, k, count, fixed);
}

int qmoDtoaDigits(char *buffer, char **result, double value, int count, int *negative, int mode)
try {
    return dtoaDigits(buffer, result, value, count, negative, mode);
}
QMO_C_CATCH(qmoCrtConv)

int qmoDtoaDigitsW(char16_t *buffer, char16_t **result, double value, int count, int *negative, int mode)
try {
    return dtoaDigits(buffer, result, value, count, negative, mode);
}
QMO_C_CATCH(qmoCrtConv)

char *qmo_ecvt(char *buffer, double value, int count, int *decpt, int *negative)
try {
    char *digits;
    *decpt = qmoDtoaDigits(buffer, &digits, value, count, negative, 'e') + 1;
    return digits;
}
QMO_C_CATCH(qmoCrtConv)

char *qmoFcvtDigits(char *buffer, double value, int *count, int *decpt, int *negative)
try {
    int decimals = clampCount(*count);
    char *digits;
    int point = qmoDtoaDigits(buffer, &digits, value, decimals, negative, 'f') + 1;
    if (digits[0] == '0' && digits[1] == 0 && value != 0)
        point = 1 - decimals; /* rounds to nothing: all decimals print as zeros */
    *decpt = point;
    *count = decimals + point;
    return digits;
}
QMO_C_CATCH(qmoCrtConv)
