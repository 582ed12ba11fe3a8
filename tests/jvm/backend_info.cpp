// The back end's answers to the handle layer at connect time (capability
// word, private items, autocommit and isolation, the conversion table), the
// scalar-function map and the options block each connection takes over, and
// the initial SQL file, against the PostgreSQL fixture.
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/catalog/j-info.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-setup.h"
#include "odbc/contract/drv_connect_params.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/drv_convtable.h"
#include "drv_jdbc/core/j-optable.h"
#include "odbc/contract/drv_ops.h"
#include "odbc/contract/errnum.h"
#include "tests/common/pg_env.h"
#include "tests/jvm/jvm_child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {
// Every test reaches the driver only through this operation table, so each call goes through the
// same entry points the handle layer uses.
const DrvOpTable &ops() { return *DRV_JdbcOpTable(); }

class BackendInfo : public ::testing::Test {
protected:
    // The steps run in order, and each assertion stops SetUp at the first failure, so TearDown
    // must cope with a fixture that is only partly built.
    void SetUp() override
    {
        JVM_CHILD_ONLY();
        ASSERT_TRUE(PgEnvLoad(pg));
        DriverLoadSetup();
        ASSERT_EQ(ops().EnvOpen(nullptr, &env), 0);
        // This flag is set only after EnvOpen returned 0, so TearDown closes an environment only
        // when one was opened.
        opened = true;
    }
    void TearDown() override
    {
        // conn stays 0 unless Connect wrote a handle, so tests that never connect, or whose
        // connect failed, skip Disconnect; the connection is closed before the environment it was
        // opened in.
        if (conn) {
            EXPECT_EQ(ops().Disconnect(conn), 0);
        }
        if (opened) {
            EXPECT_EQ(ops().EnvClose(env), 0);
        }
        // Tests fill these two strings with strdup and the fixture keeps ownership of them; free
        // on a null pointer does nothing, so tests that set neither string are covered too.
        free(options.initialSql);
        free(options.sqlDbmsName);
    }
    int Connect(const std::string &app)
    {
        // Each test passes its own application name, so the server sessions of different tests can
        // be told apart.
        std::string props = "serverName=127.0.0.1;portNumber=" + std::to_string(pg.port) +
                            ";databaseName=" + pg.db + ";applicationName=" + app;
        // Zero-initialised, so any field not set below is null or zero; options points at the
        // fixture's block, so whatever a test put there before calling Connect reaches the
        // connect.
        DrvConnectParams p{};
        p.serverText = "";
        p.dsProps = props.c_str();
        p.user = pg.trustUser.c_str();
        p.password = "";
        p.options = &options;
        return ops().Connect(env, &p, &conn);
    }
    int32_t Int(int code, int *rc = nullptr)
    {
        // The sentinel comes back unchanged when GetInfo writes nothing; the tests compare against
        // -12345 to tell an unanswered code from an answer of 0.
        int32_t v = -12345;
        int16_t len = 0;
        // The buffer length is 4, the size of the int32_t being filled.
        int r = ops().GetInfo(conn, code, &v, 4, &len);
        if (rc)
            *rc = r;
        return v;
    }
    std::string Text(int code, int *rc = nullptr)
    {
        // The preset text is returned as it stands if GetInfo writes nothing, so an answer of ""
        // proves the buffer was written.
        char buf[256] = "untouched";
        int16_t len = 0;
        int r = ops().GetInfo(conn, code, buf, sizeof buf, &len);
        if (rc)
            *rc = r;
        return buf;
    }
    // Turns the integer handle back into the driver's connection record through the handle table,
    // so tests can read internal fields that GetInfo does not expose.
    DrvConn *Rec() { return static_cast<DrvConn *>(HT_Lookup(&drvConnTable, static_cast<uint32_t>(conn))); }

    PgEnv pg;
    int env = 0;
    int conn = 0;
    DrvOptions options{};  // what the next Connect takes
    bool opened = false;
};

TEST_F(BackendInfo, CapabilitiesAndPrivateItems)
{
    ASSERT_EQ(Connect("krs_jvm_info"), 0);
    // Each row pairs an integer-kind code with the value a default connect must give, and every
    // row must also return rc 0.
    struct {
        int code;
        int32_t value;
    } cases[] = {
        {DrvInt(DRV_CONN_UNASKED_MASK), 2818047},   {DrvInt(DRV_CONN_NEEDS_BIND), 1},
        {DrvInt(DRV_CONN_SP_OUT_DEFER_FETCH), 0},   {DrvInt(DRV_CONN_MAX_PARAMS), 255},
        {DrvInt(DRV_CONN_HAS_V2_DAE), 0},           {DrvInt(DRV_CONN_ROW_VERSIONS), 0},
        {DrvInt(DRV_CONN_CAPABILITY_WORD), 13727},  {DrvInt(DRV_CONN_UTF8_TEXT), 0},
        {DrvInt(DRV_CONN_XA_KEEP_WORKER), 0},       {DrvInt(DRV_CONN_XA_END_WORKER), 1},
        {DrvInt(DRV_CONN_AUTOCOMMIT), 1},           {DrvInt(DRV_CONN_ACCESS_MODE), 0},
        {DrvInt(DRV_CONN_ISOLATION), 2},  // read committed, as PostgreSQL starts
    };
    for (const auto &c : cases) {
        int rc = -1;
        // The code is printed in hex so a failing row can be matched to its constant.
        EXPECT_EQ(Int(c.code, &rc), c.value) << std::hex << c.code;
        EXPECT_EQ(rc, 0) << std::hex << c.code;
    }
    // The loop above asked the capability word, which sets this mark; the mark matters later,
    // because dynamic cursors and keyset sizes are accepted only after it is set.
    EXPECT_EQ(Rec()->capabilityMark, 1);  // set by the capability word
    // The value kind only chooses the delivery.
    int rc = -1;
    // An rc of 0 with "" rather than "untouched" shows that the capability word, asked in text
    // kind, is answered with an empty text.
    EXPECT_EQ(Text(DrvText(DRV_CONN_CAPABILITY_WORD), &rc), "");
    EXPECT_EQ(rc, 0);
    // The same item gives the database name in text kind and 0 in integer kind.
    EXPECT_EQ(Text(DrvText(DRV_CONN_CURRENT_CATALOG)), pg.db);
    EXPECT_EQ(Int(DrvInt(DRV_CONN_CURRENT_CATALOG)), 0);
    // The usual names of SQL types, without database work.
    EXPECT_EQ(Text(DrvText(DrvConnTypeName(SQL_VARCHAR))), "varchar");
    // SQL_WCHAR is answered with "bpchar", and SQL_GUID with an empty text rather than the
    // untouched preset.
    EXPECT_EQ(Text(DrvText(DrvConnTypeName(SQL_WCHAR))), "bpchar");
    EXPECT_EQ(Text(DrvText(DrvConnTypeName(SQL_GUID))), "");
    // Codes the back end does not answer write nothing.
    for (int code : {DrvInt(DRV_CONN_ODBC_VERSION), DrvInt(DRV_CONN_ONE_STATEMENT), 0x22010012,
                     DrvText(DRV_CONN_CATALOG), 0x22039999, 0x52010000}) {
        // The unchanged sentinel together with ERR_FUNCTION_NOT_SUPPORTED shows that the value
        // buffer stayed untouched.
        EXPECT_EQ(Int(code, &rc), -12345) << std::hex << code;
        EXPECT_EQ(rc, ERR_FUNCTION_NOT_SUPPORTED) << std::hex << code;
    }
    // Environment items.
    char buf[16] = {};
    // GetInfo also takes the environment handle, which answers its own items.
    int16_t len = 0;
    EXPECT_EQ(ops().GetInfo(env, DrvText(DRV_ENV_BACKEND_NAME), buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "jdbc");
    // This environment code is not answered: ERR_FUNCTION_NOT_SUPPORTED.
    EXPECT_EQ(ops().GetInfo(env, 0x11010001, buf, sizeof buf, &len), ERR_FUNCTION_NOT_SUPPORTED);
    // 0x7777 is not a handle at all, which gives ERR_INVALID_ARGUMENT instead of not-supported.
    EXPECT_EQ(ops().GetInfo(0x7777, DrvInt(DRV_CONN_NEEDS_BIND), buf, 4, &len), ERR_INVALID_ARGUMENT);
}

TEST_F(BackendInfo, NoAutoCommitChangesTheWordAndTheConnection)
{
    // Both options must be in place before Connect, because the connection takes the block over at
    // connect time.
    options.noAutoCommit = 1;
    options.cursorSensitivity = 1;
    ASSERT_EQ(Connect("krs_jvm_info_noac"), 0);
    // With noAutoCommit set, the capability word is 13471 instead of the default 13727, autocommit
    // reads 0, and cursorSensitivity 1 makes row versions read 1.
    EXPECT_EQ(Int(DrvInt(DRV_CONN_CAPABILITY_WORD)), 13471);
    EXPECT_EQ(Int(DrvInt(DRV_CONN_AUTOCOMMIT)), 0);
    EXPECT_EQ(Int(DrvInt(DRV_CONN_ROW_VERSIONS)), 1);
}

TEST_F(BackendInfo, ConversionTable)
{
    ASSERT_EQ(Connect("krs_jvm_info_conv"), 0);
    DrvConvTable t{};
    // Type 2 is refused with ERR_NOT_CAPABLE and rows stays null; the same table is then reused
    // for type 1.
    t.type = 2;
    EXPECT_EQ(ops().GetOpTable(conn, &t), ERR_NOT_CAPABLE);
    EXPECT_EQ(t.rows, nullptr);
    t.type = 1;
    ASSERT_EQ(ops().GetOpTable(conn, &t), 0);
    // Type 1 gives 9 rows; the first row is SQL type 1 with its mask, and the last row is SQL type
    // -2.
    ASSERT_EQ(t.rowCount, 9);
    EXPECT_EQ(t.rows[0].sqlType, 1);
    EXPECT_EQ(t.rows[0].mask, 0x2A31FEu);
    EXPECT_EQ(t.rows[8].sqlType, -2);
    // An unknown handle and a null table are both refused as invalid arguments.
    EXPECT_EQ(ops().GetOpTable(0x7777, &t), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ops().GetOpTable(conn, nullptr), ERR_INVALID_ARGUMENT);
}

TEST_F(BackendInfo, ScalarMapAndOptionsCopiedAtConnect)
{
    options.sqlDbmsName = strdup("KestrunePG");
    options.maxRows = 5;
    ASSERT_EQ(Connect("krs_jvm_info_map"), 0);
    DrvConn *c = Rec();
    ASSERT_NE(c, nullptr);
    // The scalar-function map is filled at connect and maps each function name to a number.
    ASSERT_NE(c->scalarFunctions, nullptr);
    EXPECT_EQ(c->scalarFunctions->at("ABS"), 1u);
    EXPECT_EQ(c->scalarFunctions->at("USERNAME"), 47u);  // the later of its two rows
    EXPECT_EQ(c->scalarFunctions->at("YEAR"), 65u);
    // The map holds one entry per name, so a name listed twice, like USERNAME, counts once in the
    // size.
    EXPECT_EQ(c->scalarFunctions->size(), 64u);
    EXPECT_STREQ(c->options.sqlDbmsName, "KestrunePG");
    EXPECT_EQ(c->options.maxRows, 5);
    EXPECT_NE(c->options.sqlDbmsName, options.sqlDbmsName);  // the connection's own copy
    // odbcVersion is 2 after a connect that did not set it.
    EXPECT_EQ(c->odbcVersion, 2);
    // Without the statement operations the type cache stays empty but usable.
    EXPECT_STREQ(typeInfoName(c->typeInfo, 4), "");
}

TEST_F(BackendInfo, InitialSqlRunsOnceAndAFailureFailsTheConnect)
{
    // The table is dropped and made again, so rows from an earlier run cannot skew the counts
    // below.
    PgPsql(pg, "drop table if exists krs_jvm_init; create table krs_jvm_init(v text)");
    std::string base = pg.state + "/krs_jvm_init";
    // The second statement runs over two lines and has a blank before its ';', so statements are
    // split on ';' rather than on line ends.
    std::ofstream(base + ".sql") << "insert into krs_jvm_init values ('a');\n"
                                    "insert into krs_jvm_init\n   values ('b') ;\n";
    options.initialSql = strdup(base.c_str());  // ".sql" is added
    ASSERT_EQ(Connect("krs_jvm_init"), 0);
    // The ordered string_agg gives "a,b" only if each statement ran exactly once.
    EXPECT_EQ(PgPsql(pg, "select string_agg(v, ',' order by v) from krs_jvm_init"), "a,b");
    // A second connect without options runs no file.
    int second = 0;
    // Zero-initialised params leave p.options null, so this connect has no initial SQL file.
    std::string props = "serverName=127.0.0.1;portNumber=" + std::to_string(pg.port) + ";databaseName=" + pg.db;
    DrvConnectParams p{};
    p.serverText = "";
    p.dsProps = props.c_str();
    p.user = pg.trustUser.c_str();
    p.password = "";
    ASSERT_EQ(ops().Connect(env, &p, &second), 0);
    // The count is still 2, so the file did not run again.
    EXPECT_EQ(PgPsql(pg, "select count(*) from krs_jvm_init"), "2");
    EXPECT_EQ(ops().Disconnect(second), 0);
    // A statement that fails, or one left without its ';', fails the connect
    // and leaves no session; the statements after a failure do not run.
    const char *const failing[] = {
        "select * from no_such_table;\ninsert into krs_jvm_init values ('after');\n",
        "insert into krs_jvm_init values ('never')\n",
    };
    for (const char *text : failing) {
        // The file is rewritten in place; options.initialSql still names the same base path.
        std::ofstream(base + ".sql", std::ios::trunc) << text;
        int failed = 0;
        // Set now so each failing attempt does run the file.
        p.options = &options;
        EXPECT_NE(ops().Connect(env, &p, &failed), 0) << text;
        // failed stays 0: a connect that fails hands back no handle.
        EXPECT_EQ(failed, 0) << text;
    }
    // Still 2: neither 'after' nor 'never' was inserted.
    EXPECT_EQ(PgPsql(pg, "select count(*) from krs_jvm_init"), "2");
    PgPsql(pg, "drop table krs_jvm_init");
    std::remove((base + ".sql").c_str());
}

} // namespace
