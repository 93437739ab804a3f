/*
** qmoTimeval. See qmotimeval.h.
*/
#include "basictk/baselib/baselibsrc/qmotimeval.h"

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platsync.h"

namespace {

/* 32-bit wrap-around without signed overflow. */
inline int32_t wrap(uint32_t v) { return (int32_t)v; }

// Sums and products are formed on these unsigned values, where overflow wraps by definition.
inline uint32_t u(int32_t v) { return (uint32_t)v; }

// Wraps beyond about 2147 seconds: 3000 s gives -1294967296.
int32_t totalUsec(const qmoTimeval &t) { return wrap(u(t.tv_sec) * 1000000u + u(t.tv_usec)); }

// Quotient and remainder share the sign of the total, so -1500000 gives (-1, -500000).
qmoTimeval fromUsec(int32_t total)
{
    qmoTimeval t(total / 1000000, total % 1000000);
    t.Normalize();
    return t;
}

} // namespace

void qmoTimeval::GetTimeOfDay()
{
    qmo_timeb_t tb;
    qmo_ftime(&tb);
    tv_sec = (int32_t)tb.time;
    tv_usec = (int32_t)tb.millitm * 1000;
}

// Microseconds below a full millisecond are dropped: (1, 2500) gives 1002.
int32_t qmoTimeval::msec() const { return wrap(u(tv_sec) * 1000u + u(tv_usec / 1000)); }

int32_t qmoTimeval::mksec() const { return totalUsec(*this); }

// Wraps from 3 seconds on: (3, 0) gives -1294967296.
int32_t qmoTimeval::nsec() const { return wrap(u(tv_sec) * 1000000000u + u(tv_usec) * 1000u); }

void qmoTimeval::FromDouble(double seconds)
{
    /* Truncation toward zero; a value beyond the fields (or NaN) has no
    ** 32-bit form: it saturates (NaN gives 0) instead of being undefined. */
    if (!(seconds == seconds)) {
        tv_sec = tv_usec = 0;
        return;
    }
    // Saturating upward stores INT_MAX seconds, which the rest of the class reads as no limit.
    if (seconds >= 2147483647.0 || seconds <= -2147483648.0) {
        tv_sec = seconds > 0 ? INT32_MAX : INT32_MIN;
        tv_usec = 0;
        return;
    }
    // The fraction keeps the sign of the whole: -1.25 gives (-1, -250000).
    tv_sec = (int32_t)seconds;
    tv_usec = (int32_t)((seconds - tv_sec) * 1000000.0);
}

// Works in two steps, and both may apply. The first brings the microseconds into range, the second
// makes the signs agree: (2, -1500000) becomes (1, -500000) and then (0, 500000).
qmoTimeval &qmoTimeval::Normalize()
{
    if (tv_usec < -1000000) {
        tv_sec = wrap(u(tv_sec) - 1u);
        tv_usec += 1000000;
    } else if (tv_usec > 1000000) {
        tv_sec = wrap(u(tv_sec) + 1u);
        tv_usec -= 1000000;
    }
    if (tv_usec < 0 && tv_sec > 0) {
        tv_sec--;
        tv_usec += 1000000;
    } else if (tv_usec > 0 && tv_sec < 0) {
        tv_sec++;
        tv_usec -= 1000000;
    }
    return *this;
}

// No limit absorbs any finite value, on either side; without the tests the sum would lose the
// INT_MAX mark.
qmoTimeval &qmoTimeval::operator+=(const qmoTimeval &o)
{
    if (o.IsInfinite())
        *this = o;
    else if (!IsInfinite()) {
        tv_sec = wrap(u(tv_sec) + u(o.tv_sec));
        tv_usec = wrap(u(tv_usec) + u(o.tv_usec));
        Normalize();
    }
    return *this;
}

// Taking an infinite value away also gives an infinite one, not a negative or zero interval.
qmoTimeval &qmoTimeval::operator-=(const qmoTimeval &o)
{
    if (o.IsInfinite())
        *this = o;
    else if (!IsInfinite()) {
        tv_sec = wrap(u(tv_sec) - u(o.tv_sec));
        tv_usec = wrap(u(tv_usec) - u(o.tv_usec));
        Normalize();
    }
    return *this;
}

void qmoTimeval::Sleep() const { ::Sleep((DWORD)msec()); }

qmoTimeval operator+(const qmoTimeval &a, const qmoTimeval &b)
{
    if (a.IsInfinite())
        return a;
    if (b.IsInfinite())
        return b;
    qmoTimeval r = a;
    r += b;
    return r;
}

qmoTimeval operator-(const qmoTimeval &a, const qmoTimeval &b)
{
    if (a.IsInfinite())
        return a;
    if (b.IsInfinite())
        return b;
    qmoTimeval r = a;
    r -= b;
    return r;
}

// The product is formed on the 32-bit microsecond total, so 1000 s times 3 already wraps.
qmoTimeval operator*(const qmoTimeval &a, int32_t n)
{
    if (a.IsInfinite())
        return qmoTimeval(INT_MAX, 0);
    return fromUsec(wrap(u(n) * u(totalUsec(a))));
}

qmoTimeval operator*(int32_t n, const qmoTimeval &a) { return a * n; }

qmoTimeval operator/(const qmoTimeval &a, int32_t n)
{
    if (a.IsInfinite() || n == INT_MAX)
        return qmoTimeval(a.IsInfinite() ? INT_MAX : 0, 0);
    int32_t total = totalUsec(a);
    /* Division by zero, and the one quotient that overflows, have no value. */
    if (n == 0 || (n == -1 && total == INT32_MIN))
        return qmoTimeval(0, 0);
    return fromUsec(total / n);
}

// The test of a comes first, so infinite over infinite gives INT_MAX.
int32_t operator/(const qmoTimeval &a, const qmoTimeval &b)
{
    if (a.IsInfinite())
        return INT_MAX;
    if (b.IsInfinite())
        return 0;
    int32_t den = totalUsec(b);
    int32_t num = totalUsec(a);
    if (den == 0 || (den == -1 && num == INT32_MIN))
        return 0;
    return num / den;
}
