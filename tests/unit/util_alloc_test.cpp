// The support library's allocation: zero-size rules, zero fill, copies, and
// exhaustion answered with null, by the heap and by the tests' gate.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "util/utalloc.h"

// Let the exhaustion tests see a failed allocation under AddressSanitizer too.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

struct AllocCase {
    uint64_t count;
    uint64_t size;
    size_t bytes;  // block size the caller may use
};

class SAllocSizes : public ::testing::TestWithParam<AllocCase> {};

TEST_P(SAllocSizes, GivesZeroFilledBlockOfAtLeastOneByte)
{
    const AllocCase &c = GetParam();
    unsigned char *p = static_cast<unsigned char *>(s_alloc(c.count, c.size));
    ASSERT_NE(p, nullptr);
    ASSERT_GE(malloc_usable_size(p), c.bytes);
    for (size_t i = 0; i < c.bytes; ++i)
        ASSERT_EQ(p[i], 0u) << "byte " << i;
    memset(p, 0xAB, c.bytes);  // the whole block is writable (ASan checks)
    free(p);
}

INSTANTIATE_TEST_SUITE_P(Table, SAllocSizes,
                         ::testing::Values(AllocCase{0, 8, 1}, AllocCase{8, 0, 1},
                                           AllocCase{0, 0, 1}, AllocCase{1, 1, 1},
                                           AllocCase{3, 7, 21}, AllocCase{112, 40, 4480}));

TEST(SRealloc, KeepsContentWhenGrowingAndShrinking)
{
    char *p = static_cast<char *>(s_alloc(4, 1));
    memcpy(p, "abc", 4);
    p = static_cast<char *>(s_realloc(p, 100000));
    EXPECT_STREQ(p, "abc");
    p = static_cast<char *>(s_realloc(p, 2));
    EXPECT_EQ(memcmp(p, "ab", 2), 0);
    free(p);
}

TEST(SRealloc, ZeroSizeKeepsAUsableBlock)
{
    void *p = s_alloc(16, 1);
    p = s_realloc(p, 0);
    ASSERT_NE(p, nullptr);
    *static_cast<char *>(p) = 'x';
    free(p);
}

TEST(SRealloc, NullBlockAllocates)
{
    char *p = static_cast<char *>(s_realloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    memcpy(p, "1234567", 8);
    free(p);
}

TEST(SStrdup, CopiesTextIntoItsOwnBlock)
{
    const char text[] = "Kestrune";
    char *copy = s_strdup(text);
    ASSERT_NE(copy, text);
    EXPECT_STREQ(copy, "Kestrune");
    free(copy);

    char *empty = s_strdup("");
    EXPECT_STREQ(empty, "");
    free(empty);

    char *fromNull = s_strdup(nullptr);
    ASSERT_NE(fromNull, nullptr);
    EXPECT_STREQ(fromNull, "");
    free(fromNull);
}

// Sizes no heap can give: each call answers null and the process goes on.
TEST(SAlloc, ExhaustionAnswersNull)
{
    EXPECT_EQ(s_alloc(UINT64_MAX / 2, 4), nullptr);
    EXPECT_EQ(s_alloc(1, UINT64_MAX), nullptr);
    EXPECT_EQ(s_alloc(UINT64_MAX, 1), nullptr);
    EXPECT_EQ(s_alloc(1u << 31, 1u << 31), nullptr);  // 2^62 bytes
}

TEST(SRealloc, ExhaustionAnswersNullAndKeepsTheBlock)
{
    char *p = static_cast<char *>(s_alloc(8, 1));
    ASSERT_NE(p, nullptr);
    memcpy(p, "1234567", 8);
    EXPECT_EQ(s_realloc(p, UINT64_MAX - 4096), nullptr);
    EXPECT_STREQ(p, "1234567");
    free(p);
}

// The tests' gate: refuses allocations of at least g_refuseFrom bytes.
uint64_t g_refuseFrom = UINT64_MAX;
uint64_t g_asked = 0;
bool RefuseLarge(uint64_t bytes)
{
    g_asked = bytes;
    return bytes < g_refuseFrom;
}

// Sets the gate for one test and takes it away again.
struct GateSet {
    explicit GateSet(uint64_t refuseFrom)
    {
        g_refuseFrom = refuseFrom;
        g_asked = 0;
        s_SetAllocGate(RefuseLarge);
    }
    ~GateSet() { s_SetAllocGate(nullptr); }
};

TEST(SAllocGate, RefusedAllocationsAnswerNullAndTheOthersGoThrough)
{
    GateSet gate(100);
    EXPECT_EQ(s_alloc(10, 10), nullptr);
    EXPECT_EQ(g_asked, 100u);
    void *small = s_alloc(11, 9);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(g_asked, 99u);

    char *p = static_cast<char *>(s_realloc(small, 50));
    ASSERT_NE(p, nullptr);
    memcpy(p, "kept", 5);
    EXPECT_EQ(s_realloc(p, 100), nullptr);
    EXPECT_STREQ(p, "kept");
    free(p);

    EXPECT_EQ(s_strdup(std::string(100, 'x').c_str()), nullptr);
    char *copy = s_strdup("short");
    EXPECT_STREQ(copy, "short");
    free(copy);
}

// The memory resource's blocks are s_alloc's: the gate refuses them, and a
// refused block is std::bad_alloc for the container that asked.
TEST(SResource, BlocksGoThroughTheGate)
{
    GateSet gate(100);
    std::pmr::vector<char> small(s_Resource());
    small.resize(99);
    EXPECT_EQ(g_asked, 99u);
    EXPECT_EQ(small[98], 0);
    std::pmr::vector<char> large(s_Resource());
    EXPECT_THROW(large.resize(100), std::bad_alloc);
    EXPECT_EQ(g_asked, 100u);
    EXPECT_TRUE(large.empty());
}

// A text whose piece cannot be had is lost: the pieces after it are dropped
// and it has no text; cleared, it is usable again.
TEST(SText, APieceRefusedLosesTheText)
{
    GateSet gate(64);
    SText text;
    text.Append("SELECT ", 7);
    text.Append('1');
    EXPECT_STREQ(text.Text(), "SELECT 1");
    EXPECT_FALSE(text.Lost());
    const std::string many(100, 'x');
    text.Append(many.c_str(), many.size());
    EXPECT_TRUE(text.Lost());
    EXPECT_EQ(text.Text(), nullptr);
    text.Append('2');
    EXPECT_EQ(text.Text(), nullptr) << "nothing is added to a lost text";
    text.Clear();
    text.Append("SELECT 2 FROM t WHERE a = 'a longer text'", 41);
    EXPECT_FALSE(text.Lost());
    EXPECT_STREQ(text.Text(), "SELECT 2 FROM t WHERE a = 'a longer text'");
    text.Truncate(8);
    EXPECT_STREQ(text.Text(), "SELECT 2");
    EXPECT_EQ(text.Size(), 8u);
}

// A gate taken away is asked no more: a refuse-all gate set and removed
// leaves allocation as it was.
TEST(SAllocGate, AGateTakenAwayIsNotAsked)
{
    {
        GateSet gate(0);
    }
    g_asked = 0;
    void *p = s_alloc(1, 1);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(g_asked, 0u);
    free(p);
}

} // namespace
