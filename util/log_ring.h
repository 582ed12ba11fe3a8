// The process-wide ring of log sinks, shared by the log's writer and its
// sink management.  Not for use outside the log.
#pragma once
#include "util/log.h"

// Sentinel of the circular sink list: next is the first (newest) sink,
// previous the last.  next is null until the first sink is made.
extern LogSink g_logRing;

// Points the sentinel at itself when the ring was never initialised.
void LOG_RingInit();

// Holds the ring's lock for its life.  Writers hold it while they walk the
// ring and write, so that a sink closed or freed on another thread (the
// library's unload while a VM thread still writes) is never written to; it
// is recursive, since a sink's callback may log or close its own sink.
class LogRingGuard {
public:
    LogRingGuard();
    ~LogRingGuard();
    LogRingGuard(const LogRingGuard &) = delete;
    LogRingGuard &operator=(const LogRingGuard &) = delete;
};
