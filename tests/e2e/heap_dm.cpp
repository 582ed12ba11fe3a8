// A result larger than the Java heap, through unixODBC with both libraries
// and a driver VM of 48 MB: the call that runs out answers HY001 with the
// Java text and prints nothing on the application's streams; the result it
// was building is let go, and the next statement on the same connection
// (which reads its own rows, none left over from the failed one), on another
// connection and on a new one works.
#include "tests/e2e/connect_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

using namespace conntest;

namespace {

PgEnv g_pg;

class HeapEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        // The process's one VM starts at the first connect, with a small heap.
        const char *opts = getenv("KRS_JVM_OPTS");
        setenv("KRS_JVM_OPTS", (std::string(opts ? opts : "") + " -Xmx48m").c_str(), 1);
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new HeapEnv);

// Sends the process's standard output and error to a file until Take().
class StreamCapture {
public:
    StreamCapture()
    {
        char path[] = "/tmp/krs-heap-XXXXXX";
        fd_ = mkstemp(path);
        path_ = path;
        fflush(stdout);
        fflush(stderr);
        saved_[0] = dup(1);
        saved_[1] = dup(2);
        dup2(fd_, 1);
        dup2(fd_, 2);
    }
    ~StreamCapture() { Take(); }
    // Puts the streams back; what was written meanwhile.
    std::string Take()
    {
        if (fd_ < 0)
            return text_;
        fflush(stdout);
        fflush(stderr);
        dup2(saved_[0], 1);
        dup2(saved_[1], 2);
        close(saved_[0]);
        close(saved_[1]);
        close(fd_);
        fd_ = -1;
        text_ = ReadFile(path_);
        unlink(path_.c_str());
        return text_;
    }

private:
    int fd_ = -1;
    int saved_[2] = {-1, -1};
    std::string path_;
    std::string text_;
};

// Runs a query and reads its rows: the first column of each, summed, in
// *sum; the row count in *rows.  The statement's SQLSTATE and message when it
// failed.
SQLRETURN Query(SQLHDBC dbc, const std::string &sql, long long *rows, long long *sum, std::string *state,
                std::string *message)
{
    SQLHSTMT st = nullptr;
    *rows = *sum = 0;
    state->clear();
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    if (rc != SQL_SUCCESS) {
        *state = Diag(SQL_HANDLE_DBC, dbc, message);
        return rc;
    }
    rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
    while (Ok(rc)) {
        rc = SQLFetch(st);
        if (!Ok(rc))
            break;
        SQLBIGINT v = 0;
        SQLLEN ind = 0;
        SQLGetData(st, 1, SQL_C_SBIGINT, &v, 0, &ind);
        ++*rows;
        *sum += v;
    }
    if (rc == SQL_NO_DATA)
        rc = SQL_SUCCESS;
    else
        *state = Diag(SQL_HANDLE_STMT, st, message);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rc;
}

class Heap : public ::testing::TestWithParam<Library> {
protected:
    std::string Dsn() const { return std::string("krs_") + GetParam().tag; }
};

TEST_P(Heap, ResultLargerThanTheHeapAnswersHY001AndTheConnectionsGoOn)
{
    Handles big, other;
    ASSERT_TRUE(Ok(big.Connect(Dsn()))) << big.State();
    ASSERT_TRUE(Ok(other.Connect(Dsn()))) << other.State();
    long long rows = 0, sum = 0;
    std::string state, message;
    SQLRETURN rc;
    std::string spoken;
    {
        StreamCapture capture;
        // Under autocommit the JDBC driver reads the whole result into the heap.
        rc = Query(big.dbc, "select g, repeat('x', 100) from generate_series(1, 1500000) g", &rows, &sum, &state,
                   &message);
        spoken = capture.Take();
    }
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(state, "HY001") << message;
    EXPECT_NE(message.find("java.lang.OutOfMemoryError"), std::string::npos) << message;
    EXPECT_EQ(spoken, "") << "the driver spoke on the application's streams";

    // The same connection reads its own rows; so do the others.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Query(big.dbc, "select g from generate_series(1, 1000) g", &rows, &sum, &state, &message),
                  SQL_SUCCESS)
            << state << " " << message;
        EXPECT_EQ(rows, 1000);
        EXPECT_EQ(sum, 500500);
    }
    EXPECT_EQ(Query(other.dbc, "select 42", &rows, &sum, &state, &message), SQL_SUCCESS) << message;
    EXPECT_EQ(sum, 42);
    Handles fresh;
    ASSERT_TRUE(Ok(fresh.Connect(Dsn()))) << fresh.State();
    EXPECT_EQ(Query(fresh.dbc, "select 7", &rows, &sum, &state, &message), SQL_SUCCESS) << message;
    EXPECT_EQ(sum, 7);
    SQLUINTEGER dead = 0;
    EXPECT_EQ(SQLGetConnectAttr(big.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_FALSE));
}

INSTANTIATE_TEST_SUITE_P(Both, Heap, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library> &i) { return std::string(i.param.tag); });

} // namespace
