/*
** A fake clock for the core-services tests: while a FakeClock lives, the
** runtime's time and the system time the core reads come from it. Each
** reading of the seconds counts, and advances them by the step. Also the
** ASCII view of 16-bit text that the date and list tests compare.
*/
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

namespace coretest {

struct FakeClockState {
    int64_t seconds = 0;
    int millis = 0;
    int64_t step = 0;
    int readings = 0;
};

inline FakeClockState &fakeClock()
{
    static FakeClockState state;
    return state;
}

class FakeClock {
public:
    FakeClock(int64_t seconds, int millis)
    {
        fakeClock() = {seconds, millis, 0, 0};
        qmoDispatchOps ops;
        ops.qmo_time = [](int64_t *t) -> int64_t {
            FakeClockState &c = fakeClock();
            c.readings++;
            int64_t now = c.seconds;
            c.seconds += c.step;
            if (t)
                *t = now;
            return now;
        };
        ops.win32GetSystemTime = [](LPSYSTEMTIME st) {
            *st = {};
            st->wMilliseconds = (WORD)fakeClock().millis;
        };
        qmoDispatchInstallInterceptors(&ops);
    }
    ~FakeClock() { qmoDispatchRemoveInterceptors(); }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;
};

/* ASCII text of 16-bit text (other units as '?'), and back. */
inline std::string asciiOf(const char16_t *s)
{
    std::string out;
    for (; s && *s; s++)
        out += *s < 128 ? (char)*s : '?';
    return out;
}

inline std::u16string wideOf(const char *s) { return std::u16string(s, s + strlen(s)); }

} // namespace coretest
