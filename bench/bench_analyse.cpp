// The SQL analyser on long statements, as a scrollable cursor reads them: a
// long literal and a long IN list must cost time in proportion to their
// length (bytes_per_second stays level from the smallest size to the largest).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/alloc_count.h"
#include "scrs/scr_analyse.h"

namespace {

// "select id, length('xxx...') from t where id > 0" with a literal of n bytes.
std::string LiteralStatement(int64_t n)
{
    return "select id, length('" + std::string(static_cast<size_t>(n), 'x') + "') from t where id > 0";
}

// "select id, v from t where id in (0,1,2,...)" with n items.
std::string InListStatement(int64_t n)
{
    std::string sql = "select id, v from t where id in (";
    for (int64_t i = 0; i < n; ++i) {
        if (i)
            sql += ',';
        sql += std::to_string(i);
    }
    return sql + ")";
}

void Analyse(benchmark::State &state, const std::string &sql)
{
    const uint64_t before = BenchAllocCount();
    for (auto _ : state) {
        ScrAnalysedSql r;
        SCR_Init(&r);
        const int rc = SCR_AnalyseSQL(&r, sql.c_str(), 0, 0);
        if (rc != 0)
            state.SkipWithError("the statement did not parse");
        SCR_Free(&r);
    }
    BenchReportAllocs(state, before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sql.size()));
}

void BM_AnalyseLongLiteral(benchmark::State &state) { Analyse(state, LiteralStatement(state.range(0))); }
BENCHMARK(BM_AnalyseLongLiteral)->ArgName("bytes")->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AnalyseLongInList(benchmark::State &state) { Analyse(state, InListStatement(state.range(0))); }
BENCHMARK(BM_AnalyseLongInList)->ArgName("items")->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
