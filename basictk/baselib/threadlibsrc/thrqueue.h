/*
** Blocking queues (first in, first out) and stacks (last in, first out) of
** pointers whose consumers can wait for an element.
**
** Every operation runs under the object's own recursive mutex; the waiting
** consumers are counted under it, so a put signals only when someone waits.
** While threading is off the waits return at once: TimedGet answers false
** and Get answers null on an empty container.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmoiterator.h"
#include "platform/vyrexport.h"

/* How the shared template takes from and looks at each container. */
template <class C> struct dsAnyQueueOps;

template <> struct dsAnyQueueOps<qmoQueue<void *>> {
    using C = qmoQueue<void *>;
    static bool Add(C &c, void *v) { return c.Put(v); }
    static void *Take(C &c)
    {
        void *v = nullptr;
        c.Get(v);
        return v;
    }
    static void **Newest(C &c)
    {
        if (c.IsEmpty())
            return nullptr;
        return static_cast<void **>(c.ElementAt(c.tail ? c.tail - 1 : c.capacity - 1));
    }
};

template <> struct dsAnyQueueOps<qmoStack<void *>> {
    using C = qmoStack<void *>;
    static bool Add(C &c, void *v) { return c.Push(v); }
    static void *Take(C &c)
    {
        void *v = *c.Top();
        c.Pop();
        return v;
    }
    static void **Newest(C &c) { return c.Top(); }
};

template <class C> class dsThreadSafeAnyQueue : public C, public thrCondition {
    using Ops = dsAnyQueueOps<C>;

public:
    /* Counts a consumer before it waits and uncounts it once it finds an
    ** element; true when the container holds one. */
    bool IsMet(bool woken) override
    {
        bool empty = C::IsEmpty();
        if (!woken && empty)
            ++m_waiting;
        else if (woken && !empty)
            --m_waiting;
        return !empty;
    }

    virtual bool TimedGet(void *&out, const qmoTimeval &limit)
    {
        bool got = thrCondition::TimedWait(limit);
        if (got)
            out = Ops::Take(*this);
        else if (thrThreadingOn())
            --m_waiting;
        Unlock();
        return got;
    }
    virtual bool TryGet(void *&out)
    {
        thrMutexGuard guard(this);
        if (C::IsEmpty())
            return false;
        out = Ops::Take(*this);
        return true;
    }
    /* Get (the containers already have a virtual Get: drop the head). */
    virtual void *BlockingGet()
    {
        thrCondition::Wait();
        void *v = C::IsEmpty() ? nullptr : Ops::Take(*this);
        Unlock();
        return v;
    }
    virtual void PutMany(void *const *values, uint32_t n)
    {
        thrMutexGuard guard(this);
        for (uint32_t i = 0; i < n; ++i)
            Ops::Add(*this, values[i]);
        if (thrThreadingOn())
            Broadcast();
    }
    virtual void PutFrom(qmoIterator &it)
    {
        thrMutexGuard guard(this);
        for (it._Reset(); !it._IsDone(); it._Next())
            Ops::Add(*this, *static_cast<void **>(it._Current()));
        if (thrThreadingOn())
            Broadcast();
    }
    virtual void Put(void *value)
    {
        thrMutexGuard guard(this);
        Ops::Add(*this, value);
        if (m_waiting != 0)
            Signal();
    }
    /* Address of the newest element (the stack: the top); null when empty. */
    virtual void **PeekLast()
    {
        thrMutexGuard guard(this);
        return Ops::Newest(*this);
    }
    virtual bool IsEmpty()
    {
        thrMutexGuard guard(this);
        return C::IsEmpty();
    }
    virtual uint32_t GetCount()
    {
        thrMutexGuard guard(this);
        return this->count;
    }
    /* Consumers counted as waiting (a snapshot). */
    int32_t WaitingCount()
    {
        thrMutexGuard guard(this);
        return m_waiting;
    }

private:
    int32_t m_waiting = 0;
};

class VYR_EXPORT thrQueue : public dsThreadSafeAnyQueue<qmoQueue<void *>> {};
class VYR_EXPORT thrStack : public dsThreadSafeAnyQueue<qmoStack<void *>> {};

VYR_BEGIN_C
VYR_EXPORT thrQueue *thrQueue_New(void);
VYR_EXPORT void thrQueue_Delete(thrQueue *queue);
VYR_EXPORT unsigned char thrQueue_TimedGet(thrQueue *queue, void **out, double seconds);
VYR_EXPORT unsigned char thrQueue_TryGet(thrQueue *queue, void **out);
VYR_EXPORT void *thrQueue_Get(thrQueue *queue);
VYR_EXPORT void thrQueue_Put(thrQueue *queue, void *value);
VYR_EXPORT void thrQueue_PutValues(thrQueue *queue, void *const *values, int n);
VYR_EXPORT void *thrQueue_PeekLast(thrQueue *queue);
VYR_EXPORT int thrQueue_IsEmpty(thrQueue *queue);
VYR_EXPORT int thrQueue_GetCount(thrQueue *queue);
VYR_EXPORT thrStack *thrStack_New(void);
VYR_EXPORT void thrStack_Delete(thrStack *stack);
VYR_EXPORT unsigned char thrStack_TimedPop(thrStack *stack, void **out, double seconds);
VYR_EXPORT unsigned char thrStack_TryPop(thrStack *stack, void **out);
VYR_EXPORT void *thrStack_Pop(thrStack *stack);
VYR_EXPORT void thrStack_Push(thrStack *stack, void *value);
VYR_EXPORT void thrStack_PushValues(thrStack *stack, void *const *values, int n);
VYR_EXPORT void *thrStack_PeekTop(thrStack *stack);
VYR_EXPORT int thrStack_IsEmpty(thrStack *stack);
VYR_EXPORT int thrStack_GetCount(thrStack *stack);
VYR_END_C
