// Statements that would change client_encoding, found in a statement text.
#include "drv_jdbc/stmt/j-encoding.h"

#include <gtest/gtest.h>

namespace {

// One statement text and whether drvChangesClientEncoding must report that it would change
// client_encoding.
struct Case {
    const char *sql;
    bool changes;
};

// UTF8, utf-8, UNICODE and DEFAULT count as no change, while other encodings do. A set_config
// whose value is not a literal also counts as a change. SET and NAMES are matched in any case and
// through comments, but not inside strings, dollar quotes, E-strings or line comments, nor in
// UPDATE ... set names, ALTER ROLE or RESET. Tails shorter than a keyword, such as "s" and "se",
// are no change.
const Case kCases[] = {
    {"SET client_encoding TO 'LATIN1'", true},
    {"set CLIENT_ENCODING = latin1", true},
    {"SET SESSION client_encoding TO 'WIN1252'", true},
    {"SET LOCAL \"client_encoding\" TO 'SQL_ASCII'", true},
    {"SET NAMES 'LATIN1'", true},
    {"set names latin9", true},
    {"  /* comment */ SET -- line\n NAMES 'EUC_JP'", true},
    {"select 1; SET NAMES 'LATIN1'", true},
    {"select set_config('client_encoding', 'LATIN1', false)", true},
    {"SELECT pg_catalog.set_config('CLIENT_ENCODING', current_setting('x'), false)", true},
    {"SET client_encoding TO 'UTF8'", false},
    {"SET client_encoding = 'utf-8'", false},
    {"SET NAMES 'UNICODE'", false},
    {"SET client_encoding TO DEFAULT", false},
    {"select set_config('client_encoding', 'UTF8', false)", false},
    {"select set_config('search_path', 'LATIN1', false)", false},
    {"SET search_path TO latin1", false},
    {"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", false},
    {"RESET client_encoding", false},
    {"SELECT 'SET NAMES ''LATIN1'''", false},
    {"insert into t values ('x'); -- SET NAMES 'LATIN1'", false},
    {"select $$SET NAMES 'LATIN1'$$, $q$set_config('client_encoding','x',false)$q$", false},
    {"select E'\\'; SET NAMES latin1'", false},
    {"update t set names = 'LATIN1'", false},
    {"alter role r set client_encoding to 'LATIN1'", false},
    {"sEt NaMeS 'LATIN1'", true},
    {"select 1 as s", false},
    {"select 1 as se", false},
    {"", false},
};

TEST(EncodingChange, FoundInStatementTexts)
{
    // Streaming the text names the failing row.
    for (const Case &c : kCases)
        EXPECT_EQ(drvChangesClientEncoding(c.sql), c.changes) << c.sql;
    // A null text counts as no change.
    EXPECT_FALSE(drvChangesClientEncoding(nullptr));
}

} // namespace
