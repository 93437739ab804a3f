/*
** The 64-bit time, the computer name and the alarm (see vyrunixemu.h).
**
** An alarm is a record shared by its timer thread and the caller: the thread
** waits on it for the seconds to pass or for a cancel, and clears the current
** alarm when it ends. The process-wide state is never destroyed, so a timer
** thread still waiting at process end touches nothing that has gone.
*/
#include "coretools/vyrunixemu.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrsignal.h"
#include "coretools/vyrtrace.h"

namespace {

enum { ALARM_HANDLER_ARGUMENT = 10 };

struct Alarm {
    bool cancelled = false;
};

struct AlarmState {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<Alarm> current;
};

AlarmState &alarmState()
{
    static AlarmState *state = new AlarmState;
    return *state;
}

/* The handler is the one registered when the alarm was set: the thread
** never reads the registration, which its owner may change meanwhile. */
void alarmThread(std::shared_ptr<Alarm> alarm, int seconds, vyr_sig_handler handler)
{
    AlarmState &s = alarmState();
    bool fire = false;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (handler && handler != SIG_DFL && handler != SIG_IGN)
            fire = !s.wake.wait_for(lock, std::chrono::seconds(seconds > 0 ? seconds : 0),
                                    [&] { return alarm->cancelled; });
        if (s.current == alarm)
            s.current.reset();
    }
    if (fire)
        handler(ALARM_HANDLER_ARGUMENT);
}

} // namespace

int64_t vyr_time64(int64_t *t)
try {
    int64_t now = qmo_time(nullptr);
    if (t)
        *t = now;
    return now;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_computer_name(char *buffer, int size)
try {
    if (!buffer || size <= 0)
        return 0;
    DWORD n = (DWORD)size;
    return win32GetComputerNameA(buffer, &n);
}
QMO_C_CATCH(qmoNullConv)

int vyr_alarm(int seconds)
try {
    sig_handler_entry entry;
    vyr_sig_handler handler = sig_query(VYR_SIGALRM, &entry) == SIG_STATUS_DONE ? entry.handler : nullptr;
    auto alarm = std::make_shared<Alarm>();
    AlarmState &s = alarmState();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.current = alarm;
    }
    try {
        std::thread(alarmThread, alarm, seconds, handler).detach();
    } catch (const std::system_error &) {
        trace_printf("Failed to create timer thread.\n");
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.current == alarm)
            s.current.reset();
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

void vyr_alarm_cancel(void)
try {
    AlarmState &s = alarmState();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.current) {
        lock.unlock();
        trace_printf("No alarm to terminate.\n");
        return;
    }
    s.current->cancelled = true;
    s.current.reset();
    s.wake.notify_all();
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_noop(void)
try {
}
QMO_C_CATCH_VOID(qmoNullConv)
