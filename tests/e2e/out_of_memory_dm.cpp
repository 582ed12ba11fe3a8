// A call whose memory the process cannot give, through unixODBC with both
// libraries: with the process's address space held just above what it uses,
// preparing a long statement text answers HY001 on its statement, the
// process goes on, and the same statement, with the limit lifted, prepares
// and runs statements again.
#include "tests/e2e/connect_common.h"

#include <sys/resource.h>

#include <cstdio>

using namespace conntest;

namespace {

PgEnv g_pg;

class OutOfMemoryEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        // Narrow text then reaches both libraries as it is, with no copy of
        // its own in the Unicode one.
        ASSERT_NO_FATAL_FAILURE(UseUtf8Locale());
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new OutOfMemoryEnv);

// The process's address space in bytes (VmSize); 0 when it cannot be read.
size_t AddressSpace()
{
    FILE *f = fopen("/proc/self/status", "re");
    if (!f)
        return 0;
    char line[256];
    size_t kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmSize: %zu kB", &kb) == 1)
            break;
    fclose(f);
    return kb * 1024;
}

// Holds the address space to `room` bytes above what the process uses until
// Lift() or the end of the scope.
class SpaceLimit {
public:
    explicit SpaceLimit(size_t room)
    {
        const size_t used = AddressSpace();
        if (used == 0 || getrlimit(RLIMIT_AS, &saved_) != 0)
            return;
        rlimit held = saved_;
        held.rlim_cur = used + room;
        set_ = setrlimit(RLIMIT_AS, &held) == 0;
    }
    ~SpaceLimit() { Lift(); }
    bool Set() const { return set_; }
    void Lift()
    {
        if (set_)
            setrlimit(RLIMIT_AS, &saved_);
        set_ = false;
    }

private:
    rlimit saved_{};
    bool set_ = false;
};

// select length($$xxx...$$): a text with a dollar-quoted string of n bytes.
std::string LongLiteral(size_t n) { return "select length($$" + std::string(n, 'x') + "$$)"; }

// Runs the statement's prepared text and reads its one integer; -1 when a call fails.
long long RunPrepared(SQLHSTMT st)
{
    SQLBIGINT v = -1;
    SQLLEN ind = 0;
    if (!Ok(SQLExecute(st)) || !Ok(SQLFetch(st)) || !Ok(SQLGetData(st, 1, SQL_C_SBIGINT, &v, 0, &ind)))
        return -1;
    SQLCloseCursor(st);
    return v;
}

class OutOfMemory : public ::testing::TestWithParam<Library> {
protected:
    std::string Dsn() const { return std::string("krs_") + GetParam().tag; }
};

TEST_P(OutOfMemory, PrepareThatCannotGetItsMemoryAnswersHY001AndTheStatementGoesOn)
{
    Handles h;
    ASSERT_TRUE(Ok(h.Connect(Dsn()))) << h.State();
    SQLHSTMT st = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(st, Sql(LongLiteral(10)), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(RunPrepared(st), 10);

    // The driver copies the text it is given and keeps a copy of its own,
    // then translates it into a third: room for two copies and what the
    // Java VM's own threads may take meanwhile, not for the third.
    constexpr size_t kText = 128u << 20;
    constexpr size_t kVmRoom = 64u << 20;
    const std::string text = LongLiteral(kText);
    SQLRETURN rc;
    {
        SpaceLimit limit(2 * kText + kVmRoom);
        ASSERT_TRUE(limit.Set());
        rc = SQLPrepare(st, Sql(text), SQL_NTS);
    }
    std::string message;
    const std::string state = Diag(SQL_HANDLE_STMT, st, &message);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(state, "HY001") << message;

    // The statement prepares and runs texts again, one that is translated
    // through the same pool among them.
    ASSERT_EQ(SQLPrepare(st, Sql(LongLiteral(1000)), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(RunPrepared(st), 1000);
    ASSERT_EQ(SQLExecDirect(st, Sql("select 40 + 2"), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(FetchInt(st), 42);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

INSTANTIATE_TEST_SUITE_P(Both, OutOfMemory, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library> &info) { return std::string(info.param.tag); });

}  // namespace
