// Heap blocks of the support library: zero-filled, with a block of at least
// one byte for a size of 0.  A block that cannot be had answers null, which
// the caller reports as ERR_MEMORY_ALLOCATION (HY001); nothing here ends the
// process.  Blocks belong to the caller (free()).
#pragma once
#include <cstddef>
#include <cstdint>

// Zero-filled block of count * size bytes; a count or size of 0 gives 1 byte.
// Null when memory is short or the product overflows.
void *s_alloc(uint64_t count, uint64_t size);
// Resizes like realloc; a size of 0 keeps a 1-byte block.  Null when memory
// is short, the block then left as it was.
void *s_realloc(void *block, uint64_t size);
// Copy of a NUL-terminated text (an empty text for null); null when memory
// is short.
char *s_strdup(const char *text);

// Tests' seam: a gate asked with the byte count before each s_alloc and
// s_realloc (and so each pool chunk); false makes that allocation fail.
// Null (the default) lets every allocation through.
typedef bool (*SAllocGate)(uint64_t bytes);
void s_SetAllocGate(SAllocGate gate);
