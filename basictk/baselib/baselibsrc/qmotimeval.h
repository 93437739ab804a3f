/*
** qmoTimeval: the time interval of every timed wait of the toolkit.
**
** Two signed 32-bit fields, seconds and microseconds. Seconds INT_MAX means
** no limit. A normalised value keeps microseconds within -1000000..1000000
** with the sign of the seconds; Normalize moves at most one second, so
** exactly +-1000000 stays. The totals (msec, mksec, nsec, multiply, divide,
** ratio) are 32-bit and wrap, as the callers' slice counts expect; the wrap
** is done in unsigned arithmetic.
*/
#pragma once

#include <climits>
#include <cstdint>

#include "platform/vyrexport.h"

class VYR_EXPORT qmoTimeval {
public:
    int32_t tv_sec = 0;
    int32_t tv_usec = 0;

    constexpr qmoTimeval() = default;
    constexpr qmoTimeval(int32_t sec, int32_t usec) : tv_sec(sec), tv_usec(usec) {}

    /* The wall clock by the runtime's ftime (millisecond steps). */
    void GetTimeOfDay();
    int32_t msec() const;
    int32_t mksec() const;
    int32_t nsec() const;
    void FromDouble(double seconds);
    qmoTimeval &Normalize();
    qmoTimeval &operator+=(const qmoTimeval &o);
    qmoTimeval &operator-=(const qmoTimeval &o);
    /* Sleeps msec() milliseconds. */
    void Sleep() const;

    bool IsInfinite() const { return tv_sec == INT_MAX; }

    bool operator==(const qmoTimeval &o) const { return tv_sec == o.tv_sec && tv_usec == o.tv_usec; }
    bool operator!=(const qmoTimeval &o) const { return !(*this == o); }
    bool operator>(const qmoTimeval &o) const
    {
        return tv_sec > o.tv_sec || (tv_sec == o.tv_sec && tv_usec > o.tv_usec);
    }
    bool operator<(const qmoTimeval &o) const { return !(*this > o) && !(*this == o); }
    /* Against whole seconds (used to test for INT_MAX). */
    bool operator==(int32_t sec) const { return tv_sec == sec && tv_usec == 0; }
    bool operator!=(int32_t sec) const { return !(*this == sec); }
    bool operator>(int32_t sec) const { return tv_sec > sec || (tv_sec == sec && tv_usec > 0); }
};

VYR_EXPORT qmoTimeval operator+(const qmoTimeval &a, const qmoTimeval &b);
VYR_EXPORT qmoTimeval operator-(const qmoTimeval &a, const qmoTimeval &b);
VYR_EXPORT qmoTimeval operator*(const qmoTimeval &a, int32_t n);
VYR_EXPORT qmoTimeval operator*(int32_t n, const qmoTimeval &a);
/* An infinite value or n INT_MAX: (INT_MAX or 0, 0). n 0: (0, 0). */
VYR_EXPORT qmoTimeval operator/(const qmoTimeval &a, int32_t n);
/* INT_MAX when a is infinite, 0 when b is (or b is zero), else the
** quotient of the microsecond totals. */
VYR_EXPORT int32_t operator/(const qmoTimeval &a, const qmoTimeval &b);
