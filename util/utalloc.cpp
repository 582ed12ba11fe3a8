// Heap blocks of the support library and the tests' gate in front of them.
#include "util/utalloc.h"
#include "util/log.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<SAllocGate> g_gate{nullptr};

// Whether the tests' gate (when one is set) lets an allocation of the bytes through.
bool gateOpen(uint64_t bytes)
{
    SAllocGate gate = g_gate.load(std::memory_order_relaxed);
    return gate == nullptr || gate(bytes);
}

// s_Resource: blocks of s_alloc (zero-filled, aligned for any type), a
// refused one thrown as std::bad_alloc.
class SAllocResource final : public std::pmr::memory_resource {
    void *do_allocate(size_t bytes, size_t alignment) override
    {
        void *block = alignment <= alignof(std::max_align_t) ? s_alloc(bytes, 1) : nullptr;
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }
    void do_deallocate(void *block, size_t, size_t) override { free(block); }
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }
};

} // namespace

void *s_alloc(uint64_t count, uint64_t size)
{
    if (count == 0 || size == 0)
        count = size = 1;
    void *block = nullptr;
    if (count <= SIZE_MAX && size <= SIZE_MAX && (count <= UINT64_MAX / size) && gateOpen(count * size))
        block = calloc(static_cast<size_t>(count), static_cast<size_t>(size));
    if (block == nullptr)
        LOG_Printf(LOG_LEVEL_ERROR, "util/utalloc", __LINE__, "s_alloc: out of memory");
    return block;
}

void *s_realloc(void *block, uint64_t size)
{
    // realloc(block, 0) would free the block and hand back none.
    if (size == 0)
        size = 1;
    void *moved = nullptr;
    if (size <= SIZE_MAX && gateOpen(size))
        moved = realloc(block, static_cast<size_t>(size));
    if (moved == nullptr)
        LOG_Printf(LOG_LEVEL_ERROR, "util/utalloc", __LINE__, "s_realloc: out of memory");
    return moved;
}

char *s_strdup(const char *text)
{
    if (text == nullptr)
        text = "";
    size_t len = strlen(text);
    char *copy = static_cast<char *>(s_alloc(len + 1, 1));
    if (copy != nullptr)
        memcpy(copy, text, len);
    return copy;
}

void s_SetAllocGate(SAllocGate gate)
{
    g_gate.store(gate, std::memory_order_relaxed);
}

std::pmr::memory_resource *s_Resource()
{
    static auto *resource = new SAllocResource;
    return resource;
}
