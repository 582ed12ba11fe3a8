// The exported entries run their call where the Java VM can follow it: on the
// caller's stack when it is the one the caller's thread attributes report,
// else (a fiber's, a coroutine's, a language runtime's own stack) on the
// thread of the driver's own that serves the calling thread, while the
// caller waits.  Results, diagnostics and the handles' state are the same
// either way; SQLCancel from another thread reaches a call run there as any.
#pragma once
#include <sql.h>

#include "platform/guest_stack.h"

// The call on the serving thread; where none can be made, it runs where it
// came from.
template <class Body>
__attribute__((noinline)) SQLRETURN Dll_OnServingThread(const Body &body)
{
    struct Call {
        const Body *body;
        SQLRETURN result;
    } call{&body, SQL_ERROR};
    auto run = [](void *p) {
        Call *c = static_cast<Call *>(p);
        c->result = (*c->body)();
    };
    if (!PL_RunOnServingThread(run, &call))
        return body();
    return call.result;
}

// `body` takes its arguments by value, so that the usual path keeps them in
// registers.
template <class Body>
inline SQLRETURN Dll_OnKnownStack(const Body &body)
{
    if (__builtin_expect(PL_OnThreadStack(), 1))
        return body();
    return Dll_OnServingThread(body);
}
