// The description views of the fake back ends: the columns a fake makes for
// a call stay until the same thread's next such call, as a back end's stay
// until the statement's next operation.
#pragma once
#include <cstdint>

#include "odbc/contract/rowblock.h"

// Takes `made` (CD_Alloc) as the thread's current view, freeing the last.
inline ColDescView FakeDescView(ColDesc *made, uint16_t count, uint32_t id = 0)
{
    struct Held {
        ColDesc *cols = nullptr;
        uint16_t count = 0;
        ~Held() { CD_Free(cols, count); }
    };
    static thread_local Held held;
    CD_Free(held.cols, held.count);
    held.cols = made;
    held.count = count;
    return ColDescView{id, count, made};
}
