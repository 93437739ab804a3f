/*
** The queues' and stacks' C entries. See thrqueue.h.
*/
#include "basictk/baselib/threadlibsrc/thrqueue.h"

#include <new>

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

// Plain C functions over the blocking queue and stack. The templates here serve both container
// types, so an exported function only forwards to one of them or to a method of the object. A take
// answers 1 and delivers the value through out, which keeps its old content when nothing was
// taken. Each body is a function try block closed by a QMO_C_CATCH macro, so C++ exceptions meet
// their handlers at the C boundary. Apart from creation and deletion, the entries need a non-null
// object.
template <class Q> unsigned char timedTake(Q *q, void **out, double seconds)
{
    qmoTimeval limit;
    limit.FromDouble(seconds);
    void *v = nullptr;
    bool got = q->TimedGet(v, limit);
    if (got && out)
        *out = v;
    return got ? 1 : 0;
}

template <class Q> unsigned char tryTake(Q *q, void **out)
{
    void *v = nullptr;
    bool got = q->TryGet(v);
    // A null out still removes the element; only the delivery of its value is left out.
    if (got && out)
        *out = v;
    return got ? 1 : 0;
}

// Each value goes through its own Put, with its own lock and signal, so other threads may take or
// add between two of them. Undisturbed, n = 3 leaves values[2] on top of a stack; zero or a
// negative n adds nothing.
template <class Q> void putValues(Q *q, void *const *values, int n)
{
    for (int i = 0; i < n; ++i)
        q->Put(values[i]);
}

// Null answers both an empty container and a stored null; ask IsEmpty to tell them apart.
template <class Q> void *peek(Q *q)
{
    void **slot = q->PeekLast();
    return slot ? *slot : nullptr;
}

} // namespace

VYR_BEGIN_C

VYR_EXPORT thrQueue *thrQueue_New(void)
try {
    return new (std::nothrow) thrQueue;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void thrQueue_Delete(thrQueue *queue)
try {
    delete queue;
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT unsigned char thrQueue_TimedGet(thrQueue *queue, void **out, double seconds)
try {
    return timedTake(queue, out, seconds);
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT unsigned char thrQueue_TryGet(thrQueue *queue, void **out)
try {
    return tryTake(queue, out);
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void *thrQueue_Get(thrQueue *queue)
try {
    return queue->BlockingGet();
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void thrQueue_Put(thrQueue *queue, void *value)
try {
    queue->Put(value);
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void thrQueue_PutValues(thrQueue *queue, void *const *values, int n)
try {
    putValues(queue, values, n);
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void *thrQueue_PeekLast(thrQueue *queue)
try {
    return peek(queue);
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int thrQueue_IsEmpty(thrQueue *queue)
try {
    return queue->IsEmpty() ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int thrQueue_GetCount(thrQueue *queue)
try {
    return static_cast<int>(queue->GetCount());
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT thrStack *thrStack_New(void)
try {
    return new (std::nothrow) thrStack;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void thrStack_Delete(thrStack *stack)
try {
    delete stack;
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT unsigned char thrStack_TimedPop(thrStack *stack, void **out, double seconds)
try {
    return timedTake(stack, out, seconds);
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT unsigned char thrStack_TryPop(thrStack *stack, void **out)
try {
    return tryTake(stack, out);
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void *thrStack_Pop(thrStack *stack)
try {
    // Null can be a pushed null or, with threading off, an empty stack.
    return stack->BlockingGet();
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void thrStack_Push(thrStack *stack, void *value)
try {
    stack->Put(value);
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void thrStack_PushValues(thrStack *stack, void *const *values, int n)
try {
    putValues(stack, values, n);
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void *thrStack_PeekTop(thrStack *stack)
try {
    return peek(stack);
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int thrStack_IsEmpty(thrStack *stack)
try {
    return stack->IsEmpty() ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int thrStack_GetCount(thrStack *stack)
try {
    return static_cast<int>(stack->GetCount());
}
QMO_C_CATCH(qmoNullConv)

VYR_END_C
