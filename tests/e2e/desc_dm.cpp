// Descriptors through unixODBC with both libraries: explicit and implicit
// descriptors, field and record rules, copies, an explicit ARD shared by two
// statements and freed while in use; on real results, binding through
// descriptor fields, row arrays, copies from an IRD, an output parameter
// through the IPD and the IRD's description of a table's columns.
#include "tests/e2e/connect_common.h"
#include "tests/common/desc_fields.h"

#include <cstring>

using namespace conntest;

namespace {

// The PostgreSQL settings shared by the whole file. DescEnv::SetUp loads them once, and every test
// that runs psql through PgPsql passes them in.
PgEnv g_pg;

// A googletest global environment. SetUp runs once before any test and builds the krs_desc schema
// that all tests read. TearDown runs once after the last test and drops that schema again. Because
// the tests share one schema, a table a test creates (ser, ser2, ser3) is also dropped by TearDown
// when the test stops before its own drop.
class DescEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The settings are loaded first because SetUpPrivateIni is given g_pg. The "e2e_desc_"
        // prefix must match the DSN names that Desc::SetUp builds as "e2e_desc_" plus the
        // library's tag.
        ASSERT_TRUE(PgEnvLoad(g_pg));
        ASSERT_TRUE(SetUpPrivateIni(g_pg, "e2e_desc_", ""));
        // The schema is dropped before it is created so a schema left by an earlier run cannot
        // make the create fail. Later expectations depend on these declarations. i4 and vc are not
        // null, so they report SQL_NO_NULLS. numeric(10,2) gives precision 10 and scale 2.
        // varchar(20) gives 20 octets. timestamp(3) gives precision 3. Row 2 leaves every nullable
        // column null. krs_desc.types stays empty and is only described, never fetched.
        PgPsql(g_pg,
               "drop schema if exists krs_desc cascade; create schema krs_desc; "
               "create table krs_desc.t(i4 int4 not null, i8 int8, num numeric(10,2), "
               "vc varchar(20) not null, tx text, ts timestamp(3), by bytea); "
               "insert into krs_desc.t values (1, 10000000000, 12.50, 'one', 'text one', "
               "'2024-01-02 03:04:05.678', '\\x0102'), (2, null, null, 'two', null, null, null), "
               "(3, 30, 3.25, 'three', 't3', '2024-03-03 00:00:00', '\\xff'); "
               "create function krs_desc.twice(x int4) returns int4 language sql as 'select x * 2'; "
               "create table krs_desc.types(vc varchar(10), ch char(3), tx text, i4 int4, num numeric(8,3), "
               "ts timestamp, by bytea, id uuid)");
    }
    void TearDown() override
    {
        // The cascade also removes the function and any tables that tests added to the schema.
        PgPsql(g_pg, "drop schema if exists krs_desc cascade");
        RemovePrivateFiles();
    }
};

// AddGlobalTestEnvironment takes ownership of the new DescEnv. The returned pointer is kept only
// so that registration happens during static initialisation, before main runs the tests.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DescEnv);

// Each test runs once per library in kLibraries. SetUp gives every test a new connection h and one
// statement, stmt, on it.
class Desc : public ::testing::TestWithParam<Library> {
protected:
    // h.dbc is the connection handle that every statement and explicit descriptor in this file is
    // allocated on.
    Handles h;
    SQLHSTMT stmt = nullptr;

    void SetUp() override
    {
        // The Unicode library connects as Unicode applications do, through
        // its wide entry points (its results describe text with the wide types).
        const std::string dsn = std::string("e2e_desc_") + GetParam().tag;
        // The DSN's suffix selects the library. The wide connect is used only for the library
        // whose tag is "w".
        ASSERT_EQ(Wide() ? h.ConnectW(dsn) : h.Connect(dsn), SQL_SUCCESS) << h.State();
        // NewStmt cannot use ASSERT_* because it returns a value. A failed allocation therefore
        // comes back as nullptr, and it is caught here.
        stmt = NewStmt();
        ASSERT_NE(stmt, nullptr);
    }
    // Allocates one more statement on the same connection. On failure it records a test failure
    // and returns nullptr. Callers other than SetUp use the result without checking it.
    SQLHSTMT NewStmt()
    {
        SQLHSTMT s = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &s), SQL_SUCCESS) << h.State();
        return s;
    }
    // Reads the descriptor handle that the statement attribute attr currently holds: its implicit
    // ARD, IRD or IPD, or an explicit one set on it. A failed read returns nullptr.
    SQLHDESC StmtDesc(SQLHSTMT s, SQLINTEGER attr)
    {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(s, attr, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        return d;
    }
    // SQLExecDirect takes a non-const SQLCHAR pointer, so the literal's const is cast away.
    // SQL_NTS lets the text's length come from its terminator.
    SQLRETURN Exec(SQLHSTMT s, const char *sql)
    {
        return SQLExecDirect(s, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql)), SQL_NTS);
    }
    // The tests compare its result with five-character SQLSTATEs such as "HY010", so Diag yields
    // the handle's state after the failed call.
    std::string StmtState(SQLHSTMT s) { return Diag(SQL_HANDLE_STMT, s); }
    // The Unicode library reports character columns as wide ones.
    bool Wide() const { return std::string(GetParam().tag) == "w"; }
    std::string DescState(SQLHDESC d) { return Diag(SQL_HANDLE_DESC, d); }
};

// Reads a character field of record rec into a zeroed 256-byte buffer. A call that writes nothing
// therefore returns "". The returned length is not checked. The field identifier is streamed into
// the failure message to tell the calls apart.
std::string Text(SQLHDESC d, SQLSMALLINT rec, SQLSMALLINT field)
{
    char buf[256] = {};
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLGetDescField(d, rec, field, buf, sizeof buf, &len), SQL_SUCCESS) << field;
    return buf;
}


// Checks the header an explicit descriptor starts with: allocated by the user, COUNT 0 and
// ARRAY_SIZE 1. Setting record 2 alone raises COUNT to 2.
TEST_P(Desc, ExplicitDescriptorFieldsAndRecords)
{
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &user), SQL_SUCCESS) << h.State();
    EXPECT_EQ(FieldSmall(user, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_USER);
    EXPECT_EQ(FieldSmall(user, 0, SQL_DESC_COUNT), 0);
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetDescField(user, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);

    SQLINTEGER v = 0;
    SQLLEN len = 0, ind = 0;
    // SQL_DATETIME with subcode SQL_CODE_TIMESTAMP is the verbose form. The concise type read back
    // from it is SQL_C_TYPE_TIMESTAMP.
    ASSERT_EQ(SQLSetDescRec(user, 2, SQL_DATETIME, SQL_CODE_TIMESTAMP, 16, 3, 0, &v, &len, &ind), SQL_SUCCESS)
        << DescState(user);
    EXPECT_EQ(FieldSmall(user, 0, SQL_DESC_COUNT), 2);
    EXPECT_EQ(FieldSmall(user, 2, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_TIMESTAMP);
    SQLCHAR name[8] = "keep";
    // nameLen and nullable start at -7 and name starts as "keep" so the test can see which outputs
    // the call writes. The name and its length are overwritten with an empty name and 0. nullable
    // keeps its -7.
    SQLSMALLINT nameLen = -7, type = 0, sub = 0, precision = 0, scale = -1, nullable = -7;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetDescRec(user, 2, name, sizeof name, &nameLen, &type, &sub, &length, &precision, &scale,
                            &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DATETIME);
    EXPECT_EQ(sub, SQL_CODE_TIMESTAMP);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(precision, 3);
    EXPECT_EQ(scale, 0);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "") << "application records have no name";
    EXPECT_EQ(nameLen, 0);
    EXPECT_EQ(nullable, -7);
    // Record 3 lies past COUNT 2, so the call returns SQL_NO_DATA and not an error.
    EXPECT_EQ(SQLGetDescRec(user, 3, name, sizeof name, &nameLen, &type, &sub, &length, &precision, &scale,
                            &nullable),
              SQL_NO_DATA);

    // A refused type leaves the record as it was.
    EXPECT_EQ(FieldSet(user, 2, SQL_DESC_TYPE, SQL_TIMESTAMP), SQL_ERROR);
    EXPECT_EQ(DescState(user), "HY092");
    EXPECT_EQ(FieldSmall(user, 2, SQL_DESC_CONCISE_TYPE), SQL_C_TYPE_TIMESTAMP);
    // Read-only fields, record 0 of a descriptor no statement uses.
    EXPECT_EQ(FieldSet(user, 1, SQL_DESC_LABEL, 1), SQL_ERROR);
    EXPECT_EQ(DescState(user), "HY091");
    // Record 0 is the bookmark record. Here it is refused with 07009 because no statement uses
    // this descriptor as its ARD. Compare the shared ARD later in this file, whose record 0
    // accepts a field.
    EXPECT_EQ(FieldSet(user, 0, SQL_DESC_CONCISE_TYPE, SQL_C_BINARY), SQL_ERROR);
    EXPECT_EQ(DescState(user), "07009");
    // NULL pointers and COUNT 0 are values.
    ASSERT_EQ(FieldSetPtr(user, 2, SQL_DESC_INDICATOR_PTR, nullptr), SQL_SUCCESS);
    // p starts at &v so the check below proves that the read wrote a null pointer, rather than the
    // variable merely having started as null.
    SQLPOINTER p = &v;
    ASSERT_EQ(SQLGetDescField(user, 2, SQL_DESC_INDICATOR_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(p, nullptr);
    // Setting COUNT to 0 is accepted and leaves no records.
    ASSERT_EQ(FieldSet(user, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
    EXPECT_EQ(FieldSmall(user, 0, SQL_DESC_COUNT), 0);
    // An explicit descriptor can be freed. An implicit one cannot, as the next test shows.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
}

TEST_P(Desc, ImplicitDescriptorsOfAStatement)
{
    SQLHDESC ard = StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC ird = StmtDesc(stmt, SQL_ATTR_IMP_ROW_DESC);
    SQLHDESC ipd = StmtDesc(stmt, SQL_ATTR_IMP_PARAM_DESC);
    ASSERT_NE(ard, nullptr);
    EXPECT_EQ(FieldSmall(ard, 0, SQL_DESC_ALLOC_TYPE), SQL_DESC_ALLOC_AUTO);
    // An implicit descriptor belongs to its statement, so freeing it fails with HY017. The handle
    // stays valid, which is why its diagnostics can still be read.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_ERROR);
    EXPECT_EQ(DescState(ard), "HY017");

    // The ARD's header is the statement's row array.
    ASSERT_EQ(FieldSet(ard, 0, SQL_DESC_ARRAY_SIZE, 7), SQL_SUCCESS) << DescState(ard);
    SQLULEN rows = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 7u);

    // The IRD describes nothing before a statement runs (the Driver Manager
    // answers that itself) and takes no record field.
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLGetDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_ERROR);
    const std::string early = DescState(ird);
    // Either state is accepted for an IRD read before any execution.
    EXPECT_TRUE(early == "HY007" || early == "HY010") << early;
    // The application cannot write IRD records. A type field and a data pointer are both refused
    // with HY016.
    EXPECT_EQ(FieldSet(ird, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY016");
    SQLINTEGER buf = 0;
    EXPECT_EQ(FieldSetPtr(ird, 1, SQL_DESC_DATA_PTR, &buf), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY016");

    // IPD records from 1, with a direction and a name.
    SQLSMALLINT t = 0;
    // The IPD has no record 0, so reading it fails with 07009.
    EXPECT_EQ(SQLGetDescField(ipd, 0, SQL_DESC_TYPE, &t, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(DescState(ipd), "07009");
    ASSERT_EQ(FieldSet(ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), SQL_SUCCESS);
    ASSERT_EQ(FieldSet(ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER), SQL_SUCCESS);
    EXPECT_EQ(FieldSmall(ipd, 1, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_OUTPUT);
    ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, (SQLPOINTER) "total", SQL_NTS), SQL_SUCCESS)
        << DescState(ipd);
    EXPECT_EQ(Text(ipd, 1, SQL_DESC_NAME), "total");
    // Giving the record a name also changes SQL_DESC_UNNAMED to SQL_NAMED.
    EXPECT_EQ(FieldSmall(ipd, 1, SQL_DESC_UNNAMED), SQL_NAMED);
}

TEST_P(Desc, CopyBetweenDescriptors)
{
    SQLHDESC a = nullptr, b = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &a), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &b), SQL_SUCCESS);
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    // In record 1 of a, the octet-length pointer and the indicator pointer are both &ind. b starts
    // with three records, so the copy must shrink it.
    ASSERT_EQ(SQLSetDescRec(a, 1, SQL_C_SLONG, 0, sizeof v, 0, 0, &v, &ind, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescRec(b, 3, SQL_C_CHAR, 0, 10, 0, 0, &v, nullptr, nullptr), SQL_SUCCESS);
    // SQLCopyDesc replaces the whole target. b ends with a's COUNT of 1, not its own 3. The
    // pointer fields are copied as the same addresses, which the checks below compare with &v and
    // &ind.
    ASSERT_EQ(SQLCopyDesc(a, b), SQL_SUCCESS) << DescState(b);
    EXPECT_EQ(FieldSmall(b, 0, SQL_DESC_COUNT), 1);
    EXPECT_EQ(FieldSmall(b, 1, SQL_DESC_CONCISE_TYPE), SQL_C_SLONG);
    SQLPOINTER p = nullptr;
    ASSERT_EQ(SQLGetDescField(b, 1, SQL_DESC_DATA_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(p, &v);
    ASSERT_EQ(SQLGetDescField(b, 1, SQL_DESC_INDICATOR_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(p, &ind);

    // COUNT 0 is copied as 0.
    SQLHDESC empty = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &empty), SQL_SUCCESS);
    // A freshly allocated descriptor has COUNT 0, so copying it empties b.
    ASSERT_EQ(SQLCopyDesc(empty, b), SQL_SUCCESS);
    EXPECT_EQ(FieldSmall(b, 0, SQL_DESC_COUNT), 0);

    // Not onto an IRD; not from the IRD of a statement that never ran.
    SQLHDESC ird = StmtDesc(stmt, SQL_ATTR_IMP_ROW_DESC);
    // An IRD cannot be a copy target: HY016, reported on the target.
    EXPECT_EQ(SQLCopyDesc(a, ird), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY016");
    // Copying from an IRD before the statement has executed fails with HY010. The diagnostic is
    // posted on the target a, not on the IRD.
    EXPECT_EQ(SQLCopyDesc(ird, a), SQL_ERROR);
    EXPECT_EQ(DescState(a), "HY010");
}

TEST_P(Desc, ExplicitArdSharedByTwoStatementsAndFreed)
{
    // implicit is saved before the switch so that, after the free, the test can check the
    // statement went back to this exact handle.
    SQLHSTMT other = NewStmt();
    SQLHDESC implicit = StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &user), SQL_SUCCESS);
    // The same explicit descriptor becomes the ARD of both statements. Reading the attribute back
    // returns the user's handle, not the implicit one.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS) << StmtState(stmt);
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS) << StmtState(other);
    EXPECT_EQ(StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC), user);

    // A header field of the shared descriptor reaches both statements.
    ASSERT_EQ(FieldSet(user, 0, SQL_DESC_ARRAY_SIZE, 5), SQL_SUCCESS) << DescState(user);
    for (SQLHSTMT s : {stmt, other}) {
        SQLULEN rows = 0;
        ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(rows, 5u);
    }
    // While it is an ARD its record 0 (the bookmark) takes fields.
    EXPECT_EQ(FieldSet(user, 0, SQL_DESC_CONCISE_TYPE, SQL_C_VARBOOKMARK), SQL_SUCCESS) << DescState(user);

    // Freeing it gives both statements their own ARD back, which they follow.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    EXPECT_EQ(StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC), implicit);
    SQLULEN rows = 0;
    ASSERT_EQ(SQLGetStmtAttr(other, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 1u);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_P(Desc, RecordNamesCountInTheLibrarysUnits)
{
    // Each library measures the returned name length in its own units. The ANSI branch returns
    // early, so the wide calls below run only for the Unicode library.
    SQLHDESC ipd = StmtDesc(stmt, SQL_ATTR_IMP_PARAM_DESC);
    if (!Wide()) {
        // The ANSI library counts bytes: a short buffer cuts the name, the
        // whole length comes back.
        ASSERT_EQ(SQLSetDescField(ipd, 1, SQL_DESC_NAME, (SQLCHAR *)"resume", SQL_NTS), SQL_SUCCESS)
            << DescState(ipd);
        // The 4-byte buffer holds "res" and its terminator. Truncation gives
        // SQL_SUCCESS_WITH_INFO, while len reports the full 6 bytes of "resume".
        SQLCHAR out[4] = {};
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLGetDescRec(ipd, 1, out, sizeof out, &len, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
                  SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(len, 6);
        EXPECT_STREQ(reinterpret_cast<char *>(out), "res");
        EXPECT_EQ(Text(ipd, 1, SQL_DESC_NAME), "resume");
        return;
    }
    // The name "résumé" written as 6 UTF-16 units (U+00E9 twice) plus a terminator.
    const SQLWCHAR name[] = {u'r', u'\u00e9', u's', u'u', u'm', u'\u00e9', 0};
    ASSERT_EQ(SQLSetDescFieldW(ipd, 1, SQL_DESC_NAME, const_cast<SQLWCHAR *>(name), SQL_NTS), SQL_SUCCESS)
        << DescState(ipd);
    SQLWCHAR out[4] = {};
    SQLSMALLINT len = 0;
    // SQLGetDescRecW's buffer length 4 counts characters. The buffer keeps "rés" and its
    // terminator, and len reports the full 6 characters.
    EXPECT_EQ(SQLGetDescRecW(ipd, 1, out, 4, &len, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(out)), u"r\u00e9s");
    SQLWCHAR field[16] = {};
    SQLINTEGER bytes = 0;
    // SQLGetDescFieldW's buffer length, sizeof field = 32, counts bytes. The returned 12 is 6
    // characters times 2 bytes.
    ASSERT_EQ(SQLGetDescFieldW(ipd, 1, SQL_DESC_NAME, field, sizeof field, &bytes), SQL_SUCCESS);
    EXPECT_EQ(bytes, 12) << "SQLGetDescFieldW counts bytes";
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(field)), u"r\u00e9sum\u00e9");
}

TEST_P(Desc, BindingThroughDescriptorFieldsFetchesIntoThem)
{
    // Binds two columns with SQLSetDescField alone, without SQLBindCol. The name buffer of 21
    // bytes holds varchar(20) plus its terminator. nameInd starts at -5 so the test can see it
    // overwritten with 0.
    SQLHDESC ard = StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLINTEGER id = 0;
    char name[21] = {};
    SQLLEN idInd = 0, nameInd = -5, nameLen = 0;
    ASSERT_EQ(FieldSet(ard, 1, SQL_DESC_TYPE, SQL_C_SLONG), SQL_SUCCESS) << DescState(ard);
    ASSERT_EQ(FieldSet(ard, 1, SQL_DESC_OCTET_LENGTH, sizeof id), SQL_SUCCESS);
    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_INDICATOR_PTR, &idInd), SQL_SUCCESS);
    // For each record, DATA_PTR is set after its type and length. In ODBC, setting
    // SQL_DESC_DATA_PTR triggers the record's consistency check, so its other fields must already
    // be in place.
    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_DATA_PTR, &id), SQL_SUCCESS);
    ASSERT_EQ(FieldSet(ard, 2, SQL_DESC_TYPE, SQL_C_CHAR), SQL_SUCCESS);
    ASSERT_EQ(FieldSet(ard, 2, SQL_DESC_OCTET_LENGTH, sizeof name), SQL_SUCCESS);
    ASSERT_EQ(FieldSetPtr(ard, 2, SQL_DESC_INDICATOR_PTR, &nameInd), SQL_SUCCESS);
    // Column 2 has separate indicator and octet-length pointers. The fetch puts the string's
    // length, 3 for "one", into nameLen and 0 into nameInd.
    ASSERT_EQ(FieldSetPtr(ard, 2, SQL_DESC_OCTET_LENGTH_PTR, &nameLen), SQL_SUCCESS);
    ASSERT_EQ(FieldSetPtr(ard, 2, SQL_DESC_DATA_PTR, name), SQL_SUCCESS);

    SQLPOINTER back = nullptr;
    ASSERT_EQ(SQLGetDescField(ard, 1, SQL_DESC_DATA_PTR, &back, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(back, &id);

    // ORDER BY i4 fixes the row order to 1, 2, 3, which the fetches below rely on.
    ASSERT_EQ(Exec(stmt, "select i4, vc from krs_desc.t order by i4"), SQL_SUCCESS) << StmtState(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << StmtState(stmt);
    EXPECT_EQ(id, 1);
    EXPECT_STREQ(name, "one");
    EXPECT_EQ(nameLen, 3) << "the length goes to the octet-length pointer";
    EXPECT_EQ(nameInd, 0);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
    EXPECT_STREQ(name, "two");

    // NULL data unbinds the column: the next row leaves the buffer alone.
    // A NULL indicator pointer is no longer written either.
    ASSERT_EQ(FieldSetPtr(ard, 2, SQL_DESC_DATA_PTR, nullptr), SQL_SUCCESS);
    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_INDICATOR_PTR, nullptr), SQL_SUCCESS);
    // The -77 sentinels show that the third fetch writes neither the removed indicator of column 1
    // nor the octet length of the unbound column 2. name still holds "two" from the second row.
    idInd = -77;
    nameLen = -77;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(idInd, -77);
    EXPECT_STREQ(name, "two");
    EXPECT_EQ(nameLen, -77);
    // All three rows have been fetched, so the next fetch returns SQL_NO_DATA.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_P(Desc, RowArraySizeWithARowsFetchedPointer)
{
    // Through the statement attributes, or through the ARD's and IRD's fields.
    for (const bool viaDescriptors : {false, true}) {
        SCOPED_TRACE(viaDescriptors ? "descriptor fields" : "statement attributes");
        SQLHSTMT s = NewStmt();
        SQLHDESC ard = StmtDesc(s, SQL_ATTR_APP_ROW_DESC);
        SQLHDESC ird = StmtDesc(s, SQL_ATTR_IMP_ROW_DESC);
        // The arrays have room for 4 rows, but the rowset size is 2. With three rows, the first
        // fetch fills ids[0] and ids[1] (values 1 and 2). The second fetch fills only ids[0]
        // (value 3) and marks status[1] SQL_ROW_NOROW.
        SQLINTEGER ids[4] = {};
        SQLLEN inds[4] = {};
        SQLULEN fetched = 0;
        SQLUSMALLINT status[4] = {};
        if (viaDescriptors) {
            ASSERT_EQ(FieldSet(ard, 0, SQL_DESC_ARRAY_SIZE, 2), SQL_SUCCESS) << DescState(ard);
            ASSERT_EQ(FieldSetPtr(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &fetched), SQL_SUCCESS) << DescState(ird);
            ASSERT_EQ(FieldSetPtr(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, status), SQL_SUCCESS) << DescState(ird);
            SQLULEN rows = 0;
            ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, &rows, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(rows, 2u);
            SQLPOINTER p = nullptr;
            ASSERT_EQ(SQLGetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &p, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(p, &fetched);
        } else {
            // An integer-valued attribute is passed in the pointer argument itself, hence the cast
            // of 2.
            ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
            SQLULEN size = 0;
            ASSERT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(size, 2u);
        }
        // Column-wise binding: each row's value lies sizeof ids[0] bytes after the previous one,
        // and each indicator goes to the next inds entry.
        ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, ids, sizeof ids[0], inds), SQL_SUCCESS);
        ASSERT_EQ(Exec(s, "select i4 from krs_desc.t order by i4"), SQL_SUCCESS) << StmtState(s);
        // Executing the statement leaves the IRD's rows-processed pointer as it was set before.
        SQLPOINTER p = nullptr;
        ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &p, SQL_IS_POINTER, nullptr), SQL_SUCCESS)
            << DescState(ird);
        EXPECT_EQ(p, &fetched);
        ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << StmtState(s);
        EXPECT_EQ(fetched, 2u);
        EXPECT_EQ(ids[0], 1);
        EXPECT_EQ(ids[1], 2);
        EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
        // The short second rowset is checked with Ok rather than against SQL_SUCCESS alone.
        ASSERT_TRUE(Ok(SQLFetch(s)));
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ(ids[0], 3);
        EXPECT_EQ(status[1], SQL_ROW_NOROW);
        // Each pass uses its own statement, so the rowset settings of the first pass cannot leak
        // into the second.
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    }
}

TEST_P(Desc, OneExplicitArdSharedByTwoStatements)
{
    SQLHSTMT other = NewStmt();
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &user), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS) << StmtState(stmt);
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    EXPECT_EQ(StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC), user);

    // Both statements bind column 1 into the same v through the shared ARD record.
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLSetDescRec(user, 1, SQL_C_SLONG, 0, sizeof v, 0, 0, &v, &ind, &ind), SQL_SUCCESS)
        << DescState(user);
    ASSERT_EQ(Exec(stmt, "select i4 from krs_desc.t where i4 = 2"), SQL_SUCCESS) << StmtState(stmt);
    // Both statements hold open results before either one fetches. Each fetch writes its own row
    // into v: first 2, then 3 * 100 = 300.
    ASSERT_EQ(Exec(other, "select i4 * 100 from krs_desc.t where i4 = 3"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << StmtState(stmt);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << StmtState(other);
    EXPECT_EQ(v, 300);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_P(Desc, RowAttributesSetOnOneStatementReachAnotherSharingItsArd)
{
    SQLHSTMT other = NewStmt();
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &user), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS) << StmtState(stmt);
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS) << StmtState(other);
    // Row-wise binding: SQL_ATTR_ROW_BIND_TYPE is sizeof(Row), so row n's value and indicator lie
    // n * sizeof(Row) bytes after rows[0].id and rows[0].ind.
    struct Row {
        SQLINTEGER id;
        SQLLEN ind;
    } rows[3] = {};
    // One pointer serves as both the length and the indicator of each row. For a non-null 4-byte
    // integer it receives sizeof(SQLINTEGER), as the check of rows[1].ind expects.
    ASSERT_EQ(SQLSetDescRec(user, 1, SQL_C_SLONG, 0, sizeof rows[0].id, 0, 0, &rows[0].id, &rows[0].ind,
                            &rows[0].ind),
              SQL_SUCCESS)
        << DescState(user);

    // Row-wise rowsets of three, set through the first statement only.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS)
        << StmtState(stmt);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS)
        << StmtState(stmt);
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(other, SQL_ATTR_ROW_ARRAY_SIZE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(SQLGetStmtAttr(other, SQL_ATTR_ROW_BIND_TYPE, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, sizeof(Row));

    SQLULEN fetched = 0;
    // ROWS_FETCHED_PTR belongs to the IRD, which is not shared, so it is set on other itself.
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    // Multiplying by 10 makes other's rows 10, 20 and 30, distinct from any values stmt could
    // produce.
    ASSERT_EQ(Exec(other, "select i4 * 10 from krs_desc.t order by i4"), SQL_SUCCESS) << StmtState(other);
    ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << StmtState(other);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(rows[0].id, 10);
    EXPECT_EQ(rows[1].id, 20);
    EXPECT_EQ(rows[2].id, 30);
    EXPECT_EQ(rows[1].ind, static_cast<SQLLEN>(sizeof(SQLINTEGER)));
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

TEST_P(Desc, FreeingAnExplicitArdInUseRevertsToTheImplicitOne)
{
    SQLHDESC implicit = StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC);
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &user), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    // old starts at -1. The first fetch writes row 1's value, 1, into it through the explicit ARD.
    SQLINTEGER old = -1;
    SQLLEN oldInd = 0;
    ASSERT_EQ(SQLSetDescRec(user, 1, SQL_C_SLONG, 0, sizeof old, 0, 0, &old, &oldInd, &oldInd), SQL_SUCCESS);
    ASSERT_EQ(Exec(stmt, "select i4 from krs_desc.t order by i4"), SQL_SUCCESS) << StmtState(stmt);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(old, 1);

    // The descriptor is freed while the statement still has an open result.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    EXPECT_EQ(StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC), implicit);
    // The implicit ARD has no columns bound, so after resetting old to -1 the second fetch leaves
    // it untouched. Row 2's value is still readable through SQLGetData.
    old = -1;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(old, -1) << "the freed descriptor's buffer is no longer written";
    SQLINTEGER got = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &got, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, 2);
}

TEST_P(Desc, CopyFromAnIrd)
{
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h.dbc, &user), SQL_SUCCESS);
    SQLHDESC ird = StmtDesc(stmt, SQL_ATTR_IMP_ROW_DESC);
    // Before execution the IRD has nothing to copy. The copy fails with HY010, posted on the
    // target.
    EXPECT_EQ(SQLCopyDesc(ird, user), SQL_ERROR);
    EXPECT_EQ(DescState(user), "HY010");

    ASSERT_EQ(Exec(stmt, "select i4, num, vc from krs_desc.t order by i4"), SQL_SUCCESS) << StmtState(stmt);
    // After execution the copy takes the IRD's three records. numeric(10,2) gives an octet length
    // of 12, that is, precision 10 plus 2. vc gives 20 octets, or 40 where its type is wide (two
    // bytes per character).
    ASSERT_EQ(SQLCopyDesc(ird, user), SQL_SUCCESS) << DescState(user);
    EXPECT_EQ(FieldSmall(user, 0, SQL_DESC_COUNT), 3);
    EXPECT_EQ(FieldSmall(user, 1, SQL_DESC_CONCISE_TYPE), SQL_INTEGER);
    EXPECT_EQ(FieldSmall(user, 2, SQL_DESC_TYPE), SQL_NUMERIC);
    EXPECT_EQ(FieldSmall(user, 2, SQL_DESC_PRECISION), 10);
    EXPECT_EQ(FieldSmall(user, 2, SQL_DESC_SCALE), 2);
    EXPECT_EQ(FieldLen(user, 2, SQL_DESC_OCTET_LENGTH), 12);
    EXPECT_EQ(FieldSmall(user, 3, SQL_DESC_CONCISE_TYPE), Wide() ? SQL_WVARCHAR : SQL_VARCHAR);
    EXPECT_EQ(FieldLen(user, 3, SQL_DESC_OCTET_LENGTH), Wide() ? 40 : 20);

    SQLHDESC ard = StmtDesc(stmt, SQL_ATTR_APP_ROW_DESC);
    // The copy is refused with HY016 because an IRD is never a copy target.
    EXPECT_EQ(SQLCopyDesc(ard, ird), SQL_ERROR);
    EXPECT_EQ(DescState(ird), "HY016");
}

TEST_P(Desc, OutputParameterThroughTheIpd)
{
    // Bound as input; the IPD makes the return value an output.
    SQLINTEGER in = 21, out = 0;
    SQLLEN inInd = 0, outInd = 0;
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)"{? = call krs_desc.twice(?)}", SQL_NTS), SQL_SUCCESS)
        << StmtState(stmt);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out, 0, &outInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, &inInd),
              SQL_SUCCESS);
    SQLHDESC ipd = StmtDesc(stmt, SQL_ATTR_IMP_PARAM_DESC);
    // This is set after SQLBindParameter because binding writes SQL_DESC_PARAMETER_TYPE into the
    // IPD itself and would overwrite an earlier value.
    ASSERT_EQ(FieldSet(ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), SQL_SUCCESS) << DescState(ipd);
    EXPECT_EQ(FieldSmall(ipd, 1, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_OUTPUT);
    ASSERT_TRUE(Ok(SQLExecute(stmt))) << StmtState(stmt);
    // Output parameters are written once all results are processed, so every result is drained
    // before out is checked.
    while (SQLMoreResults(stmt) == SQL_SUCCESS) {
    }
    EXPECT_EQ(out, 42);
}

TEST_P(Desc, IrdDescribesTheColumnsOfATable)
{
    ASSERT_EQ(Exec(stmt, "select i4, i8, num, vc, tx, ts, by from krs_desc.t"), SQL_SUCCESS) << StmtState(stmt);
    SQLHDESC ird = StmtDesc(stmt, SQL_ATTR_IMP_ROW_DESC);
    ASSERT_EQ(FieldSmall(ird, 0, SQL_DESC_COUNT), 7);
    // Expected values for five columns. index maps them to records 1, 2, 3, 4 and 6. tx (record 5)
    // and by (record 7) are checked apart because several types are accepted for them. For
    // example, ts: timestamp(3) gives precision 3, octet length 16 and length 23.
    struct Col {
        const char *name;
        SQLSMALLINT concise, type, nullable;
        SQLINTEGER octets;
        SQLSMALLINT precision, scale;
        SQLINTEGER length;
    } cols[] = {
        {"i4", SQL_INTEGER, SQL_INTEGER, SQL_NO_NULLS, 4, 10, 0, 10},
        {"i8", SQL_BIGINT, SQL_BIGINT, SQL_NULLABLE, 20, 19, 0, 19},
        {"num", SQL_NUMERIC, SQL_NUMERIC, SQL_NULLABLE, 12, 10, 2, 10},
        {"vc", SQL_VARCHAR, SQL_VARCHAR, SQL_NO_NULLS, 20, 0, 0, 20},  // wide in the Unicode library
        {"ts", SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_NULLABLE, 16, 3, 0, 23},
    };
    const int index[] = {1, 2, 3, 4, 6};
    for (int i = 0; i < 5; ++i) {
        const Col &c = cols[i];
        SCOPED_TRACE(c.name);
        const SQLSMALLINT n = static_cast<SQLSMALLINT>(index[i]);
        // Only the varchar record changes in the Unicode library. Its types become SQL_WVARCHAR
        // and its octet length doubles from 20 to 40.
        const bool wide = Wide() && c.concise == SQL_VARCHAR;
        EXPECT_EQ(Text(ird, n, SQL_DESC_NAME), c.name);
        EXPECT_EQ(FieldSmall(ird, n, SQL_DESC_CONCISE_TYPE), wide ? SQL_WVARCHAR : c.concise);
        EXPECT_EQ(FieldSmall(ird, n, SQL_DESC_TYPE), wide ? SQL_WVARCHAR : c.type);
        EXPECT_EQ(FieldSmall(ird, n, SQL_DESC_NULLABLE), c.nullable);
        EXPECT_EQ(FieldLen(ird, n, SQL_DESC_OCTET_LENGTH), wide ? 2 * c.octets : c.octets);
        EXPECT_EQ(FieldSmall(ird, n, SQL_DESC_PRECISION), c.precision);
        EXPECT_EQ(FieldSmall(ird, n, SQL_DESC_SCALE), c.scale);
        EXPECT_EQ(FieldLen(ird, n, SQL_DESC_LENGTH), c.length);
    }
    EXPECT_EQ(FieldSmall(ird, 6, SQL_DESC_DATETIME_INTERVAL_CODE), SQL_CODE_TIMESTAMP);
    EXPECT_EQ(Text(ird, 1, SQL_DESC_TYPE_NAME), "int4");
    EXPECT_EQ(Text(ird, 3, SQL_DESC_TYPE_NAME), "numeric");
    EXPECT_EQ(FieldSmall(ird, 4, SQL_DESC_UNNAMED), SQL_NAMED);
    EXPECT_EQ(FieldInt(ird, 4, SQL_DESC_CASE_SENSITIVE), SQL_TRUE);
    EXPECT_EQ(FieldInt(ird, 1, SQL_DESC_NUM_PREC_RADIX), 10);
    // Display size, sign, fixed precision and radix of each typed column.
    struct Shown {
        SQLSMALLINT rec;
        SQLLEN display;
        SQLSMALLINT unsignedFlag, fixed;
        SQLINTEGER radix;
    } shown[] = {
        {1, 11, SQL_FALSE, SQL_FALSE, 10},
        {2, 21, SQL_FALSE, SQL_FALSE, 10},  // shown like a decimal: precision + 2
        {3, 12, SQL_FALSE, SQL_TRUE, 10},   // numeric(10,2): fixed precision, scale 2
        {4, 20, SQL_TRUE, SQL_FALSE, 0},
        {6, 23, SQL_TRUE, SQL_FALSE, 0},
    };
    for (const Shown &c : shown) {
        SCOPED_TRACE(c.rec);
        EXPECT_EQ(FieldLen(ird, c.rec, SQL_DESC_DISPLAY_SIZE), c.display);
        EXPECT_EQ(FieldSmall(ird, c.rec, SQL_DESC_UNSIGNED), c.unsignedFlag);
        EXPECT_EQ(FieldSmall(ird, c.rec, SQL_DESC_FIXED_PREC_SCALE), c.fixed);
        EXPECT_EQ(FieldInt(ird, c.rec, SQL_DESC_NUM_PREC_RADIX), c.radix);
    }
    // Text and bytea are long types.
    const SQLSMALLINT tx = FieldSmall(ird, 5, SQL_DESC_CONCISE_TYPE);
    EXPECT_TRUE(tx == SQL_LONGVARCHAR || tx == SQL_VARCHAR || tx == SQL_WLONGVARCHAR || tx == SQL_WVARCHAR) << tx;
    const SQLSMALLINT by = FieldSmall(ird, 7, SQL_DESC_CONCISE_TYPE);
    EXPECT_TRUE(by == SQL_LONGVARBINARY || by == SQL_VARBINARY || by == SQL_BINARY) << by;

    SQLSMALLINT v = 0;
    // Record 8 lies past COUNT 7, so the read returns SQL_NO_DATA.
    EXPECT_EQ(SQLGetDescField(ird, 8, SQL_DESC_TYPE, &v, SQL_IS_SMALLINT, nullptr), SQL_NO_DATA);

    SQLCHAR name[32] = {};
    SQLSMALLINT nameLen = 0, type = 0, sub = 0, precision = 0, scale = 0, nullable = 0;
    SQLLEN length = 0;
    // SQLGetDescRec's length output is the record's octet length. It therefore gives 12 for num,
    // not its SQL_DESC_LENGTH of 10.
    ASSERT_EQ(SQLGetDescRec(ird, 3, name, sizeof name, &nameLen, &type, &sub, &length, &precision, &scale,
                            &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "num");
    EXPECT_EQ(type, SQL_NUMERIC);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    EXPECT_EQ(SQLGetDescRec(ird, 8, name, sizeof name, &nameLen, &type, &sub, &length, &precision, &scale,
                            &nullable),
              SQL_NO_DATA);
}

// Sizes of unbounded text and bytea that a library counts twice (octets of
// UTF-16 text, hexadecimal digits of bytes) stay at the largest positive
// value instead of wrapping to a negative or a 32-bit overflow.
TEST_P(Desc, DoubledSizesStayAtTheLargestValue)
{
    ASSERT_EQ(Exec(stmt, "select tx, by, vc from krs_desc.t"), SQL_SUCCESS) << StmtState(stmt);
    SQLHDESC ird = StmtDesc(stmt, SQL_ATTR_IMP_ROW_DESC);
    // 2147483647 is the largest signed 32-bit value.
    const SQLLEN kMax = 2147483647;
    // Columns 1 and 2 are tx and by, the unbounded types whose sizes are checked here.
    for (SQLUSMALLINT col = 1; col <= 2; ++col) {
        SCOPED_TRACE(col);
        // old selects SQLColAttributes with the ODBC 2 identifiers instead of SQLColAttribute. v
        // starts at -7 so a call that writes nothing fails the checks.
        struct Asked {
            SQLUSMALLINT field;
            bool old;  // SQLColAttributes
        } asked[] = {{SQL_DESC_OCTET_LENGTH, false}, {SQL_DESC_DISPLAY_SIZE, false}, {SQL_COLUMN_LENGTH, true},
                     {SQL_COLUMN_DISPLAY_SIZE, true}, {SQL_COLUMN_PRECISION, true}};
        for (const Asked &a : asked) {
            SCOPED_TRACE(a.field);
            SQLLEN v = -7;
            const SQLRETURN rc = a.old ? SQLColAttributes(stmt, col, a.field, nullptr, 0, nullptr, &v)
                                       : SQLColAttribute(stmt, col, a.field, nullptr, 0, nullptr, &v);
            ASSERT_EQ(rc, SQL_SUCCESS) << StmtState(stmt);
            EXPECT_GT(v, 0);
            EXPECT_LE(v, kMax);
        }
        EXPECT_GT(FieldLen(ird, static_cast<SQLSMALLINT>(col), SQL_DESC_OCTET_LENGTH), 0);
        EXPECT_GT(FieldLen(ird, static_cast<SQLSMALLINT>(col), SQL_DESC_DISPLAY_SIZE), 0);
        // They are long types, which have no SQL_DESC_LENGTH.
        SQLLEN length = -7;
        ASSERT_EQ(SQLColAttribute(stmt, col, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length), SQL_SUCCESS);
        EXPECT_EQ(length, 0);
    }
    // A bounded column keeps its own size, doubled where it is wide.
    SQLLEN octets = 0;
    ASSERT_EQ(SQLColAttribute(stmt, 3, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
    // vc keeps its declared 20, or 40 in the Unicode library.
    EXPECT_EQ(octets, Wide() ? 40 : 20);
}

// Literal prefixes and suffixes answer from the type information, whether
// or not anything read the type table before the question.
TEST_P(Desc, LiteralPrefixAndSuffixFromTheTypeInformation)
{
    // Round 0 asks before anything has read the type information. Round 1 asks after
    // SQLGetTypeInfo. Both rounds expect the same answers.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Exec(stmt, "select 'x'::varchar(3) as v, 1::int4 as n, now()::timestamp as ts"), SQL_SUCCESS)
            << StmtState(stmt);
        const struct {
            SQLUSMALLINT col;
            const char *prefix;
            const char *suffix;
        } want[] = {{1, "'", "'"}, {2, "", ""}, {3, "'", "'"}};
        for (const auto &w : want) {
            SCOPED_TRACE(w.col);
            char text[32] = {};
            SQLSMALLINT len = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, w.col, SQL_DESC_LITERAL_PREFIX, text, sizeof text, &len,
                                                      nullptr)))
                << StmtState(stmt);
            EXPECT_STREQ(text, w.prefix);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, w.col, SQL_DESC_LITERAL_SUFFIX, text, sizeof text, &len,
                                                      nullptr)))
                << StmtState(stmt);
            EXPECT_STREQ(text, w.suffix);
        }
        // The cursor is closed so that the same statement can run SQLGetTypeInfo and the next
        // round's query. The return code is not checked.
        SQLCloseCursor(stmt);
        // The second round runs after the type table was read for the catalog.
        if (round == 0) {
            ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS) << StmtState(stmt);
            SQLCloseCursor(stmt);
        }
    }
}

// A statement run again answers the attributes of its result as the first
// run did; prepared anew with a text whose result looks the same but for the
// attributes, it answers those of the new text.
TEST_P(Desc, AttributesOfAResultRunAgainAndOfATextPreparedAnew)
{
    PgPsql(g_pg, "create table krs_desc.ser(id serial, v int4 not null); insert into krs_desc.ser(v) values (7)");
    // The first and third texts are the same. The second differs only in the column it selects, a
    // serial column against an int4 one, so the attributes must switch and then switch back.
    struct Case {
        const char *sql;
        SQLLEN autoUnique;
        const char *typeName;
    } const cases[] = {{"select id as x from krs_desc.ser", SQL_TRUE, "serial"},
                       {"select v as x from krs_desc.ser", SQL_FALSE, "int4"},
                       {"select id as x from krs_desc.ser", SQL_TRUE, "serial"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case is prepared again on the same statement, replacing the previous text.
        ASSERT_EQ(SQLPrepare(stmt, Sql(c.sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt);
        // Runs enough for the server to keep the statement; every other run
        // moves past the last result first, as PowerDNS does.
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt);
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
            SQLLEN autoUnique = -1;
            ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique),
                      SQL_SUCCESS);
            EXPECT_EQ(autoUnique, c.autoUnique);
            char name[32] = {};
            SQLSMALLINT len = 0;
            ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE_NAME, name, sizeof name, &len, nullptr), SQL_SUCCESS);
            EXPECT_STREQ(name, c.typeName);
            // Odd runs end the result with SQLMoreResults and SQLFreeStmt(SQL_CLOSE). Even runs
            // use SQLCloseCursor. Both ways must leave the next SQLExecute able to run.
            if (run % 2) {
                ASSERT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
                ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
            } else {
                ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
            }
        }
    }
    PgPsql(g_pg, "drop table krs_desc.ser");
}

// Texts run one after another on one statement, each described by its own
// result: alike (the same column of the same table under the same name, by
// another text) or apart by the column's place in its table, its type's
// modifier or its name only.
TEST_P(Desc, EachNewTextIsDescribedByItsOwnResult)
{
    PgPsql(g_pg, "create table krs_desc.ser2(id serial, v int4 not null); insert into krs_desc.ser2(v) values (7)");
    // Neighbouring cases differ in one respect each. Cases 1 and 2 are the same column under
    // another text. Case 3 is another column. Cases 5 and 6 differ in the numeric modifier (scale
    // 2 against 4, seen in digits). Cases 6 and 7 differ in the name alone. Cases 7 and 8 differ
    // only in the literal.
    struct Case {
        const char *sql;
        const char *name;
        SQLLEN autoUnique;
        const char *typeName;
        SQLSMALLINT digits;
    } const cases[] = {
        {"select id as x from krs_desc.ser2", "x", SQL_TRUE, "serial", 0},
        {"select id as x from krs_desc.ser2 where v > 0", "x", SQL_TRUE, "serial", 0},
        {"select v as x from krs_desc.ser2", "x", SQL_FALSE, "int4", 0},
        {"select id as x from krs_desc.ser2", "x", SQL_TRUE, "serial", 0},
        {"select 1.5::numeric(10,2) as x", "x", SQL_FALSE, "numeric", 2},
        {"select 2.5::numeric(12,4) as x", "x", SQL_FALSE, "numeric", 4},
        {"select 3.5::numeric(12,4) as y", "y", SQL_FALSE, "numeric", 4},
        {"select 4.5::numeric(12,4) as y", "y", SQL_FALSE, "numeric", 4},
    };
    // The second round starts with case 1 straight after case 8, so every text also follows a
    // different one than it did in round 1.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.sql);
            ASSERT_EQ(Exec(stmt, c.sql), SQL_SUCCESS) << StmtState(stmt);
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << StmtState(stmt);
            char name[32] = {};
            // digits starts at -1, so a value of 0 proves it was written.
            SQLSMALLINT len = 0, type = 0, digits = -1, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(stmt, 1, reinterpret_cast<SQLCHAR *>(name), sizeof name, &len, &type, &size, &digits,
                                     &nullable),
                      SQL_SUCCESS) << StmtState(stmt);
            EXPECT_STREQ(name, c.name);
            EXPECT_EQ(digits, c.digits);
            SQLLEN autoUnique = -1;
            ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique),
                      SQL_SUCCESS);
            EXPECT_EQ(autoUnique, c.autoUnique);
            char typeName[32] = {};
            ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &len, nullptr),
                      SQL_SUCCESS);
            EXPECT_STREQ(typeName, c.typeName);
            ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
        }
    }
    PgPsql(g_pg, "drop table krs_desc.ser2");
}

// A result described as the run before it is asked its attributes only
// after some runs nobody asked them of: prepared and run again, and texts
// alike run one after another.
TEST_P(Desc, AttributesAskedOnlyAfterRunsThatKeptTheirDescription)
{
    PgPsql(g_pg, "create table krs_desc.ser3(id serial, v int4 not null); insert into krs_desc.ser3(v) values (7)");
    const char *const texts[] = {"select id as x from krs_desc.ser3", "select id as x from krs_desc.ser3 where v > 0",
                                 "select id as x from krs_desc.ser3 where v > 1"};
    // In the prepared pass the text is prepared once and executed seven times. In the direct pass,
    // run n executes texts[n % 3], so run 6 executes texts[0] again.
    for (const bool prepared : {true, false}) {
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        if (prepared) {
            ASSERT_EQ(SQLPrepare(stmt, Sql(texts[0]), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt);
        }
        for (int run = 0; run < 7; ++run) {
            SCOPED_TRACE(run);
            ASSERT_EQ(prepared ? SQLExecute(stmt) : Exec(stmt, texts[run % 3]), SQL_SUCCESS) << StmtState(stmt);
            // The first six runs are closed without asking anything. Only the seventh run's
            // attributes are checked.
            if (run < 6) {
                ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
                continue;
            }
            SQLLEN autoUnique = -1, caseSensitive = -1, updatable = -1;
            ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &autoUnique),
                      SQL_SUCCESS)
                << StmtState(stmt);
            EXPECT_EQ(autoUnique, SQL_TRUE);
            ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_CASE_SENSITIVE, nullptr, 0, nullptr, &caseSensitive),
                      SQL_SUCCESS);
            EXPECT_EQ(caseSensitive, SQL_FALSE);
            ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_UPDATABLE, nullptr, 0, nullptr, &updatable), SQL_SUCCESS);
            // Only checks that the field was written. Its value is not checked.
            EXPECT_NE(updatable, -1);
            char typeName[32] = {};
            SQLSMALLINT len = 0;
            ASSERT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &len, nullptr),
                      SQL_SUCCESS);
            EXPECT_STREQ(typeName, "serial");
            SQLINTEGER id = 0;
            SQLLEN ind = 0;
            // krs_desc.ser3 has one row, whose serial id is 1.
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
            ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
            EXPECT_EQ(id, 1);
            ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
        }
    }
    PgPsql(g_pg, "drop table krs_desc.ser3");
}

TEST_P(Desc, TypeNamesAreThoseOfTheColumnsOwnTypes)
{
    ASSERT_EQ(Exec(stmt, "select vc, ch, tx, i4, num, ts, by, id from krs_desc.types"), SQL_SUCCESS)
        << StmtState(stmt);
    // char(3) is reported under the server's type name bpchar. krs_desc.types has no rows, so the
    // result is only described, never fetched.
    const char *want[] = {"varchar", "bpchar", "text", "int4", "numeric", "timestamp", "bytea", "uuid"};
    SQLHDESC ird = StmtDesc(stmt, SQL_ATTR_IMP_ROW_DESC);
    for (SQLUSMALLINT i = 1; i <= 8; ++i) {
        SCOPED_TRACE(want[i - 1]);
        char name[64] = {};
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQLColAttribute(stmt, i, SQL_DESC_TYPE_NAME, name, sizeof name, &len, nullptr), SQL_SUCCESS)
            << StmtState(stmt);
        EXPECT_STREQ(name, want[i - 1]);
        // The returned length matches the name without its terminator.
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(std::strlen(want[i - 1])));
        EXPECT_EQ(Text(ird, static_cast<SQLSMALLINT>(i), SQL_DESC_TYPE_NAME), want[i - 1]);
        char old[64] = {};
        // The ODBC 2 call with SQL_COLUMN_TYPE_NAME must give the same name.
        ASSERT_EQ(SQLColAttributes(stmt, i, SQL_COLUMN_TYPE_NAME, old, sizeof old, &len, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(old, want[i - 1]);
    }

    // Where only an SQL type is known (parameters bound before the statement
    // is prepared), its usual PostgreSQL name.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLHSTMT fresh = NewStmt();
    char buf[4][8] = {};
    // Each parameter has an 8-byte text buffer with SQL_NTS as its length. Column size 5 is passed
    // for every type.
    SQLLEN ind[4] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    const SQLSMALLINT types[] = {SQL_VARCHAR, SQL_CHAR, SQL_INTEGER, SQL_NUMERIC};
    const char *usual[] = {"varchar", "bpchar", "int4", "numeric"};
    for (SQLUSMALLINT i = 0; i < 4; ++i)
        ASSERT_EQ(SQLBindParameter(fresh, i + 1, SQL_PARAM_INPUT, SQL_C_CHAR, types[i], 5, 0, buf[i],
                                   sizeof buf[i], &ind[i]),
                  SQL_SUCCESS)
            << StmtState(fresh);
    SQLHDESC ipd = StmtDesc(fresh, SQL_ATTR_IMP_PARAM_DESC);
    for (SQLSMALLINT i = 0; i < 4; ++i) {
        // The IPD keeps each bound SQL type, and the type name is derived from that type alone,
        // for example SQL_CHAR gives "bpchar".
        EXPECT_EQ(FieldSmall(ipd, i + 1, SQL_DESC_CONCISE_TYPE), types[i]);
        EXPECT_EQ(Text(ipd, i + 1, SQL_DESC_TYPE_NAME), usual[i]) << types[i];
    }
    SQLFreeHandle(SQL_HANDLE_STMT, fresh);
}

// Runs every test once per entry of kLibraries and names each instance after the library's tag.
INSTANTIATE_TEST_SUITE_P(Libraries, Desc, ::testing::ValuesIn(kLibraries),
                         [](const auto &info) { return std::string(info.param.tag); });

} // namespace
