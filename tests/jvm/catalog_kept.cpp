// The catalog functions a connection serves from its kept prepared
// statements (primary keys, tables, statistics) against the JDBC driver's
// own DatabaseMetaData: for each case the rows of a connection that keeps
// its statements and of one made to ask DatabaseMetaData, as the operation
// table hands them out, cell for cell, at every call (also once the server
// keeps the statements prepared), while the tables change between calls.
#include "drv_jdbc/catalog/j-catalog.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap-catalog.h"
#include "odbc/contract/catalog_args.h"
#include "tests/jvm/stmt_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr char kSchema[] = R"SQL(
drop schema if exists krs_kept_a cascade;
drop schema if exists "krs_kept_Ü" cascade;
create schema krs_kept_a;
create schema "krs_kept_Ü";
create table krs_kept_a.a_b (id int, k2 text, v text, primary key (id, k2));
create table krs_kept_a.axb (id int primary key, w text unique);
create table krs_kept_a."MixedCase" ("Id" int primary key, "someCol" varchar(20) not null);
create table "krs_kept_Ü"."täble" ("grüße" int primary key, "ключ" text);
create index "índice" on "krs_kept_Ü"."täble" ("ключ" desc);
create unique index a_b_v_some on krs_kept_a.a_b (v) where v is not null;
create index a_b_lower on krs_kept_a.a_b (lower(v));
create index a_b_hash on krs_kept_a.a_b using hash (v);
create index axb_w_id on krs_kept_a.axb (w desc nulls last, id);
cluster krs_kept_a.axb using axb_pkey;
insert into krs_kept_a.axb select g, 'w' || g from generate_series(1, 300) g;
analyze krs_kept_a.axb;
create view krs_kept_a.v_ab as select id, v from krs_kept_a.a_b;
create materialized view krs_kept_a.mv as select 1 as one;
create sequence krs_kept_a.sq;
create table krs_kept_a.parted (k int) partition by range (k);
create type krs_kept_a.ty as (x int);
comment on table krs_kept_a.a_b is 'a comment';
comment on table "krs_kept_Ü"."täble" is 'ein Kommentar für täble';
)SQL";

// Catalog arguments over owned texts.
struct Args {
    std::string store[CA_TEXTS];
    CatalogArgs rec{};
    Args(std::initializer_list<const char *> texts, std::initializer_list<int16_t> flags = {},
         uint16_t options = 0)
    {
        int i = 0;
        for (const char *t : texts) {
            if (t) {
                store[i] = t;
                rec.text[i] = store[i].data();
            }
            ++i;
        }
        int k = 0;
        for (int16_t f : flags)
            rec.flags[k++] = f;
        rec.options = options;
    }
};

enum class Call { PrimaryKeys, Tables, Statistics };

struct Case {
    Call call;
    std::vector<const char *> texts;
    std::vector<int16_t> flags;
    uint16_t options;
};

std::string describe(const Case &c)
{
    static const char *const names[] = {"PrimaryKeys", "Tables", "Statistics"};
    std::string out = names[static_cast<int>(c.call)];
    for (const char *t : c.texts)
        out += std::string(" ") + (t ? "'" + std::string(t) + "'" : "NULL");
    for (int16_t f : c.flags)
        out += " " + std::to_string(f);
    if (c.options)
        out += " options " + std::to_string(c.options);
    return out;
}

class CatalogKept : public StmtTest {
protected:
    void SetUp() override
    {
        StmtTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // A database of their own: the tests of other programs list every
        // schema of theirs, and these make and drop schemas.
        std::string out = psql("select 'create database krs_kept_cat' where not exists "
                               "(select 1 from pg_database where datname = 'krs_kept_cat') \\gexec");
        ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
        ASSERT_EQ(stmtOps().Disconnect(conn), 0);
        conn = 0;
        pg.db = "krs_kept_cat";
        ASSERT_EQ(open(0, &conn), 0) << drainErrors(env);
        out = psql(kSchema);
        ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
    void TearDown() override
    {
        psql("drop schema if exists krs_kept_a cascade; drop schema if exists \"krs_kept_Ü\" cascade;");
        StmtTest::TearDown();
    }

    static DrvConn *connOf(int h) { return static_cast<DrvConn *>(HT_Lookup(&drvConnTable, static_cast<uint32_t>(h))); }

    // A connection in the string mode that asks DatabaseMetaData for every
    // catalog function, as one of another JDBC driver would.
    int openAsking(int mode)
    {
        int h = openExtra(mode);
        DrvConn *c = connOf(h);
        EXPECT_NE(c, nullptr);
        if (c)
            c->catalogColumnsAsked = 1;
        return h;
    }

    // Every row of the function's result on the statement, cells as text
    // ("<null>" for NULL); a row of the back end's number when it fails.
    std::vector<std::vector<std::string>> answer(int h, const Case &c)
    {
        Args a({}, {}, c.options);
        for (size_t i = 0; i < c.texts.size(); ++i) {
            if (c.texts[i]) {
                a.store[i] = c.texts[i];
                a.rec.text[i] = a.store[i].data();
            }
        }
        for (size_t i = 0; i < c.flags.size(); ++i)
            a.rec.flags[i] = c.flags[i];
        int rc = 0;
        switch (c.call) {
        case Call::PrimaryKeys: rc = stmtOps().DDPrimaryKeys(h, &a.rec); break;
        case Call::Tables: rc = stmtOps().DDTables(h, &a.rec); break;
        case Call::Statistics: rc = stmtOps().DDStatistics(h, &a.rec); break;
        }
        if (rc != 0)
            return {{"error " + std::to_string(rc) + ": " + drainErrors(h)}};
        return rows(h, 64);
    }

    // The rows of the kept and the asking connection for each case, equal
    // at each of `calls` calls; the number of rows each case answered.
    std::vector<size_t> expectSame(int kept, int asking, const std::vector<Case> &cases, int calls)
    {
        int hk = alloc(kept);
        int ha = alloc(asking);
        std::vector<size_t> counts(cases.size());
        for (int call = 0; call < calls; ++call) {
            for (size_t i = 0; i < cases.size(); ++i) {
                SCOPED_TRACE(describe(cases[i]) + ", call " + std::to_string(call + 1));
                auto want = answer(ha, cases[i]);
                auto got = answer(hk, cases[i]);
                EXPECT_EQ(got, want);
                counts[i] = got.size();
            }
        }
        stmtOps().FreeStmt(hk);
        stmtOps().FreeStmt(ha);
        return counts;
    }
};

const std::vector<Case> kCases = {
    {Call::PrimaryKeys, {"", "krs_kept_a", "a_b"}, {}, 0},
    {Call::PrimaryKeys, {nullptr, nullptr, "a_b"}, {}, 0},
    {Call::PrimaryKeys, {"", "krs_kept_a", "MixedCase"}, {}, 0},
    {Call::PrimaryKeys, {"", "krs_kept_Ü", "täble"}, {}, 0},
    {Call::PrimaryKeys, {"", "krs_kept_a", ""}, {}, 0},
    {Call::PrimaryKeys, {"", "krs_kept_a", "a%"}, {}, 0},
    {Call::PrimaryKeys, {"", "krs_kept_a", "nothing"}, {}, 0},
    {Call::PrimaryKeys, {"", "krs_kept_a", "a_b"}, {}, CA_IDENTIFIERS},
    {Call::Tables, {"", "krs_kept_a", "%", ""}, {}, 0},
    {Call::Tables, {"", "krs_kept_a", "a_b", nullptr}, {}, 0},
    {Call::Tables, {"", "krs_kept_a", "a_b", nullptr}, {}, CA_IDENTIFIERS},
    {Call::Tables, {"", "krs_kept_a", nullptr, "'TABLE','VIEW'"}, {}, 0},
    {Call::Tables, {"", "krs_kept_a", "%", "sequence,MATERIALIZED VIEW,TYPE,PARTITIONED TABLE,INDEX"}, {}, 0},
    {Call::Tables, {"", "krs_kept_%", "%", "TABLE"}, {}, 0},
    {Call::Tables, {"", "krs_kept_Ü", "t%", nullptr}, {}, 0},
    {Call::Tables, {nullptr, nullptr, "tä%", nullptr}, {}, 0},
    {Call::Tables, {"", "krs_kept_a", "%", "NO SUCH TYPE"}, {}, 0},
    {Call::Tables, {"", "pg_catalog", "pg_c%", "SYSTEM TABLE,SYSTEM VIEW"}, {}, 0},
    {Call::Tables, {"", "", "", ""}, {}, 0},
    {Call::Statistics, {"", "krs_kept_a", "a_b"}, {1, 0}, 0},
    {Call::Statistics, {"", "krs_kept_a", "a_b"}, {0, 0}, 0},
    {Call::Statistics, {"", "krs_kept_a", "axb"}, {1, 1}, 0},
    {Call::Statistics, {nullptr, nullptr, "axb"}, {0, 1}, 0},
    {Call::Statistics, {"", "krs_kept_Ü", "täble"}, {1, 0}, 0},
    {Call::Statistics, {"", "krs_kept_a", "MixedCase"}, {1, 0}, 0},
    {Call::Statistics, {"", "krs_kept_a", "a%"}, {1, 0}, 0},
    {Call::Statistics, {"", "krs_kept_a", "nothing"}, {1, 0}, 0},
    {Call::Statistics, {"", "", "pg_class"}, {1, 0}, 0},
};

// Each case in both string modes, seven calls each: past the fifth the JDBC
// driver runs a kept statement as the server's own prepared statement.
TEST_F(CatalogKept, AnswersAsDatabaseMetaDataDoes)
{
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode ? "wide" : "narrow");
        int kept = mode ? openExtra(1) : conn;
        int asking = openAsking(mode);
        std::vector<size_t> counts = expectSame(kept, asking, kCases, 7);
        DrvConn *c = connOf(kept);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->catalogColumns) << "the kept statements serve the connection";
        EXPECT_FALSE(connOf(asking)->catalogColumns);
        // Not every case answers nothing alike on both.
        EXPECT_EQ(counts[0], 2u) << "the two key columns of a_b";
        EXPECT_EQ(counts[3], 1u) << "the key of täble";
        EXPECT_GE(counts[8], 8u) << "the relations of krs_kept_a";
        EXPECT_EQ(counts[14], 2u) << "täble and its key's index by their schema";
        EXPECT_GE(counts[21], 3u) << "the indexes of axb";
    }
}

// The kept statements answer each function themselves, also once the
// server keeps them prepared (where the JDBC driver would ask for some
// columns in binary, which would send the call back to DatabaseMetaData).
TEST_F(CatalogKept, KeptStatementsAnswerThemselves)
{
    ASSERT_EQ(answer(alloc(), kCases[0]).size(), 2u) << "the first catalog call makes the kept statements";
    DrvConn *c = connOf(conn);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->catalogColumns);
    int h = alloc();
    DrvStmt *s = drvStmtOf(h);
    ASSERT_TRUE(drvStmtEnter(s));
    JniLocalFrame frame(s->env, 64);
    jobject kept = c->catalogColumns.get();
    for (int call = 0; call < 7; ++call) {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        char types[] = "TABLE,VIEW";
        jobject rs[3] = {};
        EXPECT_EQ(jc_CatalogColumns_primaryKeys(s, kept, "krs_kept_a", "a_b", &rs[0]), 0);
        EXPECT_EQ(jc_CatalogColumns_tables(s, kept, "krs_kept_a", "a%", types, &rs[1]), 0);
        EXPECT_EQ(jc_CatalogColumns_indexInfo(s, kept, "krs_kept_a", "a_b", 0, &rs[2]), 0);
        for (jobject r : rs) {
            EXPECT_NE(r, nullptr);
            if (r) {
                jc_CallVoidMethod(s->env, r, nullptr, "close", "()V");
                s->env->DeleteLocalRef(r);
            }
        }
    }
}

// A table that comes, gains a key and indexes, changes them, goes and is
// renamed, between calls on the same connections (the counts of SQLTables
// include the indexes, which it lists when no types are given).
TEST_F(CatalogKept, FollowsTablesThatChange)
{
    int asking = openAsking(0);
    const std::vector<Case> cases = {
        {Call::PrimaryKeys, {"", "krs_kept_a", "moving"}, {}, 0},
        {Call::PrimaryKeys, {"", "krs_kept_Ü", "moving"}, {}, 0},
        {Call::Tables, {"", "krs_kept_%", "mov%", nullptr}, {}, 0},
        {Call::Statistics, {"", "krs_kept_a", "moving"}, {1, 0}, 0},
        {Call::Statistics, {"", "krs_kept_Ü", "moving"}, {1, 0}, 0},
    };
    struct Step {
        const char *sql;
        std::vector<size_t> counts;
    } steps[] = {
        {"select 1", {0, 0, 0, 0, 0}},
        {"create table krs_kept_a.moving (a int, b text)", {0, 0, 1, 0, 0}},
        {"alter table krs_kept_a.moving add primary key (a)", {1, 0, 2, 1, 0}},
        {"alter table krs_kept_a.moving drop constraint moving_pkey;"
         "alter table krs_kept_a.moving add primary key (b, a); create index on krs_kept_a.moving (b desc)",
         {2, 0, 3, 3, 0}},
        {"create table \"krs_kept_Ü\".moving (\"ä\" int primary key)", {2, 1, 5, 3, 1}},
        {"drop table krs_kept_a.moving", {0, 1, 2, 0, 1}},
        {"alter table \"krs_kept_Ü\".moving rename to moved", {0, 0, 2, 0, 0}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.sql);
        std::string out = psql(step.sql);
        ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
        EXPECT_EQ(expectSame(conn, asking, cases, 6), step.counts);
    }
}

// In a failed transaction the kept statements answer the server's error as
// DatabaseMetaData's queries do, and serve again after the rollback.
TEST_F(CatalogKept, FailedTransaction)
{
    int asking = openAsking(0);
    const std::vector<Case> cases = {
        {Call::PrimaryKeys, {"", "krs_kept_a", "a_b"}, {}, 0},
        {Call::Tables, {"", "krs_kept_a", "a_b", nullptr}, {}, 0},
        {Call::Statistics, {"", "krs_kept_a", "a_b"}, {1, 0}, 0},
    };
    for (int h : {conn, asking}) {
        int32_t off = 0;
        ASSERT_EQ(stmtOps().SetOption(h, DrvInt(DRV_CONN_AUTOCOMMIT), &off), 0) << drainErrors(h);
        int s = alloc(h);
        EXPECT_NE(run(s, "select 1 / 0"), 0);
        drainErrors(s);
        for (const Case &c : cases) {
            SCOPED_TRACE(describe(c));
            auto got = answer(s, c);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_NE(got[0][0].find("25P02"), std::string::npos) << got[0][0];
        }
        stmtOps().FreeStmt(s);
        ASSERT_EQ(stmtOps().Rollback(h), 0) << drainErrors(h);
    }
    expectSame(conn, asking, cases, 2);
}

} // namespace

namespace {

// Warm calls per second of each function on one connection, the kept
// statements against DatabaseMetaData, taking turns; measured only when
// KRS_CATALOG_RATES is set (a figure for a person, not a check).
TEST_F(CatalogKept, WarmCallsPerSecond)
{
    if (!getenv("KRS_CATALOG_RATES"))
        GTEST_SKIP() << "KRS_CATALOG_RATES not set";
    int asking = openAsking(0);
    const std::vector<std::pair<const char *, Case>> work = {
        {"SQLPrimaryKeys", {Call::PrimaryKeys, {"", "krs_kept_a", "a_b"}, {}, 0}},
        {"SQLTables", {Call::Tables, {"", "krs_kept_a", "a_b", "TABLE,VIEW"}, {}, 0}},
        {"SQLStatistics", {Call::Statistics, {"", "krs_kept_a", "a_b"}, {1, 0}, 0}},
    };
    const int calls = 200;
    for (const auto &w : work) {
        double rate[2][3] = {};
        for (int turn = 0; turn < 3; ++turn) {
            for (int path = 0; path < 2; ++path) {
                int h = alloc(path ? asking : conn);
                for (int i = 0; i < calls; ++i)  // warm-up
                    answer(h, w.second);
                auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < calls; ++i)
                    answer(h, w.second);
                std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                rate[path][turn] = calls / took.count();
                stmtOps().FreeStmt(h);
            }
        }
        for (auto &r : rate)
            std::sort(r, r + 3);
        std::printf("%-15s kept %8.0f calls/s, DatabaseMetaData %8.0f calls/s (medians of 3)\n", w.first,
                    rate[0][1], rate[1][1]);
    }
}

} // namespace
