// Static cursors whose rows spill to temporary files, through unixODBC with
// both libraries: short texts in a wide varchar column take the room they
// hold in the files, not their declared width, and read back whole; a disk
// that fills while the rows are written fails the execute with the cause
// named, and the statement runs again once there is room.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <dirent.h>
#include <locale.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diag;
using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;
std::string g_tmp;  // the private TMPDIR of this process

class SpillEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(conntest::UseUtf8Locale());
        ASSERT_NO_FATAL_FAILURE(conntest::UsePrivateTmp("/tmp/krs_spill_XXXXXX", &g_tmp));
        ASSERT_TRUE(PgEnvLoad(g_pg));
        PgPsql(g_pg, "drop schema if exists krs_spill cascade; create schema krs_spill;"
                     "create table krs_spill.wide (id int primary key, txt varchar(32000));"
                     "insert into krs_spill.wide select i, 'rowé ' || i || case when i % 7 = 0 then repeat('x', 300) "
                     "else '' end from generate_series(1, 6000) i;");
    }
    void TearDown() override
    {
        PgPsql(g_pg, "drop schema if exists krs_spill cascade");
        rmdir(g_tmp.c_str());
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new SpillEnv);

// Bytes of the files this process holds open, deleted, in directory `dir`.
long long OpenDeletedBytes(const std::string &dir)
{
    long long bytes = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (dirent *e = readdir(d)) {
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        const std::string t = target;
        struct stat st;
        if (t.rfind(dir + "/", 0) == 0 && t.find("(deleted)") != std::string::npos && stat(link.c_str(), &st) == 0)
            bytes += st.st_size;
    }
    closedir(d);
    return bytes;
}

class Spill : public conntest::DsnStatement {
protected:
    bool Static()
    {
        return SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0) ==
               SQL_SUCCESS;
    }
    // Row `id`'s text as the server holds it.
    static std::string Want(int id)
    {
        return "rowé " + std::to_string(id) + (id % 7 == 0 ? std::string(300, 'x') : "");
    }
    std::string Text(int col = 2)
    {
        char buf[4096] = {};
        SQLLEN len = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, static_cast<SQLUSMALLINT>(col), SQL_C_CHAR, buf, sizeof buf, &len)))
            << Diags(SQL_HANDLE_STMT, st);
        return buf;
    }
};

// 6000 short texts in a varchar(32000) column: the spilled files hold about
// what the texts take (a few hundred kilobytes), where cells of the declared
// width would take hundreds of megabytes; every row reads back as it was.
TEST_P(Spill, WideColumnsSpillTheSizeTheyHold)
{
    ASSERT_TRUE(Static());
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql("select id, txt from krs_spill.wide order by id"), SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    const long long bytes = OpenDeletedBytes(g_tmp);
    std::printf("spilled bytes for 6000 rows of varchar(32000): %lld\n", bytes);
    RecordProperty("spilled_bytes", std::to_string(bytes));
    EXPECT_GT(bytes, 6000 * 12);
    EXPECT_LT(bytes, 2 * 1024 * 1024);
    EXPECT_EQ(Text(), Want(6000));
    for (int id : {1, 7, 2500, 5000, 5001, 5201, 5999, 3, 4998}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, id), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Text(), Want(id));
    }
    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    EXPECT_EQ(OpenDeletedBytes(g_tmp), 0);
}

// Room for a few hundred kilobytes only: a private tmpfs where the test may
// mount one, else a file size limit, which fails writes as a full disk does.
class SmallDisk {
public:
    SmallDisk()
    {
        char dir[] = "/tmp/krs_full_XXXXXX";
        if (!mkdtemp(dir))
            return;
        dir_ = dir;
        if (geteuid() == 0 && mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0) {
            mounted_ = true;
            reason_ = "No space left on device";
        } else {
            getrlimit(RLIMIT_FSIZE, &old_);
            oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = old_;
            small.rlim_cur = 256 * 1024;
            limited_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
            reason_ = "File too large";
        }
        setenv("TMPDIR", dir, 1);
    }
    ~SmallDisk()
    {
        setenv("TMPDIR", g_tmp.c_str(), 1);
        if (limited_) {
            setrlimit(RLIMIT_FSIZE, &old_);
            std::signal(SIGXFSZ, oldHandler_);
        }
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }
    bool Ready() const { return mounted_ || limited_; }
    const std::string &Reason() const { return reason_; }

private:
    std::string dir_;
    std::string reason_;
    bool mounted_ = false;
    bool limited_ = false;
    struct rlimit old_ {};
    void (*oldHandler_)(int) = SIG_DFL;
};

TEST_P(Spill, AFullDiskNamesTheCause)
{
    ASSERT_TRUE(Static());
    const char *sql = "select id, txt from krs_spill.wide order by id";
    {
        SmallDisk disk;
        if (!disk.Ready())
            GTEST_SKIP() << "neither a tmpfs nor a file size limit could be had";
        EXPECT_EQ(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_ERROR);
        std::string message;
        const std::string state = Diag(SQL_HANDLE_STMT, st, &message);
        EXPECT_EQ(state, "HY000") << Diags(SQL_HANDLE_STMT, st);
        EXPECT_NE(message.find("could not write the temporary file of a static cursor: " + disk.Reason()),
                  std::string::npos)
            << Diags(SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_CLOSE);
    }
    // With room again the same statement runs.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 5900), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Text(), Want(5900));
    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Spill, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
