/*
** A source for the poller tests: counts the polls it gets and runs an
** optional action from inside one.
*/
#pragma once

#include <functional>

#include "basictk/baselib/srccommapi/qmocommsrc.h"

class CountSource : public qmoCommSource {
public:
    CountSource() : qmoCommSource("Count", 0) {}
    int polls = 0;
    std::function<void()> onPoll;
    QmoErrorT Wait(const qmoTimeval &) override
    {
        __atomic_add_fetch(&polls, 1, __ATOMIC_SEQ_CST);
        if (onPoll)
            onPoll();
        return E_IN_PROGRESS;
    }
    int Polls() const { return __atomic_load_n(&polls, __ATOMIC_SEQ_CST); }
    void SetOwner(uint32_t id) { SetOwnThreadID(id); }

protected:
    QmoErrorT DoWait(const qmoTimeval &) override { return E_IN_PROGRESS; }
    void OnFinished() override {}
    void OnExpired() override {}
    void OnError() override {}
};
