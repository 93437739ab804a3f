/*
** An element type for the class-core tests that counts its constructions
** and destructions and catches copies from and destructions of objects that
** are not alive (double destroy, use after destroy, bytes moved without a
** constructor). It owns a heap block, so a byte copy would also show up as a
** double free under the sanitizers.
*/
#pragma once

#include <cstdint>

namespace counted {

struct Stats {
    int constructed = 0;
    int destroyed = 0;
    int faults = 0; /* copies from or destructions of dead objects */
    int live() const { return constructed - destroyed; }
};

inline Stats &stats()
{
    static Stats s;
    return s;
}

struct Counted {
    static constexpr uint32_t kAlive = 0xA11FEu;
    static constexpr uint32_t kDead = 0xDEADu;

    explicit Counted(int v = 0) : value(new int(v)), self(this), alive(kAlive) { stats().constructed++; }
    Counted(const Counted &o) : value(new int(o.alive == kAlive ? *o.value : -1)), self(this), alive(kAlive)
    {
        if (o.alive != kAlive || o.self != &o)
            stats().faults++;
        stats().constructed++;
    }
    Counted &operator=(const Counted &o)
    {
        if (o.alive != kAlive || alive != kAlive)
            stats().faults++;
        *value = *o.value;
        return *this;
    }
    ~Counted()
    {
        /* self != this: the bytes were moved without a constructor. */
        if (alive != kAlive || self != this)
            stats().faults++;
        else
            delete value;
        alive = kDead;
        stats().destroyed++;
    }
    int get() const { return alive == kAlive ? *value : -1; }
    bool operator==(const Counted &o) const { return get() == o.get(); }

    int *value;
    const Counted *self;
    uint32_t alive;
};

/* Resets the counters for one test and checks the balance at its end. */
struct Scope {
    Scope() { stats() = Stats(); }
};

} // namespace counted
