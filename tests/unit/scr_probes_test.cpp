// Parameter probes: statement text -> probe texts, described count and the
// INSERT marker map.  A marker whose place is not certain is never described,
// so the described count then falls short of the statement's markers.  Memory
// that runs short answers ERR_MEMORY_ALLOCATION and keeps no probe.
#include <gtest/gtest.h>

#include "odbc/contract/errnum.h"
#include "scrs/scr_probes.h"
#include "tests/unit/alloc_refusal.h"

#include <string>

namespace {

// One probe case: the input statement, the probe texts expected, how many markers get described,
// and the expected INSERT marker map.
struct ProbeCase {
    const char *sql;
    const char *probes;   // joined by " | "
    int described;
    const char *map;      // NULL: none
};

// Joins the probe texts with " | ". No probes gives "", which is how the cases write "no probe".
std::string Joined(const ScrParamProbes &p)
{
    std::string s;
    for (int i = 0; i < p.probeCount; ++i)
        s += (i ? " | " : "") + std::string(p.probes[i]);
    return s;
}

class Probes : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probes, Build)
{
    const ProbeCase &c = GetParam();
    ScrParamProbes p;
    // The second argument is kept as the record's null text. It appears in probes for a marker
    // tested with IS NULL ("SELECT NULL FROM t") and survives SCR_ParamProbesFree.
    SCR_ParamProbesInit(&p, "NULL");
    ASSERT_EQ(SCR_ParamProbesGet(&p, c.sql), 0) << c.sql;
    EXPECT_EQ(Joined(p), c.probes) << c.sql;
    EXPECT_EQ(p.describedCount, c.described) << c.sql;
    if (c.map) {
        EXPECT_STREQ(p.markerMap, c.map) << c.sql;
    } else {
        EXPECT_EQ(p.markerMap, nullptr) << c.sql;
    }
    if (p.probeCount) {
        // The probe array ends with a null entry after its last text.
        EXPECT_EQ(p.probes[p.probeCount], nullptr);
    }
    SCR_ParamProbesFree(&p);
    // Free leaves the record empty, with no probes and no analysis tree.
    EXPECT_EQ(p.probeCount, 0);
    EXPECT_EQ(p.sql.tree, nullptr);
}

// Worked cases: BETWEEN ? AND ? names its column twice; "? IN (1, 2)" selects the literal 1, while
// "? IN (?, 2)" describes nothing. An INSERT without columns selects "*" and maps each value as
// "?" for a marker or "X" otherwise. With several rows, "krs_v" columns follow value positions:
// (?, 5, ?) then (NULL, ?) give krs_1, krs_3, krs_2. Markers in subqueries, JOIN ON clauses or
// RETURNING go undescribed, and UNION branches get a probe each.
INSTANTIATE_TEST_SUITE_P(
    Statements, Probes,
    ::testing::Values(
        ProbeCase{"SELECT a FROM t WHERE b = ? AND c BETWEEN ? AND ?", "SELECT b, c, c FROM t WHERE 1=0 ", 3, nullptr},
        // Columns named by words the dialect also uses (BY, COUNT ...).
        ProbeCase{"INSERT INTO t (id, by) VALUES (?, ?)", "SELECT id, by FROM t WHERE 1=0 ", 2, nullptr},
        ProbeCase{"UPDATE t SET by = ?, count = ? WHERE top = ? AND current = ?",
                  "SELECT t.by, t.count, t.top, t.current FROM t WHERE 1=0 ", 4, nullptr},
        ProbeCase{"DELETE FROM t WHERE percent = ? OR ties LIKE ?", "SELECT percent, ties FROM t WHERE 1=0 ", 2,
                  nullptr},
        ProbeCase{"SELECT a FROM t WHERE ? BETWEEN b AND ?", "SELECT b, b FROM t WHERE 1=0 ", 2, nullptr},
        ProbeCase{"SELECT a FROM t WHERE b LIKE ? AND ? = c", "SELECT b, c FROM t WHERE 1=0 ", 2, nullptr},
        ProbeCase{"SELECT a FROM t WHERE b IN (?, ?)", "SELECT b, b FROM t WHERE 1=0 ", 2, nullptr},
        ProbeCase{"SELECT a FROM t WHERE ? IN (1, 2)", "SELECT 1 FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"SELECT a FROM t WHERE ? IN (?, 2)", "", 0, nullptr},
        ProbeCase{"SELECT a FROM t x, u WHERE x.b = ? HAVING SUM(y) > ?", "SELECT x.b, (y) FROM t  x, u WHERE 1=0 ", 2,
                  nullptr},
        ProbeCase{"SELECT a FROM t WHERE x = ? HAVING COUNT(*) > ?", "SELECT x, 1 FROM t WHERE 1=0 ", 2, nullptr},
        ProbeCase{"SELECT a FROM t HAVING MAX(y) < ?", "SELECT MAX( y ) FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"SELECT a FROM t WHERE x IN (SELECT b FROM u WHERE c = ?)", "", 0, nullptr},
        ProbeCase{"SELECT a FROM t WHERE x = (SELECT b FROM u WHERE c = ?)", "", 0, nullptr},
        ProbeCase{"SELECT a FROM t WHERE ? = (SELECT MAX(b) FROM u)",
                  "SELECT ( SELECT  MAX( b ) FROM u    ) FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"SELECT a FROM t WHERE x = ANY (SELECT b FROM u) AND ? > ALL (SELECT c FROM v)", "", 0, nullptr},
        // A marker in a CASE condition is compared with y there, whatever
        // the CASE is compared with; one whose type is the CASE's own is
        // not described, nor are the others of its predicate.
        ProbeCase{"SELECT ?, a FROM t WHERE x = CASE WHEN y = ? THEN 1 END", "SELECT y FROM t WHERE 1=0 ", 1,
                  nullptr},
        ProbeCase{"SELECT a FROM t WHERE CASE WHEN y = ? THEN 1 END IN (1, 2) AND z > ?",
                  "SELECT y, z FROM t WHERE 1=0 ", 2, nullptr},
        ProbeCase{"SELECT a FROM t WHERE CASE WHEN y = ? THEN ? END = x", "", 0, nullptr},
        ProbeCase{"SELECT a FROM t WHERE x IS NULL AND y = ?", "SELECT y FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"SELECT a FROM t WHERE ? IS NULL", "SELECT NULL FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"SELECT a FROM t WHERE b = ? UNION SELECT c FROM u WHERE d > ?",
                  "SELECT b FROM t WHERE 1=0  | SELECT d FROM u WHERE 1=0 ", 2, nullptr},
        ProbeCase{"SELECT a FROM (SELECT b FROM t WHERE c = ?) x WHERE x.b = ?", "", 0, nullptr},
        ProbeCase{"SELECT a FROM (SELECT b FROM t UNION SELECT b FROM u) x WHERE x.b = ?",
                  "SELECT x.b FROM ( SELECT  b FROM t    UNION SELECT  b FROM u       )  x  WHERE 1=0 ", 1, nullptr},
        ProbeCase{"SELECT a FROM t1 INNER JOIN t2 ON t1.k = t2.k WHERE t2.v = ?", "SELECT t2.v FROM t1, t2 WHERE 1=0 ", 1,
                  nullptr},
        ProbeCase{"SELECT a FROM t1 INNER JOIN t2 ON t1.k = ? WHERE t2.v = ?", "SELECT t2.v FROM t1, t2 WHERE 1=0 ", 1,
                  nullptr},
        ProbeCase{"SELECT ? WHERE 1 = ?", "", 0, nullptr},
        ProbeCase{"UPDATE t SET a = ?, b = 1 WHERE c > ?", "SELECT t.a, t.c FROM t WHERE 1=0 ", 2, nullptr},
        ProbeCase{"UPDATE o.t SET a = NULL, b = ? + 1 WHERE o.t.c = ?", "SELECT o.t.b, o.t.c FROM o.t WHERE 1=0 ", 2,
                  nullptr},
        ProbeCase{"UPDATE t SET a = ? FROM u WHERE t.k = u.k AND u.v = ?", "SELECT t.a, u.v FROM t, u WHERE 1=0 ", 2,
                  nullptr},
        ProbeCase{"UPDATE t SET a = ? WHERE CURRENT OF c1", "SELECT t.a FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"DELETE FROM t WHERE x IS NULL AND y = ?", "SELECT y FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"DELETE FROM t WHERE ? IS NULL", "SELECT NULL FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"INSERT INTO t VALUES (?, 5, ?)", "SELECT * FROM t WHERE 1=0 ", 3, "?X?"},
        ProbeCase{"INSERT INTO t (a, b) VALUES (1, ?)", "SELECT b FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"INSERT INTO t (a) VALUES (1, ?)", "", 0, nullptr},
        ProbeCase{"INSERT INTO t (a, b) SELECT ?, c + ? FROM u WHERE d = ?",
                  "SELECT a, b FROM t WHERE 1=0  | SELECT d FROM u WHERE 1=0 ", 3, nullptr},
        ProbeCase{"INSERT INTO t (a, b) SELECT c, ? + 1 FROM u", "SELECT b FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"INSERT INTO t SELECT ?, c FROM u", "", 0, nullptr},
        // NULL among the values, several rows, a RETURNING clause (its
        // markers are not described), a ';' that ends the text.
        ProbeCase{"INSERT INTO t (a, b) VALUES (?, NULL)", "SELECT a FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"INSERT INTO t VALUES (NULL, ?)", "SELECT * FROM t WHERE 1=0 ", 2, "X?"},
        ProbeCase{"INSERT INTO t (a, b) VALUES (?, ?), (1, ?), (?, NULL)",
                  "SELECT a, b, b, a FROM t WHERE 1=0 ", 4, nullptr},
        ProbeCase{"INSERT INTO t (a) VALUES (1), (2, ?)", "", 0, nullptr},
        ProbeCase{"INSERT INTO o.t VALUES (?, 5, ?), (NULL, ?, 'x')",
                  "SELECT krs_v.krs_1, krs_v.krs_3, krs_v.krs_2 FROM o.t AS krs_v (krs_1, krs_2, krs_3) WHERE 1=0 ", 3,
                  nullptr},
        ProbeCase{"INSERT INTO t VALUES (?, 1), (2)", "", 0, nullptr},
        ProbeCase{"INSERT INTO t VALUES (1), (2)", "", 0, nullptr},
        ProbeCase{"INSERT INTO t (a, b) VALUES (?, ?) RETURNING a, b AS x", "SELECT a, b FROM t WHERE 1=0 ", 2, nullptr},
        ProbeCase{"INSERT INTO t VALUES (?, ?), (?, ?) RETURNING *",
                  "SELECT krs_v.krs_1, krs_v.krs_2, krs_v.krs_1, krs_v.krs_2 FROM t AS krs_v (krs_1, krs_2) WHERE 1=0 ",
                  4, nullptr},
        ProbeCase{"INSERT INTO t (a) SELECT b FROM u WHERE c = ? RETURNING a + ?", "SELECT c FROM u WHERE 1=0 ", 1,
                  nullptr},
        ProbeCase{"INSERT INTO t VALUES (?) ;  ", "SELECT * FROM t WHERE 1=0 ", 1, "?"},
        ProbeCase{"SELECT a FROM t WHERE b = ?;", "SELECT b FROM t WHERE 1=0 ", 1, nullptr},
        ProbeCase{"SELECT a FROM t", "", 0, nullptr}, ProbeCase{"{call p(?)}", "", 0, nullptr},
        ProbeCase{"CREATE TABLE x (a int)", "", 0, nullptr}));

TEST(ProbesRecord, SyntaxErrorLeavesNoProbe)
{
    ScrParamProbes p;
    SCR_ParamProbesInit(&p, "NULL");
    // The analysis error number and its "syntax error" message are left in the record, and no
    // probe array is created.
    EXPECT_EQ(SCR_ParamProbesGet(&p, "SELECT a FROM t WHERE b = ?;;"), 68);
    EXPECT_EQ(p.probeCount, 0);
    EXPECT_EQ(p.probes, nullptr);
    EXPECT_STREQ(p.sql.message, "syntax error");
    SCR_ParamProbesFree(&p);
    // The null text outlives Free, so a record can be used again without another Init. Free and
    // Init both accept a null record.
    EXPECT_STREQ(p.nullText, "NULL");
    SCR_ParamProbesFree(nullptr);
    SCR_ParamProbesInit(nullptr, "NULL");
}

TEST(ProbesRecord, ReuseFreesTheEarlierProbes)
{
    ScrParamProbes p;
    SCR_ParamProbesInit(&p, "NULL");
    // The INSERT leaves a marker map and the DELETE run replaces everything, so after the second
    // call only the DELETE's single probe and no map are left.
    EXPECT_EQ(SCR_ParamProbesGet(&p, "INSERT INTO t VALUES (?)"), 0);
    EXPECT_EQ(SCR_ParamProbesGet(&p, "DELETE FROM t WHERE a = ?"), 0);
    EXPECT_EQ(p.markerMap, nullptr);
    EXPECT_EQ(p.probeCount, 1);
    EXPECT_EQ(p.describedCount, 1);
    SCR_ParamProbesFree(&p);
}

TEST(ProbesRecord, LongInList)
{
    // A 10000-marker IN list builds a deep analysis tree, and all 10000 markers must still be
    // described.
    std::string sql = "SELECT a FROM t WHERE b IN (?";
    for (int i = 1; i < 10000; ++i)
        sql += ", ?";
    sql += ")";
    ScrParamProbes p;
    SCR_ParamProbesInit(&p, "NULL");
    ASSERT_EQ(SCR_ParamProbesGet(&p, sql.c_str()), 0);
    EXPECT_EQ(p.describedCount, 10000);
    SCR_ParamProbesFree(&p);
}

// Each allocation of the analysis and the probes' pools refused in turn
// (the work stacks of walks over the long list's deep tree among them): the
// call answers ERR_MEMORY_ALLOCATION with no probe kept, or, when nothing
// was refused, the probes of a run with all its memory.
TEST(ProbesRecord, EachRefusedAllocationAnswersMemoryAllocation)
{
    // An IN list of 100 literals plus one more marker adds many allocations and a deep tree for
    // the walks.
    std::string inList = "SELECT a FROM t WHERE b IN (?";
    for (int i = 0; i < 100; ++i)
        inList += ", " + std::to_string(i);
    inList += ") AND c = ?";
    const std::string statements[] = {
        "SELECT a FROM t WHERE b = ? AND c BETWEEN ? AND ?",
        "UPDATE t SET by = ?, count = ? WHERE top = ? AND current = ?",
        "INSERT INTO t VALUES (?, 1)",
        inList,
    };
    for (const std::string &sql : statements) {
        ScrParamProbes want;
        SCR_ParamProbesInit(&want, "NULL");
        // A full-memory run first gives the reference that each unrefused run must match.
        ASSERT_EQ(SCR_ParamProbesGet(&want, sql.c_str()), 0) << sql;
        int refusedRuns = 0;
        EXPECT_TRUE(AllocRefusal::EachInTurn([&](const AllocRefusal &refusal) {
            ScrParamProbes p;
            SCR_ParamProbesInit(&p, "NULL");
            const int rc = SCR_ParamProbesGet(&p, sql.c_str());
            if (refusal.Refused()) {
                // Counted so that the check after the runs can prove at least one refusal actually
                // landed inside the call.
                ++refusedRuns;
                EXPECT_EQ(rc, ERR_MEMORY_ALLOCATION) << sql;
                EXPECT_EQ(p.probeCount, 0) << sql;
                EXPECT_EQ(p.markerMap, nullptr) << sql;
            } else {
                EXPECT_EQ(rc, 0) << sql;
                EXPECT_EQ(Joined(p), Joined(want)) << sql;
                EXPECT_EQ(p.describedCount, want.describedCount) << sql;
            }
            // Freed whether or not the run was refused, so what a failed run still held is
            // released too.
            SCR_ParamProbesFree(&p);
        })) << sql;
        EXPECT_GT(refusedRuns, 0) << sql;
        SCR_ParamProbesFree(&want);
    }
}

} // namespace
