// The column-attribute override table (std::unordered_map): look-ups with
// the per-attribute default as fallback.
#include <benchmark/benchmark.h>

#include "bench/alloc_count.h"
#include "odbc/contract/typed_value.h"

namespace {

// Guards the column-attribute override look-up: 4-byte binary keys
// (attribute x 65536 + column) with the per-attribute default as fallback.
void BM_HashOverrideLookup(benchmark::State &state)
{
    TvOverrides t;
    for (int attr = 1; attr <= 8; ++attr) {
        for (unsigned col = 0; col <= 24; col += 2) {
            TypedValue v{};
            v.column = static_cast<uint16_t>(col);
            v.attrId = static_cast<int16_t>(attr);
            v.kind = TV_INT;
            v.value.integer = attr * 100 + static_cast<int>(col);
            t[TV_Key(attr, col)] = v;
        }
    }
    const uint64_t before = BenchAllocCount();
    int attr = 1, col = 1;
    for (auto _ : state) {
        int32_t iv = 0;
        const char *text = nullptr;
        double dv = 0;
        benchmark::DoNotOptimize(TV_Lookup(&t, attr, col, &iv, &text, &dv));
        benchmark::DoNotOptimize(iv);
        if (++col > 24) {
            col = 1;
            attr = attr == 8 ? 1 : attr + 1;
        }
    }
    BenchReportAllocs(state, before, "allocs/lookup");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashOverrideLookup);

} // namespace
