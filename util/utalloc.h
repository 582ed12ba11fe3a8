// Heap blocks of the support library: zero-filled, with a block of at least
// one byte for a size of 0.  A block that cannot be had answers null, which
// the caller reports as ERR_MEMORY_ALLOCATION (HY001); nothing here ends the
// process.  Blocks belong to the caller (free()).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>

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
// s_realloc (and so each block of s_Resource); false makes that allocation
// fail.
// Null (the default) lets every allocation through.
typedef bool (*SAllocGate)(uint64_t bytes);
void s_SetAllocGate(SAllocGate gate);

// The support library's blocks as a memory resource for standard containers
// and texts (each block an s_alloc, so the tests' gate refuses them too); a
// block that cannot be had throws std::bad_alloc.
std::pmr::memory_resource *s_Resource();

// A text built piece by piece in s_Resource's blocks.  A piece that cannot
// be had loses the text: the pieces after it are dropped and Lost() tells,
// for the caller to report ERR_MEMORY_ALLOCATION (HY001).  Clear() makes it
// empty and usable again.
class SText {
public:
    void Append(const char *p, size_t n) noexcept
    {
        if (lost_ || n == 0)
            return;
        try {
            text_.append(p, n);
        } catch (const std::bad_alloc &) {
            Lose();
        }
    }
    void Append(char c) noexcept { Append(&c, 1); }
    // The text, NUL-terminated; null when it was lost.
    const char *Text() const { return lost_ ? nullptr : text_.c_str(); }
    size_t Size() const { return text_.size(); }
    bool Lost() const { return lost_; }
    // Cuts the text back to its first n bytes.
    void Truncate(size_t n)
    {
        if (n < text_.size())
            text_.resize(n);
    }
    void Clear()
    {
        text_.clear();
        lost_ = false;
    }

private:
    void Lose()
    {
        text_.clear();
        lost_ = true;
    }
    std::pmr::string text_{s_Resource()};
    bool lost_ = false;
};
