// Which driver entry call the calling thread is in.  The dispatcher counts
// the entry calls each thread begins and how deep the thread is inside them,
// so that work needed once per entry call (putting the Java VM's fault
// handlers back) is done once in it rather than at every step.
#pragma once
#include <cstdint>

struct UtCallScope {
    uint64_t seq;  // entry calls the thread has begun
    int depth;     // entry calls the thread is inside now
};

inline thread_local UtCallScope ut_callScope{0, 0};

// Marks the calling thread as inside one more entry call for the guard's life.
class UtEntryCall {
public:
    UtEntryCall()
    {
        ++ut_callScope.seq;
        ++ut_callScope.depth;
    }
    ~UtEntryCall() { --ut_callScope.depth; }
    UtEntryCall(const UtEntryCall &) = delete;
    UtEntryCall &operator=(const UtEntryCall &) = delete;
};
