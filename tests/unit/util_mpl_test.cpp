// Memory pool: chunk sizes, alignment, growth, FreeTo reuse, the NUL that
// always follows an object, and the object lost to a chunk that could not be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/mpl.h"
#include "util/utalloc.h"

// Under AddressSanitizer this makes an impossible allocation, such as SIZE_MAX / 2 bytes, return
// null instead of stopping the process, so the exhaustion cases reach the pool's failure path.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// Frees the pool whatever the test's outcome.
struct Pool {
    MemPool p;
    // MPL_Init sets all four pointers to null, and MPL_FreeAll in the destructor frees every chunk
    // even when an assertion ends the test early.
    Pool() { MPL_Init(&p); }
    ~Pool() { MPL_FreeAll(&p); }
};

size_t chunkSize(const PoolChunk *c)
{
    // A chunk starts with its own header, so the size is measured from the chunk's address to
    // chunkEnd.
    return static_cast<size_t>(c->chunkEnd - reinterpret_cast<const char *>(c));
}

size_t chunkCount(const MemPool &p)
{
    size_t n = 0;
    // Chunks are linked newest first through older, starting at head.
    for (PoolChunk *c = p.head; c != nullptr; c = c->older)
        ++n;
    return n;
}

bool aligned16(const void *p)
{
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

char *appendText(MemPool *pool, const std::string &s)
{
    return MPL_Append(pool, s.data(), s.size());
}

TEST(MemPool, InitZeroesAndFreeAllOfUnusedPoolKeepsItZeroed)
{
    MemPool p;
    // The 0x5A fill shows that MPL_Init sets every field rather than relying on zeroed memory.
    memset(&p, 0x5A, sizeof p);
    MPL_Init(&p);
    EXPECT_EQ(p.head, nullptr);
    EXPECT_EQ(p.start, nullptr);
    EXPECT_EQ(p.end, nullptr);
    EXPECT_EQ(p.limit, nullptr);
    MPL_FreeAll(&p);
    EXPECT_EQ(p.head, nullptr);
    EXPECT_EQ(p.start, nullptr);
    EXPECT_EQ(p.end, nullptr);
    EXPECT_EQ(p.limit, nullptr);
}

TEST(MemPool, FirstAppendMakesOneChunkWithObjectSixteenBytesIn)
{
    Pool pool;
    char *at = MPL_Append(&pool.p, "0123456789", 10);
    ASSERT_NE(pool.p.head, nullptr);
    EXPECT_EQ(pool.p.head->older, nullptr);
    EXPECT_EQ(chunkSize(pool.p.head), 4096u);
    EXPECT_EQ(pool.p.limit, pool.p.head->chunkEnd);
    // The first 16 bytes of a chunk are its header, leaving 4080 bytes of room in a 4096-byte
    // chunk.
    EXPECT_EQ(at, reinterpret_cast<char *>(pool.p.head) + 16);
    EXPECT_EQ(pool.p.start, at);
    EXPECT_EQ(MPL_ObjectSize(&pool.p), 10u);
}

struct GrowCase {
    size_t len;    // bytes already in the growing object
    size_t n;      // bytes asked for
    size_t chunk;  // size of the new chunk
};

class MemPoolGrow : public ::testing::TestWithParam<GrowCase> {};

TEST_P(MemPoolGrow, ChunkSizeIsObjectPlusEighthPlusHundredRoundedTo4096)
{
    const GrowCase &c = GetParam();
    Pool pool;
    std::string bytes(c.len, 'q');
    // With len 0 there is no growing object, so the grow makes the first chunk.
    if (c.len > 0)
        appendText(&pool.p, bytes);
    MPL_Grow(&pool.p, c.n);
    EXPECT_EQ(chunkSize(pool.p.head), c.chunk);
    EXPECT_EQ(MPL_ObjectSize(&pool.p), c.len);
    EXPECT_EQ(std::string(pool.p.start, c.len), bytes);
    // The growing object is copied into the new chunk, and its old chunk, holding nothing else, is
    // freed.
    EXPECT_EQ(chunkCount(pool.p), 1u);  // the moved object's chunk is freed
}

// The chunk size is len + len/8 + n + 100, rounded up to a multiple of 4096. For example, len 4000
// and n 1 give 4601, hence 8192. Len 0 and n 3996 give exactly 4096, while n 3997 gives 4097 and
// needs 8192.
INSTANTIATE_TEST_SUITE_P(Table, MemPoolGrow,
                         ::testing::Values(GrowCase{0, 1, 4096}, GrowCase{4000, 1, 8192},
                                           GrowCase{0, 3996, 4096}, GrowCase{0, 3997, 8192},
                                           GrowCase{100, 5000, 8192},
                                           GrowCase{20000, 1, 24576}),
                         [](const auto &info) {
                             return "len" + std::to_string(info.param.len) + "_n" +
                                    std::to_string(info.param.n);
                         });

TEST(MemPool, ByteAppendsOfLoneObjectKeepOnlyOneChunk)
{
    Pool pool;
    std::string expect;
    for (int i = 0; i < 5000; ++i) {
        char b = static_cast<char>('a' + i % 26);
        MPL_AppendByte(&pool.p, b);
        expect += b;
        ASSERT_EQ(chunkCount(pool.p), 1u) << "after byte " << i;
        // end stays below limit, so the byte after the object is free for its NUL.
        ASSERT_LT(pool.p.end, pool.p.limit);
    }
    // 5000 bytes exceed the 4080 of the first chunk, so the lone object has moved at least once
    // into a larger chunk.
    EXPECT_GE(chunkSize(pool.p.head), 8192u);
    char *text = MPL_Finish(&pool.p);
    EXPECT_EQ(std::string(text), expect);
}

TEST(MemPool, GrowKeepsChunkOfFinishedObjectsBehindOlderLink)
{
    Pool pool;
    appendText(&pool.p, "kept");
    char *kept = MPL_Finish(&pool.p);
    // first holds the finished "kept", so when the growing object moves, this chunk cannot be
    // freed and is linked behind the new one.
    PoolChunk *first = pool.p.head;
    std::string big(5000, 'z');
    for (char b : big)
        MPL_AppendByte(&pool.p, b);
    ASSERT_EQ(chunkCount(pool.p), 2u);
    EXPECT_EQ(pool.p.head->older, first);
    EXPECT_STREQ(kept, "kept");
    EXPECT_EQ(std::string(MPL_Finish(&pool.p)), big);
}

TEST(MemPool, FinishAlignsNextObjectAfterFiveByteObject)
{
    Pool pool;
    char *a = appendText(&pool.p, "abcde");
    ASSERT_TRUE(aligned16(a));
    EXPECT_EQ(MPL_Finish(&pool.p), a);
    // The next object begins 16 bytes after the 5-byte one, at the next 16-byte boundary past its
    // NUL.
    EXPECT_EQ(pool.p.start, a + 16);
    EXPECT_EQ(pool.p.end, a + 16);
    EXPECT_EQ(appendText(&pool.p, "x"), a + 16);
}

TEST(MemPool, TextWithoutClosingNulReadsTerminated)
{
    Pool pool;
    appendText(&pool.p, "select 1");
    char *text = MPL_Finish(&pool.p);
    // Finish adds the NUL that the eight appended bytes lacked.
    EXPECT_STREQ(text, "select 1");
}

// Objects whose length is a multiple of 16 must not lose their NUL to the
// first byte of the next object.
TEST(MemPool, EveryObjectKeepsItsNulWhateverItsLength)
{
    Pool pool;
    std::vector<std::pair<char *, std::string>> objects;
    // At lengths 16, 32, 48 and 64 the NUL sits on a 16-byte boundary, so the next object must
    // start one boundary later.
    for (size_t len = 0; len <= 70; ++len) {
        std::string s(len, static_cast<char>('A' + len % 26));
        appendText(&pool.p, s);
        char *obj = MPL_Finish(&pool.p);
        ASSERT_TRUE(aligned16(obj)) << "length " << len;
        objects.emplace_back(obj, s);
    }
    for (auto &o : objects)
        EXPECT_EQ(std::string(o.first), o.second);
}

TEST(MemPool, FinishSizeReportsObjectSize)
{
    Pool pool;
    appendText(&pool.p, "twelve bytes");
    size_t size = 0;
    char *obj = MPL_FinishSize(&pool.p, &size);
    EXPECT_EQ(size, 12u);
    EXPECT_STREQ(obj, "twelve bytes");
}

TEST(MemPool, FinishOnFreshPoolGivesEmptyText)
{
    Pool pool;
    // Finish with nothing appended returns an empty text, and the next object is placed elsewhere,
    // so this one keeps its NUL.
    char *obj = MPL_Finish(&pool.p);
    ASSERT_NE(obj, nullptr);
    EXPECT_STREQ(obj, "");
    char *next = appendText(&pool.p, "n");
    EXPECT_NE(next, obj);
    EXPECT_STREQ(obj, "");
}

// A text that ends on the last byte a chunk allows still has its NUL in the
// chunk: byte appends stop one byte short of the chunk's end.
TEST(MemPool, ByteAppendNeverTakesTheChunksLastByte)
{
    Pool pool;
    MPL_AppendByte(&pool.p, 'a');
    PoolChunk *chunk = pool.p.head;
    // room is the 4080 bytes after the 16-byte header.
    size_t room = static_cast<size_t>(pool.p.limit - pool.p.start);  // 4080
    while (static_cast<size_t>(pool.p.end - pool.p.start) < room - 1)
        MPL_AppendByte(&pool.p, 'a');
    EXPECT_EQ(pool.p.head, chunk);
    // The object now ends one byte before limit, and that last byte is kept for the NUL.
    EXPECT_EQ(pool.p.end, pool.p.limit - 1);
    // Storing here would leave no byte for the NUL, so the object moves to a new chunk first; its
    // text is then 4079 'a' bytes and the 'b', 4080 in all.
    MPL_AppendByte(&pool.p, 'b');
    EXPECT_NE(pool.p.head, chunk);
    EXPECT_LT(pool.p.end, pool.p.limit);
    std::string text = MPL_Finish(&pool.p);
    EXPECT_EQ(text.size(), room);
    EXPECT_EQ(text.back(), 'b');
}

TEST(MemPool, AppendFillsChunkUpToOneByteBeforeItsEnd)
{
    Pool pool;
    MPL_AppendByte(&pool.p, 's');
    PoolChunk *chunk = pool.p.head;
    // This is one byte less than what is left, so the append ends exactly at limit - 1 without a
    // new chunk.
    std::string rest(static_cast<size_t>(pool.p.limit - pool.p.end) - 1, 'r');
    appendText(&pool.p, rest);
    EXPECT_EQ(pool.p.head, chunk);
    EXPECT_EQ(pool.p.end, pool.p.limit - 1);
    char *text = MPL_Finish(&pool.p);
    EXPECT_EQ(strlen(text), rest.size() + 1);
    appendText(&pool.p, "after");  // goes to a new chunk
    EXPECT_NE(pool.p.head, chunk);
    // The finished text keeps its NUL in the old chunk after the pool has moved on.
    EXPECT_EQ(strlen(text), rest.size() + 1);
}

TEST(MemPool, BlankAndAllocGiveAlignedZeroFilledObjects)
{
    Pool pool;
    appendText(&pool.p, "abc");
    char *old = pool.p.end;
    // Blank returns where the zeroed bytes start, and pads the object so that 3 + 5 = 8 bytes
    // become 16.
    EXPECT_EQ(MPL_Blank(&pool.p, 5), old);
    EXPECT_TRUE(aligned16(pool.p.end));
    EXPECT_EQ(MPL_ObjectSize(&pool.p), 16u);
    MPL_Finish(&pool.p);

    for (size_t n : {0u, 1u, 16u, 100u, 4000u, 10000u}) {
        // Each size, including 0 and sizes larger than a chunk, gives a 16-byte-aligned block of
        // zero bytes; the 0xEE fill makes any overlap with a later block show up as nonzero bytes.
        unsigned char *obj = reinterpret_cast<unsigned char *>(MPL_Alloc(&pool.p, n));
        ASSERT_TRUE(aligned16(obj)) << n;
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(obj[i], 0u) << "size " << n << " byte " << i;
        memset(obj, 0xEE, n);
    }
}

TEST(MemPool, AlignPadsGrowingObject)
{
    Pool pool;
    appendText(&pool.p, "abcdefghijklmnopq");  // 17 bytes
    // Align pads 17 bytes to 32 and returns the new end; a second call on an aligned object adds
    // nothing.
    char *end = MPL_Align(&pool.p);
    EXPECT_EQ(end, pool.p.end);
    EXPECT_EQ(MPL_ObjectSize(&pool.p), 32u);
    EXPECT_EQ(MPL_Align(&pool.p), end);
}

TEST(MemPool, FreeToNullDiscardsGrowingObjectAndItsBytes)
{
    Pool pool;
    char *keep = MPL_Finish(&pool.p);
    appendText(&pool.p, "a long discarded text");
    char *start = pool.p.start;
    // A null target discards only the growing object: its bytes are dropped, and the next object
    // starts at the same place.
    MPL_FreeTo(&pool.p, nullptr);
    EXPECT_EQ(pool.p.start, start);
    EXPECT_EQ(pool.p.end, start);
    appendText(&pool.p, "xy");
    EXPECT_STREQ(MPL_Finish(&pool.p), "xy");
    // keep, finished before the discarded text, is untouched.
    EXPECT_STREQ(keep, "");
}

TEST(MemPool, FreeToObjectInHeadChunkReusesItsPlaceWithNul)
{
    Pool pool;
    appendText(&pool.p, "first");
    char *first = MPL_Finish(&pool.p);
    appendText(&pool.p, "second, a longer text than the next one");
    char *second = MPL_Finish(&pool.p);
    appendText(&pool.p, "third");
    MPL_Finish(&pool.p);
    appendText(&pool.p, "growing");

    // Freeing to second drops second, third and the growing object, so the next object reuses
    // second's place.
    MPL_FreeTo(&pool.p, second);
    EXPECT_EQ(pool.p.start, second);
    EXPECT_EQ(pool.p.end, second);
    appendText(&pool.p, "ab");
    EXPECT_EQ(MPL_Finish(&pool.p), second);
    // "ab" is followed by a NUL in second's place, cutting off the longer text that was there.
    EXPECT_STREQ(second, "ab");
    EXPECT_STREQ(first, "first");
    appendText(&pool.p, "cd");
    EXPECT_STREQ(MPL_Finish(&pool.p), "cd");
}

TEST(MemPool, FreeToObjectInOlderChunkFreesNewerChunks)
{
    Pool pool;
    appendText(&pool.p, "before");
    char *before = MPL_Finish(&pool.p);
    appendText(&pool.p, "target text in the first chunk");
    char *target = MPL_Finish(&pool.p);
    PoolChunk *firstChunk = pool.p.head;
    // A growing object that moves away leaves its old bytes in the first chunk.
    std::string big(6000, 'm');
    for (char b : big)
        MPL_AppendByte(&pool.p, b);
    MPL_Finish(&pool.p);
    // This adds at least one chunk beyond the one the 6000-byte object grew into.
    MPL_Alloc(&pool.p, 20000);
    ASSERT_GE(chunkCount(pool.p), 3u);

    // Freeing to an object in the oldest chunk frees every newer chunk and makes that chunk
    // current again, with start at the target.
    MPL_FreeTo(&pool.p, target);
    EXPECT_EQ(pool.p.head, firstChunk);
    EXPECT_EQ(chunkCount(pool.p), 1u);
    EXPECT_EQ(pool.p.limit, firstChunk->chunkEnd);
    EXPECT_EQ(pool.p.start, target);
    // Every byte from target to the chunk's end reads as zero afterwards.
    for (char *p = target; p < firstChunk->chunkEnd; ++p)
        ASSERT_EQ(*p, '\0') << "offset " << (p - target);

    for (int i = 0; i < 3; ++i) {
        appendText(&pool.p, "q");
        EXPECT_STREQ(MPL_Finish(&pool.p), "q");
    }
    EXPECT_STREQ(before, "before");
}

TEST(MemPool, FreeToForeignObjectFreesEverything)
{
    Pool pool;
    appendText(&pool.p, "one");
    MPL_Finish(&pool.p);
    MPL_Alloc(&pool.p, 9000);
    char outside[32];
    // A pointer outside every chunk frees the whole pool, leaving the state of a fresh MPL_Init.
    MPL_FreeTo(&pool.p, outside);
    EXPECT_EQ(pool.p.head, nullptr);
    EXPECT_EQ(pool.p.start, nullptr);
    EXPECT_EQ(pool.p.end, nullptr);
    EXPECT_EQ(pool.p.limit, nullptr);
    appendText(&pool.p, "again");
    EXPECT_STREQ(MPL_Finish(&pool.p), "again");
}

TEST(MemPool, FreeAllMakesPoolReusable)
{
    Pool pool;
    for (int i = 0; i < 5; ++i)
        MPL_Alloc(&pool.p, 5000);
    MPL_FreeAll(&pool.p);
    EXPECT_EQ(pool.p.head, nullptr);
    appendText(&pool.p, "fresh");
    EXPECT_STREQ(MPL_Finish(&pool.p), "fresh");
}

// While set, the tests' gate refuses every allocation of the support library.
bool g_refuse = false;
// The size argument is ignored; the answer depends only on g_refuse.
bool Refuse(uint64_t) { return !g_refuse; }

// Refuses the pool's chunks from construction to destruction.
struct NoChunks {
    NoChunks()
    {
        // The flag is set before the gate is installed, and cleared only after the gate is
        // removed.
        g_refuse = true;
        s_SetAllocGate(Refuse);
    }
    ~NoChunks()
    {
        s_SetAllocGate(nullptr);
        g_refuse = false;
    }
};

// One way of running out of memory in the middle of a growing object "ab":
// the call that could not grow, and whether it answered the failure.
struct ExhaustCase {
    const char *name;
    bool (*fail)(MemPool *pool);
};

const ExhaustCase kExhaustCases[] = {
    {"AppendBeyondTheHeap",
     [](MemPool *p) {
         static const char source[1] = {'x'};
         // No chunk can be had for SIZE_MAX / 2 bytes, so the append returns null.
         return MPL_Append(p, source, SIZE_MAX / 2) == nullptr;
     }},
    {"GrowBeyondSizeMax", [](MemPool *p) { return !MPL_Grow(p, SIZE_MAX - 10); }},
    {"AppendRefused",
     [](MemPool *p) {
         NoChunks refused;
         // 5000 bytes after "ab" do not fit in the first chunk's 4080 bytes of room, so a new
         // chunk is needed and refused.
         return MPL_Append(p, std::string(5000, 'x').data(), 5000) == nullptr;
     }},
    {"AppendByteRefused",
     [](MemPool *p) {
         NoChunks refused;
         // Fills the chunk to limit - 1, so the next byte needs a new chunk, which the gate
         // refuses; end then stays where it was.
         while (p->limit - p->end > 1)
             MPL_AppendByte(p, 'y');
         char *end = p->end;
         MPL_AppendByte(p, 'z');
         return p->end == end;
     }},
    {"BlankRefused",
     [](MemPool *p) {
         NoChunks refused;
         // 8000 bytes do not fit in the first chunk, so Blank needs a chunk and returns null when
         // it is refused.
         return MPL_Blank(p, 8000) == nullptr;
     }},
};

class MemPoolExhausted : public ::testing::TestWithParam<ExhaustCase> {};

// The object being built is lost (MPL_Finish answers null), the objects
// finished before stay, and the pool makes objects again afterwards.
TEST_P(MemPoolExhausted, LosesTheGrowingObjectAndGoesOn)
{
    Pool pool;
    appendText(&pool.p, "kept");
    char *kept = MPL_Finish(&pool.p);
    appendText(&pool.p, "ab");
    // MPL_Failed reports whether the growing object has been lost.
    EXPECT_FALSE(MPL_Failed(&pool.p));

    EXPECT_TRUE(GetParam().fail(&pool.p));
    EXPECT_TRUE(MPL_Failed(&pool.p));
    // Later appends neither crash nor bring the object back.
    MPL_AppendByte(&pool.p, 'c');
    appendText(&pool.p, std::string(9000, 'd'));
    EXPECT_TRUE(MPL_Failed(&pool.p));
    size_t size = 99;
    // Finish on a lost object returns null with size 0 and ends the failed state.
    EXPECT_EQ(MPL_FinishSize(&pool.p, &size), nullptr);
    EXPECT_EQ(size, 0u);

    EXPECT_FALSE(MPL_Failed(&pool.p));
    appendText(&pool.p, "again");
    EXPECT_STREQ(MPL_Finish(&pool.p), "again");
    // MPL_Alloc returns zero-filled memory, so the block reads as an empty string.
    EXPECT_STREQ(MPL_Alloc(&pool.p, 20000), "");
    EXPECT_STREQ(kept, "kept");
}

INSTANTIATE_TEST_SUITE_P(Table, MemPoolExhausted, ::testing::ValuesIn(kExhaustCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MemPool, FirstChunkRefusedLeavesAnEmptyPoolThatWorksLater)
{
    Pool pool;
    {
        NoChunks refused;
        // With no chunk at all, appends, Finish and Alloc all return null, and no chunk is linked.
        EXPECT_EQ(appendText(&pool.p, "x"), nullptr);
        EXPECT_EQ(MPL_Finish(&pool.p), nullptr);
        EXPECT_EQ(MPL_Alloc(&pool.p, 10), nullptr);
        EXPECT_EQ(pool.p.head, nullptr);
    }
    // A failure before any chunk existed leaves no failed state behind.
    EXPECT_FALSE(MPL_Failed(&pool.p));
    appendText(&pool.p, "now");
    EXPECT_STREQ(MPL_Finish(&pool.p), "now");
}

TEST(MemPool, FreeToAndFreeAllForgetALostObject)
{
    Pool pool;
    appendText(&pool.p, "first");
    char *first = MPL_Finish(&pool.p);
    {
        NoChunks refused;
        appendText(&pool.p, std::string(5000, 'x'));
    }
    ASSERT_TRUE(MPL_Failed(&pool.p));
    // Discarding the growing object with FreeTo also clears the failed state.
    MPL_FreeTo(&pool.p, nullptr);
    EXPECT_FALSE(MPL_Failed(&pool.p));
    appendText(&pool.p, "second");
    EXPECT_STREQ(MPL_Finish(&pool.p), "second");

    {
        NoChunks refused;
        appendText(&pool.p, std::string(5000, 'x'));
    }
    MPL_FreeTo(&pool.p, first);
    EXPECT_FALSE(MPL_Failed(&pool.p));
    appendText(&pool.p, "third");
    // FreeTo to first makes its place the next object's, as for any object in the head chunk.
    EXPECT_EQ(MPL_Finish(&pool.p), first);
    EXPECT_STREQ(first, "third");

    {
        NoChunks refused;
        appendText(&pool.p, std::string(5000, 'x'));
    }
    // FreeAll clears the failed state as well.
    MPL_FreeAll(&pool.p);
    EXPECT_FALSE(MPL_Failed(&pool.p));
    appendText(&pool.p, "fourth");
    EXPECT_STREQ(MPL_Finish(&pool.p), "fourth");
}

} // namespace
