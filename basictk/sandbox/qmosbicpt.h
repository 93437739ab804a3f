/*
** What the interceptors share: the call scope (the thread's controller with
** its bypass raised), the writer of one recorded event and the reader of
** one replayed event.
**
** Every interceptor runs the same course. Without a controller it is its
** `_nsb` twin. Otherwise it traces, replays the thread's next event
** (playback), or makes the real call, then records what it gave back
** (recording); with both modes it replays and records what it replayed.
** errno and the last error the caller sees are the recorded ones in
** playback and the real ones otherwise; writing an event changes neither.
*/
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <type_traits>

#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbinternal.h"
#include "platform/platerror.h"

/* Wide text in the toolkit's narrow form; the empty text for null. */
std::string sbiNarrow(const char16_t *text);
/* Narrow text back to wide into a buffer of capacity units (terminated;
** cut when it does not fit). */
void sbiWiden(const std::string &text, char16_t *buffer, size_t capacity);

/* The controller of the call, with the bypass raised until the scope ends;
** null (and nothing raised) while the sandbox is off for the thread. */
using sbiScope = qmoSbCallScope;

/* One event being recorded. errno and the last error are kept at the start
** and put back at Commit; an event whose stream failed is dropped. */
class sbiWriter {
public:
    sbiWriter(qmoSbController *sb, const char *name);
    ~sbiWriter();
    sbiWriter(const sbiWriter &) = delete;
    sbiWriter &operator=(const sbiWriter &) = delete;

    void Int(int32_t v);
    void Flag(char f);
    void Flag(bool b) { Flag(b ? 't' : 'f'); }
    void Text(const char *t);
    void Bytes(const void *p, int32_t n);
    /* 't' and the value, or 'f' and 0. */
    void OptInt(const void *p, int32_t value);
    /* 't', length and bytes, or 'f' and 0. */
    void OptBuffer(const void *p, int32_t length);
    /* The errno and last error kept at the start. */
    void ErrorTail();
    void LastError() { Int((int32_t)m_last); }
    int KeptErrno() const { return m_errno; }
    uint32_t KeptLastError() const { return m_last; }
    /* Commits when the stream stayed good; false when dropped. */
    bool Commit();

private:
    qmoSbController *m_sb;
    qmoOStream *m_out = nullptr;
    int m_id = -1;
    int m_errno;
    uint32_t m_last;
    bool m_done = false;
};

/* One event being replayed; every disagreement and every read past the
** record stops the process. */
class sbiReader {
public:
    sbiReader(qmoSbController *sb, const char *name);

    int32_t Int();
    void ExpectInt(int32_t v);
    char Flag();
    /* A flag that must be 't' when present is true, else 'f'. */
    void ExpectFlag(bool present);
    std::string Text();
    void ExpectText(const char *t);
    void Bytes(void *p, int32_t n);
    /* The presence must match p; the value is stored through p and returned. */
    int32_t OptInt(int32_t *p);
    int32_t OptInt(uint32_t *p) { return OptInt((int32_t *)p); }
    /* The presence must match p; the length must be expected (-1: any) or
    ** 0, which a call that failed records, and at most capacity, the
    ** caller's buffer. Returns it. */
    int32_t OptBuffer(void *p, int32_t expected, int32_t capacity);
    /* Reads errno and the last error; Apply sets them. */
    void ErrorTail();
    void LastError() { m_last = (uint32_t)Int(); }
    void Apply() const;

private:
    [[noreturn]] void Broken();

    const char *m_name;
    qmoSbItems m_in;
    int m_errno = 0;
    uint32_t m_last = 0;
};

/* Writes a call's inputs, with its result when tell takes one. */
template <class Tell, class R> void sbiTell(Tell &tell, sbiWriter &w, R result)
{
    if constexpr (std::is_invocable_v<Tell &, sbiWriter &, R>)
        tell(w, result);
    else
        tell(w);
}

/* How a call's event ends after its inputs: the result then errno and the
** last error; the result then the last error; the last error then the
** result. */
enum sbiEnd { SBI_RESULT_ERRORS, SBI_RESULT_LAST, SBI_LAST_RESULT };

/* The course of one event of items (qmoSbReplayCall). Playback reads it:
** play takes the reader and answers the result, then errno and the last
** error read become the caller's. Recording writes it: tell takes the
** writer and the result (and, when it answers a bool, false drops the
** event). */
template <class R, class Play, class Real, class Tell>
R sbiEventCall(qmoSbController *sb, const char *name, Play play, Real real, Tell tell)
{
    return qmoSbReplayCall<R>(
        sb,
        [&] {
            sbiReader r(sb, name);
            R result = play(r);
            r.Apply();
            return result;
        },
        real,
        [&](R result) {
            sbiWriter w(sb, name);
            if constexpr (std::is_same_v<decltype(tell(w, result)), bool>) {
                if (tell(w, result))
                    w.Commit();
            } else {
                tell(w, result);
                w.Commit();
            }
        });
}

/* A call whose event is its inputs and its int result with the errors End
** names. ask checks the inputs on replay, tell writes them (given the
** result when it takes one: what a buffer holds depends on it); real is
** the call itself. */
template <class R, sbiEnd End = SBI_RESULT_ERRORS, class Ask, class Tell, class Real>
R sbiIntCall(const sbiScope &s, const char *name, Ask ask, Tell tell, Real real)
{
    return sbiEventCall<R>(
        s.sb, name,
        [&](sbiReader &r) {
            ask(r);
            if constexpr (End == SBI_LAST_RESULT)
                r.LastError();
            R result = (R)r.Int();
            if constexpr (End == SBI_RESULT_ERRORS)
                r.ErrorTail();
            else if constexpr (End == SBI_RESULT_LAST)
                r.LastError();
            return result;
        },
        real,
        [&](sbiWriter &w, R result) {
            sbiTell(tell, w, result);
            if constexpr (End == SBI_LAST_RESULT)
                w.LastError();
            w.Int((int32_t)result);
            if constexpr (End == SBI_RESULT_ERRORS)
                w.ErrorTail();
            else if constexpr (End == SBI_RESULT_LAST)
                w.LastError();
        });
}

/* A call whose pointer, handle or yes/no result the event keeps as there
** or not (a result other than none): its inputs, 't' or 'f', errno and the
** last error. ask checks the inputs on replay and tell writes them; made
** gives the replayed result from the presence. */
template <class R, class Ask, class Tell, class Real, class Made>
R sbiPresentCall(qmoSbController *sb, const char *name, R none, Ask ask, Tell tell, Real real, Made made)
{
    return sbiEventCall<R>(
        sb, name,
        [&](sbiReader &r) -> R {
            ask(r);
            bool present = r.Flag() == 't';
            r.ErrorTail();
            return made(present);
        },
        real,
        [&](sbiWriter &w, R result) {
            tell(w);
            w.Flag(result != none);
            w.ErrorTail();
        });
}

/* The same for a call without inputs. */
template <class R, sbiEnd End = SBI_RESULT_ERRORS, class Real>
R sbiIntCall(const sbiScope &s, const char *name, Real real)
{
    return sbiIntCall<R, End>(
        s, name, [](sbiReader &) {}, [](sbiWriter &) {}, real);
}

/* The replay handle of finds, processes, spawns and registry keys. */
enum : uintptr_t { SBI_REPLAY_HANDLE = 0x12345678 };

inline std::string sbiText(const char *text) { return text ? text : ""; }
inline std::string sbiText(const char16_t *text) { return sbiNarrow(text); }

/* A find's first call: the pattern, whether it found one and the record
** (errno and the last error after). Playback hands out the replay handle. */
template <class H, class C, class T, class Real>
H sbiFindFirstCall(const char *name, const C *pattern, T *record, H notFound, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    std::string p = sbiText(pattern);
    qmoSbTrace("%s(%s)\n", name, p.c_str());
    T scratch{};
    T *into = record ? record : &scratch;
    return sbiEventCall<H>(
        s.sb, name,
        [&](sbiReader &r) {
            r.ExpectText(p.c_str());
            bool found = r.Flag() == 't';
            r.Bytes(into, (int32_t)sizeof(T));
            r.ErrorTail();
            return found ? (H)SBI_REPLAY_HANDLE : notFound;
        },
        real,
        [&](sbiWriter &w, H result) {
            w.Text(p.c_str());
            w.Flag(result != notFound);
            w.Bytes(into, (int32_t)sizeof(T));
            w.ErrorTail();
        });
}

/* A find's next call: the result and the record. Playback takes only the
** replay handle. */
template <class R, class H, class T, class Real> R sbiFindNextCall(const char *name, H handle, T *record, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s()\n", name);
    if (s.Playing() && handle != (H)SBI_REPLAY_HANDLE)
        qmoSbStop();
    T scratch{};
    T *into = record ? record : &scratch;
    return sbiEventCall<R>(
        s.sb, name,
        [&](sbiReader &r) {
            R result = (R)r.Int();
            r.Bytes(into, (int32_t)sizeof(T));
            r.ErrorTail();
            return result;
        },
        real,
        [&](sbiWriter &w, R result) {
            w.Int((int32_t)result);
            w.Bytes(into, (int32_t)sizeof(T));
            w.ErrorTail();
        });
}

/* Each group's entries of the interceptor table. */
struct qmoDispatchOps;
void sbiInstallCrtOps(qmoDispatchOps *ops);
void sbiInstallSockOps(qmoDispatchOps *ops);
void sbiInstallWin32Ops(qmoDispatchOps *ops);
