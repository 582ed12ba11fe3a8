// The catalog entry points over a recording back end: which texts and flags
// reach the catalog operations, the argument checks, the table-type list and
// the statement's state afterwards.
#include "exec/catalog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/contract/catalog_args.h"
#include "odbc/handles.h"
#include "odbc/stmt.h"
#include "tests/unit/odbc_test_support.h"

namespace {

// What the last catalog operation received.
struct Received {
    // Number of the fake that took the last call: 25 to 34 for the recorders below, 35 for the
    // type-info fake. It is -1 when none did, so a test that resets gLast before a call can prove
    // the back end was never reached.
    int slot = -1;
    std::vector<std::string> texts;  // "<null>" for a NULL text
    // The three numeric arguments of the operation, copied as received, such as the unique and
    // accuracy options of SQLStatistics.
    int16_t flags[3] = {};
    // Option bits the entry point set: the per-text CatalogFoldBit bits, or CA_IDENTIFIERS under
    // SQL_ATTR_METADATA_ID.
    uint16_t options = 0;
    // Set only by recordTypeInfo; the catalog recorders leave it 0.
    int16_t sqlType = 0;
};
// Shared by every fake and reset in SetUp, so a test sees only what its own calls left.
Received gLast;
// Return code every fake hands back; 0 lets the call succeed, and a nonzero value such as 15 or 21
// makes the entry point fail.
int gAnswer = 0;
const char *gCatalogName = "Y";  // the data source's SQL_CATALOG_NAME

// One body serves ten catalog operations; the template argument stamps each with its own slot
// number. gLast is cleared first so texts or flags of an earlier call cannot survive into this
// one.
template <int Slot>
int record(int, CatalogArgs *a)
{
    gLast = Received{};
    gLast.slot = Slot;
    for (char *t : a->text)
        gLast.texts.push_back(t ? t : "<null>");
    for (int i = 0; i < 3; ++i)
        gLast.flags[i] = a->flags[i];
    gLast.options = a->options;
    return gAnswer;
}

// Text information answers: SQL_CATALOG_NAME from gCatalogName.
int infoText(int, int, void *buf, int16_t size, int16_t *len)
{
    // Answers every text request with gCatalogName, whatever the info type asked for. The copy is
    // cut to the buffer size, while len reports the full length.
    std::snprintf(static_cast<char *>(buf), static_cast<size_t>(size), "%s", gCatalogName);
    *len = static_cast<int16_t>(std::strlen(gCatalogName));
    return 0;
}

// Takes slot 35, after the ten catalog slots, and keeps the requested SQL type instead of texts.
int recordTypeInfo(int, const CursorOptions *, int16_t type)
{
    gLast = Received{};
    gLast.slot = 35;
    gLast.sqlType = type;
    return gAnswer;
}

class CatalogEntry : public FakeStmtOpsTest {
protected:
    // The globals are reset before the base setup so a previous test's answer or record cannot
    // leak in. If the base failed fatally there is no table to fill, so it returns. The fakes are
    // installed before useTable() is called.
    void SetUp() override
    {
        gLast = Received{};
        gAnswer = 0;
        FakeStmtOpsTest::SetUp();
        if (HasFatalFailure())
            return;
        table.DDColumnPrivileges = record<25>;
        table.DDColumns = record<26>;
        table.DDForeignKeys = record<27>;
        table.DDPrimaryKeys = record<28>;
        table.DDProcedureColumns = record<29>;
        table.DDProcedures = record<30>;
        table.DDSpecialColumns = record<31>;
        table.DDStatistics = record<32>;
        table.DDTablePrivileges = record<33>;
        table.DDTables = record<34>;
        table.DDGetTypeInfo = recordTypeInfo;
        table.GetInfo = infoText;
        useTable();
    }

    // Past the received texts it yields "?", so a missing argument fails the comparison instead of
    // indexing out of range.
    std::string text(int i) const { return i < static_cast<int>(gLast.texts.size()) ? gLast.texts[i] : "?"; }
};

// Adapts a string literal to the non-const SQLCHAR pointer the ODBC entry points take.
SQLCHAR *T(const char *t) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(t)); }

// Each comma-separated item is trimmed and wrapped in single quotes. Items already quoted keep
// their quotes, and quotes inside an item are dropped. A "%" anywhere makes the whole list "%",
// and an empty item becomes ''.
TEST(TypeList, Quote)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"TABLE, VIEW", "'TABLE','VIEW'"},
        {"'TABLE','SYSTEM TABLE'", "'TABLE','SYSTEM TABLE'"},
        {"table", "'table'"},
        {"%", "%"},
        {"%,TABLE", "%"},
        {"", ""},
        {"  A  ,\tB ", "'A','B'"},
        {"O'Brien", "'OBrien'"},
        {"A,,B", "'A','','B'"},
    };
    for (const Case &c : cases) {
        char *q = TypeListQuote(c.in);
        ASSERT_NE(q, nullptr) << c.in;
        EXPECT_STREQ(q, c.out) << c.in;
        free(q);
    }
    EXPECT_EQ(TypeListQuote(nullptr), nullptr);
    // Builds 30 items ("T0,T1,...") to check that a long list comes back whole, each item quoted.
    std::string many, want;
    for (int i = 0; i < 30; ++i) {
        many += (i ? "," : "") + std::string("T") + std::to_string(i);
        want += (i ? "," : "") + std::string("'T") + std::to_string(i) + "'";
    }
    char *q = TypeListQuote(many.c_str());
    EXPECT_EQ(std::string(q), want);
    free(q);
}

// The result is the 1-based position of a whole item, or 0. "'TABLE'" is not found inside
// "'TABLES'", case must match, and a space after the comma is allowed.
TEST(TypeList, FindItem)
{
    struct Case {
        const char *list, *item;
        int pos;
    } cases[] = {
        {"'TABLE','VIEW'", "'VIEW'", 2}, {"'TABLE','VIEW'", "'TABLE'", 1}, {"'TABLE', 'VIEW'", "'VIEW'", 2},
        {"'TABLES'", "'TABLE'", 0},      {"'table'", "'TABLE'", 0},        {"", "'TABLE'", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TypeListFindItem(c.list, c.item), c.pos) << c.list << " / " << c.item;
    EXPECT_EQ(TypeListFindItem(nullptr, "x"), 0);
    EXPECT_EQ(TypeListFindItem("x", nullptr), 0);
}

// A NULL catalog is sent as "", and the NULL schema and column patterns as "%". The statement is
// left executed with its cursor open.
TEST_F(CatalogEntry, ColumnsWithOnlyATableName)
{
    ASSERT_EQ(SQLColumns(hstmt, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 26);
    EXPECT_EQ(text(0), "");
    EXPECT_EQ(text(1), "%");
    EXPECT_EQ(text(2), "t");
    EXPECT_EQ(text(3), "%");
    EXPECT_EQ(s->state, STMT_EXECUTED);
    EXPECT_TRUE(s->flags & ST_CURSOR_OPEN);
}

// Length 8 covers all of "'public'", whose quotes are then stripped, and length 3 keeps "abc". The
// NULL type list arrives as "".
TEST_F(CatalogEntry, QuotesAndLengths)
{
    // A quoted name loses its quotes; a length cuts the text.
    ASSERT_EQ(SQLTables(hstmt, nullptr, 0, T("'public'"), 8, T("abcdef"), 3, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(text(1), "public");
    EXPECT_EQ(text(2), "abc");
    EXPECT_EQ(text(3), "");
    // SQLTables reads a bad length as SQL_NTS; the others refuse it.
    ASSERT_EQ(SQLTables(hstmt, nullptr, 0, T("s"), -7, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(text(1), "s");
    gLast = Received{};
    EXPECT_EQ(SQLColumns(hstmt, nullptr, 0, T("s"), -7, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(gLast.slot, -1);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, hstmt), "HY009");
}

// These four calls need a table name; without one they fail with HY009.
TEST_F(CatalogEntry, RequiredTableNames)
{
    using Call = SQLRETURN (*)(SQLHSTMT);
    const Call calls[] = {
        [](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0); },
        [](SQLHSTMT h) { return SQLPrimaryKeys(h, nullptr, 0, nullptr, 0, nullptr, 0); },
        [](SQLHSTMT h) { return SQLSpecialColumns(h, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1); },
        [](SQLHSTMT h) { return SQLColumnPrivileges(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
    };
    for (Call c : calls) {
        // An open result is closed even when the call is refused.
        ASSERT_EQ(SQLGetTypeInfo(hstmt, 0), SQL_SUCCESS);
        ASSERT_EQ(s->state, STMT_EXECUTED);
        gLast = Received{};
        EXPECT_EQ(c(hstmt), SQL_ERROR);
        EXPECT_EQ(gLast.slot, -1) << "nothing reaches the back end";
        EXPECT_EQ(DiagState(SQL_HANDLE_STMT, hstmt), "HY009");
        EXPECT_EQ(s->state, STMT_ALLOCATED);
    }
}

// The expected flags equal the ODBC values of the arguments: SQL_INDEX_ALL, SQL_ENSURE and
// SQL_NULLABLE are 1, SQL_ROWVER and SQL_SCOPE_SESSION are 2.
TEST_F(CatalogEntry, FlagsAndSlots)
{
    ASSERT_EQ(SQLStatistics(hstmt, nullptr, 0, T("s"), SQL_NTS, T("t"), SQL_NTS, SQL_INDEX_ALL, SQL_ENSURE),
              SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 32);
    EXPECT_EQ(gLast.flags[0], 1);
    EXPECT_EQ(gLast.flags[1], 1);
    ASSERT_EQ(SQLSpecialColumns(hstmt, SQL_ROWVER, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, SQL_SCOPE_SESSION,
                                SQL_NULLABLE),
              SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 31);
    EXPECT_EQ(gLast.flags[0], 2);
    EXPECT_EQ(gLast.flags[1], 2);
    EXPECT_EQ(gLast.flags[2], 1);
    ASSERT_EQ(SQLForeignKeys(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, T("s"), SQL_NTS, T("c"),
                             SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 27);
    // The six texts are the primary-key catalog, schema and table, then the foreign-key ones;
    // NULLs arrive as "".
    EXPECT_EQ(gLast.texts, (std::vector<std::string>{"", "", "", "", "s", "c"}));
    ASSERT_EQ(SQLProcedures(hstmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 30);
    EXPECT_EQ(text(1), "%");
    EXPECT_EQ(text(2), "%");
    ASSERT_EQ(SQLProcedureColumns(hstmt, nullptr, 0, nullptr, 0, T("p"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 29);
    EXPECT_EQ(text(3), "%");
    ASSERT_EQ(SQLTablePrivileges(hstmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 33);
    ASSERT_EQ(SQLColumnPrivileges(hstmt, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 25);
    EXPECT_EQ(text(3), "%");
    ASSERT_EQ(SQLPrimaryKeys(hstmt, nullptr, 0, nullptr, 0, T("t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 28);
    ASSERT_EQ(SQLGetTypeInfo(hstmt, SQL_TYPE_DATE), SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 35);
    EXPECT_EQ(gLast.sqlType, SQL_TYPE_DATE);
}

// CN_INCLUDE_VIEWS appends 'VIEW' only to a list naming upper-case TABLE without VIEW, so "table"
// is not extended. CN_INCLUDE_ALL sends an empty list whatever was asked.
TEST_F(CatalogEntry, TypeListOnIncludeConnections)
{
    struct Case {
        uint16_t connFlags;
        const char *types;
        const char *sent;
    } cases[] = {
        {0, "TABLE", "'TABLE'"},
        {CN_INCLUDE_VIEWS, "TABLE", "'TABLE','VIEW'"},
        {CN_INCLUDE_VIEWS, "table", "'table'"},
        {CN_INCLUDE_VIEWS, "VIEW,TABLE", "'VIEW','TABLE'"},
        {0, "%", "%"},
        {0, "", ""},
        {CN_INCLUDE_ALL, "TABLE, VIEW", ""},
        {CN_INCLUDE_ALL | CN_INCLUDE_VIEWS, "TABLE", ""},
    };
    // Each case ORs its bits onto the original flags, which are put back afterwards so later tests
    // see the connection unchanged.
    const uint16_t kept = s->conn->flags;
    for (const Case &c : cases) {
        s->conn->flags = static_cast<uint16_t>(kept | c.connFlags);
        ASSERT_EQ(SQLTables(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, T(c.types), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(text(3), c.sent) << c.types << " flags " << c.connFlags;
    }
    s->conn->flags = kept;
}

// The wide length 3 counts characters, not bytes. The U+00E9 character becomes the two UTF-8 bytes
// C3 A9, so the narrow text is four bytes long.
TEST_F(CatalogEntry, WideEntriesConvertTheirTexts)
{
    const SQLWCHAR schema[] = {u's', u'c', u'h', 0};
    const SQLWCHAR name[] = {u'T', 0x00E9, u'_', u'x', 0};
    ASSERT_EQ(SQLTablesW(hstmt, nullptr, 0, const_cast<SQLWCHAR *>(schema), SQL_NTS, const_cast<SQLWCHAR *>(name),
                         3, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(text(2), "T\xC3\xA9_") << "three characters, UTF-8";
}

// Which names may be looked up again in lower case when they match nothing:
// those with ASCII capitals the application gave unquoted, not the catalog,
// not the table-type list, never under SQL_ATTR_METADATA_ID.
TEST_F(CatalogEntry, NamesWithCapitalsMayBeFolded)
{
    // CatalogFoldBit(i) marks text i of the operation. In the foreign-keys case, bit 3 (the second
    // catalog "C") and bit 4 (lower-case "s") stay clear; only 1, 2 and 5 are set.
    struct Case {
        const char *what;
        SQLRETURN (*call)(SQLHSTMT);
        uint16_t fold;
    } const cases[] = {
        {"columns, every name",
         [](SQLHSTMT h) { return SQLColumns(h, T("Cat"), SQL_NTS, T("S"), SQL_NTS, T("T"), SQL_NTS, T("C"), SQL_NTS); },
         static_cast<uint16_t>(CatalogFoldBit(1) | CatalogFoldBit(2) | CatalogFoldBit(3))},
        {"lower case", [](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, T("s"), SQL_NTS, T("t_\u00c9"), SQL_NTS,
                                                          nullptr, 0); }, 0},
        {"quoted", [](SQLHSTMT h) { return SQLPrimaryKeys(h, nullptr, 0, T("\"S\""), SQL_NTS, T("'T'"), SQL_NTS); },
         0},
        {"a length that leaves the capital out",
         [](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, nullptr, 0, T("tX"), 1, SQL_INDEX_ALL, SQL_QUICK); }, 0},
        {"type list",
         [](SQLHSTMT h) { return SQLTables(h, nullptr, 0, T("s"), SQL_NTS, T("T%"), SQL_NTS, T("TABLE"), SQL_NTS); },
         CatalogFoldBit(2)},
        {"foreign keys", [](SQLHSTMT h) { return SQLForeignKeys(h, T("C"), SQL_NTS, T("S"), SQL_NTS, T("P"), SQL_NTS,
                                                                T("C"), SQL_NTS, T("s"), SQL_NTS, T("F"), SQL_NTS); },
         static_cast<uint16_t>(CatalogFoldBit(1) | CatalogFoldBit(2) | CatalogFoldBit(5))},
        {"procedures", [](SQLHSTMT h) { return SQLProcedures(h, nullptr, 0, nullptr, 0, T("P"), SQL_NTS); },
         CatalogFoldBit(2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.call(hstmt), SQL_SUCCESS);
        EXPECT_EQ(gLast.options & CA_FOLD_MASK, c.fold);
    }
    // Under the attribute the options hold exactly CA_IDENTIFIERS, with no fold bits, because the
    // names are folded before they are sent.
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    ASSERT_EQ(cases[0].call(hstmt), SQL_SUCCESS);
    EXPECT_EQ(gLast.options, CA_IDENTIFIERS) << "identifiers are folded as given";
}

TEST_F(CatalogEntry, MetadataIdTakesNamesAsIdentifiers)
{
    // Without it, names are patterns and reach the back end as given (those
    // with capitals may be looked up again in lower case).
    ASSERT_EQ(SQLColumns(hstmt, nullptr, 0, T("Sch"), SQL_NTS, T("A_b"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(gLast.options, CatalogFoldBit(1) | CatalogFoldBit(2));
    EXPECT_EQ(text(2), "A_b");

    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    // "  Sch " is trimmed and lowered to "sch". The quoted name keeps its case, loses the outer
    // quotes and turns the doubled quote into one. "A_b%" is lowered but its '_' and '%' are
    // passed on unescaped.
    ASSERT_EQ(SQLColumns(hstmt, T(""), 0, T("  Sch "), SQL_NTS, T(" \"Mixed\"\"Q\" "), SQL_NTS, T("A_b%"), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(gLast.options, CA_IDENTIFIERS) << "the back end escapes '_' and '%'";
    EXPECT_EQ(text(1), "sch") << "unquoted: folded as the server folds";
    EXPECT_EQ(text(2), "Mixed\"Q") << "quoted: its case kept, one quote for two";
    EXPECT_EQ(text(3), "a_b%");
    // The table-type list of SQLTables is no name.
    ASSERT_EQ(SQLTables(hstmt, T(""), 0, T("s"), SQL_NTS, T("T"), SQL_NTS, T("TABLE"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(text(2), "t");
    EXPECT_EQ(text(3), "'TABLE'");

    // A name ODBC requires under the attribute may not be NULL: HY009 and
    // nothing reaches the back end.
    using Call = SQLRETURN (*)(SQLHSTMT);
    // Each call leaves out one name that ODBC requires under SQL_ATTR_METADATA_ID.
    const Call missing[] = {
        [](SQLHSTMT h) { return SQLTables(h, T(""), 0, nullptr, 0, T("t"), SQL_NTS, nullptr, 0); },
        [](SQLHSTMT h) { return SQLTables(h, T(""), 0, T("s"), SQL_NTS, nullptr, 0, nullptr, 0); },
        [](SQLHSTMT h) { return SQLColumns(h, T(""), 0, T("s"), SQL_NTS, T("t"), SQL_NTS, nullptr, 0); },
        [](SQLHSTMT h) { return SQLPrimaryKeys(h, T(""), 0, nullptr, 0, T("t"), SQL_NTS); },
        [](SQLHSTMT h) { return SQLProcedures(h, T(""), 0, T("s"), SQL_NTS, nullptr, 0); },
        [](SQLHSTMT h) {
            return SQLForeignKeys(h, T(""), 0, T("s"), SQL_NTS, T("t"), SQL_NTS, T(""), 0, nullptr, 0, T("c"),
                                  SQL_NTS);
        },
        // Catalogs are names too where the data source names catalogs.
        [](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, T("s"), SQL_NTS, T("t"), SQL_NTS, 0, 0); },
    };
    for (Call c : missing) {
        gLast = Received{};
        EXPECT_EQ(c(hstmt), SQL_ERROR);
        EXPECT_EQ(gLast.slot, -1);
        EXPECT_EQ(DiagState(SQL_HANDLE_STMT, hstmt), "HY009");
    }
    // Switching the attribute off makes all of them pattern calls again, where NULL means "any".
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0), SQL_SUCCESS);
    for (Call c : missing)
        EXPECT_EQ(c(hstmt), SQL_SUCCESS) << "the same calls without the attribute";
}

TEST_F(CatalogEntry, MetadataIdWithoutCatalogs)
{
    // Changes the shared answer of the info fake; it is set back to "Y" at the end for the later
    // tests.
    gCatalogName = "N";
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLStatistics(hstmt, nullptr, 0, T("s"), SQL_NTS, T("t"), SQL_NTS, 0, 0), SQL_SUCCESS);
    EXPECT_EQ(gLast.slot, 32);
    gCatalogName = "Y";
}

TEST_F(CatalogEntry, BackEndFailureQueuesItsMessages)
{
    // A nonzero answer makes SQLTables fail. The queued back-end message becomes the statement
    // diagnostic, whose SQLSTATE 3F000 comes from the message's SQLSTATE tag.
    gAnswer = 15;
    session.fake.pendingErrors = {"[Brennic Edition]no such schema[SQLSTATE:3F000]"};
    EXPECT_EQ(SQLTables(hstmt, nullptr, 0, T("x"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    std::string message;
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, hstmt, &message), "3F000");
    EXPECT_NE(message.find("no such schema"), std::string::npos);
    // A failed call leaves no result: the statement is back to allocated and its cursor is closed.
    EXPECT_EQ(s->state, STMT_ALLOCATED);
    EXPECT_FALSE(s->flags & ST_CURSOR_OPEN);
    gAnswer = 21;
    EXPECT_EQ(SQLGetTypeInfo(hstmt, 0), SQL_ERROR);
}

} // namespace
