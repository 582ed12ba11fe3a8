// The exported entries run their call where the Java VM can follow it: on the
// caller's stack when it is the one the caller's thread attributes report,
// else (a fiber's, a coroutine's, a language runtime's own stack) on the
// thread of the driver's own that serves the calling thread, while the
// caller waits.  Results, diagnostics and the handles' state are the same
// either way; SQLCancel from another thread reaches a call run there as any.
#pragma once
#include <sql.h>

#include "platform/guest_stack.h"

template <class Body>
SQLRETURN Dll_OnKnownStack(Body &&body)
{
    if (PL_OnThreadStack())
        return body();
    struct Call {
        Body *body;
        SQLRETURN result;
    } call{&body, SQL_ERROR};
    auto run = [](void *p) {
        Call *c = static_cast<Call *>(p);
        c->result = (*c->body)();
    };
    // No thread to serve the call: it runs where it came from.
    if (!PL_RunOnServingThread(run, &call))
        return body();
    return call.result;
}
