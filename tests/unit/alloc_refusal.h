// The tests' refusals of the support library's allocations (the gate of
// util/utalloc.h): one numbered allocation, or every one, is refused while a
// refusal lives.  Each s_alloc, s_realloc and memory-pool chunk counts.
#pragma once
#include <cstdint>

#include "util/utalloc.h"

class AllocRefusal {
public:
    // Refuses the nth allocation from now (1: the next one); 0 refuses all.
    explicit AllocRefusal(uint64_t nth)
    {
        Nth() = nth;
        Seen() = 0;
        s_SetAllocGate(Gate);
    }
    ~AllocRefusal() { s_SetAllocGate(nullptr); }
    AllocRefusal(const AllocRefusal &) = delete;
    AllocRefusal &operator=(const AllocRefusal &) = delete;

    // Whether an allocation was refused.
    bool Refused() const { return Nth() == 0 ? Seen() > 0 : Seen() >= Nth(); }

    // Runs body(refusal) with the 1st, then the 2nd ... allocation refused,
    // until a run asks for fewer; false when the runs never end (a bound of
    // 100000).
    template <class Body>
    static bool EachInTurn(Body body)
    {
        for (uint64_t n = 1; n < 100000; ++n) {
            AllocRefusal refusal(n);
            body(static_cast<const AllocRefusal &>(refusal));
            if (!refusal.Refused())
                return true;
        }
        return false;
    }

private:
    static uint64_t &Nth()
    {
        static uint64_t nth = 0;
        return nth;
    }
    static uint64_t &Seen()
    {
        static uint64_t seen = 0;
        return seen;
    }
    static bool Gate(uint64_t)
    {
        const uint64_t n = ++Seen();
        return Nth() != 0 && n != Nth();
    }
};
