// Temporary files, shared-library loading, message boxes and process facts.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dynlib.h"
#include "platform/msgbox.h"
#include "platform/sysinfo.h"
#include "platform/tempfile.h"

namespace {

// lstat: a link counts as existing even when it dangles.
bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Points TMPDIR at a private directory for the test.
class PlatformTempFile : public ::testing::Test {
protected:
    // Saves TMPDIR so TearDown can restore it. hadTmp_ tells an unset variable apart from an empty
    // one.
    void SetUp() override
    {
        const char *old = getenv("TMPDIR");
        hadTmp_ = old != nullptr;
        if (old)
            oldTmp_ = old;
        char tmpl[] = "/tmp/krs_tmptest_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The expected paths use dir_ plus a single '/', so the trailing slash here must not
        // become a double slash in created names.
        setenv("TMPDIR", (dir_ + "/").c_str(), 1);  // a trailing slash is dropped
    }
    void TearDown() override
    {
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        // rmdir removes only an empty directory. Every test's PL_TempFile objects are destroyed
        // when the test body ends, before TearDown runs, which removes their files.
        rmdir(dir_.c_str());
    }

    std::string dir_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

TEST_F(PlatformTempFile, CreatedWithMode0600InTempDirAndRemovedOnClose)
{
    // Under umask 0, a create with a wide mode would stay wide; the file must still come out as
    // 0600.
    mode_t oldMask = umask(0);  // a permissive umask must not widen the mode
    PL_TempFile f;
    bool made = f.Create("zozodo");
    umask(oldMask);
    ASSERT_TRUE(made) << strerror(errno);
    std::string path = f.Path();
    // rfind(prefix, 0) == 0 is a starts-with test: the file lies in TMPDIR and its name begins
    // with the given prefix.
    EXPECT_EQ(path.rfind(dir_ + "/zozodo", 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Close removes the file as well as closing it. A second Close with nothing open returns true.
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.Close());  // nothing left to close
}

TEST_F(PlatformTempFile, RestrictiveUmaskStillGivesOwnerReadWrite)
{
    // A umask of 0277 would remove the owner's write bit from a newly created file; the test
    // expects 0600 regardless. It reads the mode through Fd() rather than the path.
    mode_t oldMask = umask(0277);
    PL_TempFile f;
    bool made = f.Create("krs");
    umask(oldMask);
    ASSERT_TRUE(made);
    struct stat st;
    ASSERT_EQ(fstat(f.Fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(PlatformTempFile, StreamReadsBackWhatWasWritten)
{
    std::string path;
    {
        PL_TempFile f;
        ASSERT_TRUE(f.Create("krs"));
        path = f.Path();
        FILE *s = f.Stream();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(f.Stream(), s);  // the same stream each time
        ASSERT_GE(fputs("row data", s), 0);
        rewind(s);
        char buf[16] = {};
        ASSERT_NE(fgets(buf, sizeof buf, s), nullptr);
        EXPECT_STREQ(buf, "row data");
    }  // the destructor removes it
    EXPECT_FALSE(Exists(path));
}

// Two objects given the same prefix get different paths, and both files exist at once.
TEST_F(PlatformTempFile, NamesAreDistinctAndFilesCoexist)
{
    PL_TempFile a, b;
    ASSERT_TRUE(a.Create("krs"));
    ASSERT_TRUE(b.Create("krs"));
    EXPECT_STRNE(a.Path(), b.Path());
    EXPECT_TRUE(Exists(a.Path()));
    EXPECT_TRUE(Exists(b.Path()));
}

// Moving leaves the source closed, so its Close does nothing. Move-assigning into c first removes
// c's own file, then c takes over b's path.
TEST_F(PlatformTempFile, MoveTransfersOwnership)
{
    PL_TempFile a;
    ASSERT_TRUE(a.Create("krs"));
    std::string path = a.Path();
    PL_TempFile b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(a.Close());
    EXPECT_TRUE(Exists(path));  // the moved-from object did not remove it
    PL_TempFile c;
    ASSERT_TRUE(c.Create("krs"));
    std::string other = c.Path();
    c = std::move(b);  // c's own file goes first
    EXPECT_FALSE(Exists(other));
    EXPECT_EQ(std::string(c.Path()), path);
    EXPECT_TRUE(c.Close());
    EXPECT_FALSE(Exists(path));
}

// A '/' in the prefix fails with EINVAL, and a null prefix is refused. A second Create on an
// object that already holds a file fails with EBUSY. A missing TMPDIR directory fails with ENOENT
// and leaves the object closed with a null stream.
TEST_F(PlatformTempFile, RefusedCreations)
{
    PL_TempFile f;
    EXPECT_FALSE(f.Create("a/b"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(f.Create(nullptr));
    ASSERT_TRUE(f.Create("krs"));
    EXPECT_FALSE(f.Create("krs"));  // one file per object
    EXPECT_EQ(errno, EBUSY);
    f.Close();

    setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
    PL_TempFile g;
    EXPECT_FALSE(g.Create("krs"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(g.IsOpen());
    EXPECT_EQ(g.Stream(), nullptr);
}

// ReleaseUnlinked removes the name at once and hands the open stream to the caller, who must
// fclose it. The file keeps mode 0600 with a link count of 0 and still reads back what was
// written. With no file held, it returns null and sets errno to EBADF.
TEST_F(PlatformTempFile, ReleasedStreamOutlivesItsNameAndLeavesNothing)
{
    PL_TempFile f;
    ASSERT_TRUE(f.Create("zozodo"));
    std::string path = f.Path();
    FILE *s = f.ReleaseUnlinked();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(Exists(path));  // the name is gone at once
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.Close());      // nothing left to the object
    struct stat st;
    ASSERT_EQ(fstat(fileno(s), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    ASSERT_GE(fputs("kept", s), 0);
    rewind(s);
    char buf[8] = {};
    ASSERT_NE(fgets(buf, sizeof buf, s), nullptr);
    EXPECT_STREQ(buf, "kept");
    EXPECT_EQ(fclose(s), 0);

    PL_TempFile none;
    EXPECT_EQ(none.ReleaseUnlinked(), nullptr);
    EXPECT_EQ(errno, EBADF);
}

// PL_UniqueTempPath returns a name under TMPDIR that does not exist and does not create it. The
// 8-byte buffer cannot hold even dir_, which alone is 23 characters, so the call fails and clears
// the "zzzzzzz" put there. A prefix with '/' and a null buffer are refused.
TEST_F(PlatformTempFile, UniquePathNamesNoExistingFile)
{
    char buf[512];
    ASSERT_TRUE(PL_UniqueTempPath("krs", buf, sizeof buf));
    EXPECT_EQ(std::string(buf).rfind(dir_ + "/krs", 0), 0u);
    EXPECT_FALSE(Exists(buf));
    char tiny[8] = "zzzzzzz";
    EXPECT_FALSE(PL_UniqueTempPath("krs", tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
    EXPECT_FALSE(PL_UniqueTempPath("a/b", buf, sizeof buf));
    EXPECT_FALSE(PL_UniqueTempPath("krs", nullptr, 10));
}

TEST(PlatformTempDir, FromTmpdirWithoutTrailingSlash)
{
    const char *old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    // An unset or empty TMPDIR gives "/tmp". Trailing slashes are stripped, even several of them,
    // but "/" alone is kept. The original value is restored afterwards.
    struct Case { const char *env; const char *dir; } cases[] = {
        {nullptr, "/tmp"},
        {"", "/tmp"},
        {"/var/tmp", "/var/tmp"},
        {"/var/tmp/", "/var/tmp"},
        {"/x//", "/x"},
        {"/", "/"},
    };
    for (const Case &c : cases) {
        if (c.env)
            setenv("TMPDIR", c.env, 1);
        else
            unsetenv("TMPDIR");
        EXPECT_STREQ(PL_TempDir(), c.dir) << (c.env ? c.env : "(unset)");
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// Load takes a library's soname. Symbol and PL_GetProcAddress return untyped addresses that the
// caller casts to the real function type.
TEST(PlatformDynLib, LoadsSystemLibrariesAndFindsSymbols)
{
    PL_Library m;
    ASSERT_TRUE(m.Load("libm.so.6")) << PL_LibraryError();
    auto cosFn = reinterpret_cast<double (*)(double)>(m.Symbol("cos"));
    ASSERT_NE(cosFn, nullptr);
    EXPECT_EQ(cosFn(0.0), 1.0);

    PL_Module c = PL_LoadLibrary("libc.so.6");
    ASSERT_NE(c, nullptr);
    auto lenFn = reinterpret_cast<size_t (*)(const char *)>(PL_GetProcAddress(c, "strlen"));
    ASSERT_NE(lenFn, nullptr);
    EXPECT_EQ(lenFn("kestrune"), 8u);
    EXPECT_TRUE(PL_FreeLibrary(c));
}

// After a failure, PL_LibraryError names the missing library or symbol. A null name fails with
// some error text, and a null handle yields no symbol and a false PL_FreeLibrary.
TEST(PlatformDynLib, FailuresLeaveAnErrorText)
{
    EXPECT_EQ(PL_LoadLibrary("libkrs_no_such_library.so"), nullptr);
    EXPECT_NE(std::strstr(PL_LibraryError(), "libkrs_no_such_library.so"), nullptr) << PL_LibraryError();

    PL_Library m;
    ASSERT_TRUE(m.Load("libm.so.6"));
    EXPECT_EQ(m.Symbol("krs_no_such_symbol"), nullptr);
    EXPECT_NE(std::strstr(PL_LibraryError(), "krs_no_such_symbol"), nullptr) << PL_LibraryError();

    EXPECT_EQ(PL_LoadLibrary(nullptr), nullptr);
    EXPECT_STRNE(PL_LibraryError(), "");
    EXPECT_EQ(PL_GetProcAddress(nullptr, "cos"), nullptr);
    EXPECT_FALSE(PL_FreeLibrary(nullptr));
    PL_Library empty;
    EXPECT_FALSE(empty.Load("libkrs_no_such_library.so"));
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_EQ(empty.Symbol("cos"), nullptr);
}

// With no writer set, each box becomes "caption: text\n" on standard error, with null strings
// printed as empty. Both calls return PL_IDOK whatever style flags are passed.
TEST(PlatformMessageBox, WritesCaptionAndTextToStandardError)
{
    testing::internal::CaptureStderr();
    int r1 = PL_MessageBox(nullptr, "Unable to initialize the ODBC layer.", "Kestrune ODBC", PL_MB_ICONSTOP);
    int r2 = PL_MessageBox(nullptr, nullptr, nullptr, PL_MB_OK);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r1, PL_IDOK);
    EXPECT_EQ(r2, PL_IDOK);
    EXPECT_EQ(out, "Kestrune ODBC: Unable to initialize the ODBC layer.\n: \n");
}

// The writer lambda captures nothing, so it records each box here instead.
std::vector<std::string> g_boxes;

// Once a writer is set, standard error stays empty and null caption and text reach the writer as
// empty strings. Setting the writer to null afterwards restores standard error output.
TEST(PlatformMessageBox, GoesToTheWriterOnceOneIsNamed)
{
    PL_SetMessageBoxWriter([](const char *caption, const char *text) {
        g_boxes.push_back(std::string(caption) + "|" + text);
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(PL_MessageBox(nullptr, "The ODBC installer is missing.", "ODBC Installer Error", PL_MB_ICONINFORMATION),
              PL_IDOK);
    EXPECT_EQ(PL_MessageBox(nullptr, nullptr, nullptr, PL_MB_OK), PL_IDOK);
    PL_SetMessageBoxWriter(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_boxes, (std::vector<std::string>{"ODBC Installer Error|The ODBC installer is missing.", "|"}));
}

TEST(PlatformSysInfo, VersionIsNtFamily)
{
    // The checks: top bit clear, low byte 6, next byte 1 and a nonzero upper half.
    uint32_t v = PL_GetVersion();
    EXPECT_EQ(v & 0x80000000u, 0u);
    EXPECT_EQ(v & 0xFFu, 6u);
    EXPECT_EQ((v >> 8) & 0xFFu, 1u);
    EXPECT_GT(v >> 16, 0u);
}

TEST(PlatformSysInfo, TickCountAdvances)
{
    uint32_t a = PL_TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t b = PL_TickCount();
    // For example, a = 0xFFFFFFF0 and b = 0x10 give b - a = 0x20, which is 32 milliseconds.
    EXPECT_GE(static_cast<uint32_t>(b - a), 20u);  // unsigned difference survives a wrap
}

TEST(PlatformSysInfo, ProcessAndThreadIds)
{
    // The process id equals getpid, and the thread id is the kernel thread id from SYS_gettid, so
    // another thread reports a different nonzero value.
    EXPECT_EQ(PL_ProcessId(), static_cast<uint32_t>(getpid()));
    uint32_t mine = PL_ThreadId();
    EXPECT_EQ(mine, static_cast<uint32_t>(syscall(SYS_gettid)));
    uint32_t other = 0;
    std::thread t([&] { other = PL_ThreadId(); });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

TEST(PlatformSysInfo, ProgramNameIsLastPathComponent)
{
    // The name holds no '/', equals glibc's program_invocation_short_name, and comes back as the
    // same pointer on every call.
    const char *name = PL_ProgramName();
    EXPECT_EQ(std::strchr(name, '/'), nullptr);
    EXPECT_EQ(std::string(name), std::string(program_invocation_short_name));
    EXPECT_EQ(PL_ProgramName(), name);  // one buffer for the process
}

TEST(PlatformSysInfo, UserNameMatchesPasswordEntry)
{
    // The user name must match the password entry for the real user id. A buffer too small for it
    // returns false and is left empty, which is checked only when the name has at least two
    // characters. A null buffer is refused.
    struct passwd *pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    char buf[256];
    ASSERT_TRUE(PL_UserName(buf, sizeof buf));
    EXPECT_STREQ(buf, pw->pw_name);

    char small[2] = "z";
    if (std::strlen(pw->pw_name) >= sizeof small) {
        EXPECT_FALSE(PL_UserName(small, sizeof small));
        EXPECT_STREQ(small, "");
    }
    EXPECT_FALSE(PL_UserName(nullptr, 10));
}

}  // namespace
