// The INI-file registry through KRS_REGISTRY_FILE (and $HOME for the
// current user's hive).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry.h"

namespace {

// The fixture's registry text holds ';' and '#' comments, spaces around a name and value, a CRLF
// line, expand: values (one naming an unset variable and a lone '%'), an empty value, a line
// without '=', '@' as a default name, and a second section that differs only in case and repeats
// Twice.
const char kIni[] =
    "; a comment\n"
    "# another comment\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kestrune Software\\6.0]\n"
    "BNLibs=/opt/kestrune/lib/\n"
    "  InstallDir =  /opt/kestrune/  \r\n"
    "JavaHome=expand:%KRS_REG_TEST_HOME%/jre\n"
    "Mixed=expand:%KRS_REG_TEST_HOME%-%KRS_REG_UNSET_VAR%-%\n"
    "Empty=\n"
    "Twice=first\n"
    "no equals sign here\n"
    "@=default value\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Kestrune Software\\Kestrune PostgreSQL Driver\\ODBC]\n"
    "DebugFile=/tmp/trace.log\n"
    "\n"
    "[hkey_local_machine\\SOFTWARE\\KESTRUNE SOFTWARE\\6.0]\n"
    "Twice=second\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\ODBC\\ODBC.INI\\ODBC Data Sources]\n"
    "MyDsn=Kestrune PostgreSQL Driver\n";

class PlatformRegistry : public ::testing::Test {
protected:
    // mkdtemp gives each test its own directory. KRS_REGISTRY_FILE points the registry at the
    // written file, KRS_REG_TEST_HOME feeds the expand: values, and KRS_REG_UNSET_VAR is cleared
    // so its reference stays unexpanded.
    void SetUp() override
    {
        char tmpl[] = "/tmp/krs_regtest_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        file_ = dir_ + "/registry.ini";
        Write(kIni);
        setenv("KRS_REGISTRY_FILE", file_.c_str(), 1);
        setenv("KRS_REG_TEST_HOME", "/home/tester", 1);
        unsetenv("KRS_REG_UNSET_VAR");
    }
    // Only the override is removed here. Tests that change HOME restore it themselves, and extra
    // files they create are unlinked by them before rmdir runs.
    void TearDown() override
    {
        unsetenv("KRS_REGISTRY_FILE");
        unlink(file_.c_str());
        rmdir(dir_.c_str());
    }
    void Write(const char *text)
    {
        // Truncating rewrites the whole file on each call, so a test can swap the registry's
        // contents while keys are open. Binary mode keeps the CRLF bytes as written.
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    }
    // Reads a value of an open key; "" and the result code in *rc.
    static std::string Query(PL_HKEY key, const char *name, long *rc, uint32_t *type = nullptr)
    {
        // 256 bytes fit every value in kIni. A failed query returns "", so callers must check *rc
        // to tell an empty value from a missing one.
        char buf[256];
        uint32_t size = sizeof buf;
        *rc = PL_RegQueryValue(key, name, type, buf, &size);
        return *rc == PL_ERROR_SUCCESS ? std::string(buf) : std::string();
    }

    std::string dir_;
    std::string file_;
};

TEST_F(PlatformRegistry, OpensKeyAndReadsPlainValues)
{
    PL_RegKeyHolder key;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\6.0", key.Out()),
              PL_ERROR_SUCCESS);
    // InstallDir shows that the spaces around both name and value and the trailing CR are trimmed.
    // Both "" and a null name read the '@' default value.
    struct Case { const char *name; const char *value; } cases[] = {
        {"BNLibs", "/opt/kestrune/lib/"},
        {"InstallDir", "/opt/kestrune/"},
        {"Empty", ""},
        {"Twice", "second"},  // the later line wins
        {"", "default value"},
        {nullptr, "default value"},
    };
    for (const Case &c : cases) {
        long rc;
        uint32_t type = 0;
        EXPECT_EQ(Query(key.Get(), c.name, &rc, &type), c.value) << (c.name ? c.name : "(null)");
        EXPECT_EQ(rc, PL_ERROR_SUCCESS);
        // Plain values report PL_REG_SZ. Only expand: values report PL_REG_EXPAND_SZ, as checked
        // further below.
        EXPECT_EQ(type, PL_REG_SZ);
    }
    long rc;
    // A line without '=' defines no value, not even one named by the whole line.
    Query(key.Get(), "no equals sign here", &rc);
    EXPECT_EQ(rc, PL_ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformRegistry, KeyPathsAndValueNamesIgnoreCase)
{
    // Leading, trailing and doubled backslashes are tolerated, and both the path and the value
    // names match without regard to case.
    const char *paths[] = {
        "Software\\Kestrune Software\\6.0",
        "SOFTWARE\\kestrune software\\6.0",
        "\\Software\\\\Kestrune Software\\6.0\\",
    };
    for (const char *p : paths) {
        PL_RegKeyHolder key;
        ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, p, key.Out()), PL_ERROR_SUCCESS) << p;
        long rc;
        EXPECT_EQ(Query(key.Get(), "bnlibs", &rc), "/opt/kestrune/lib/") << p;
        EXPECT_EQ(Query(key.Get(), "INSTALLDIR", &rc), "/opt/kestrune/") << p;
    }
}

TEST_F(PlatformRegistry, MissingKeysAndValuesAreNotFound)
{
    // A key above a section, and the empty path, open even though no section names them exactly. A
    // path must match whole names, not a prefix of one. A current-user path finds nothing in the
    // machine sections, and a hive number outside the enumeration is an invalid parameter.
    struct Case { PL_RegHive hive; const char *path; long rc; } cases[] = {
        {PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\6.0", PL_ERROR_SUCCESS},
        {PL_HKEY_LOCAL_MACHINE, "Software", PL_ERROR_SUCCESS},  // a key above a section
        {PL_HKEY_LOCAL_MACHINE, "", PL_ERROR_SUCCESS},
        {PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune", PL_ERROR_FILE_NOT_FOUND},  // part of a name
        {PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\7.0", PL_ERROR_FILE_NOT_FOUND},
        {PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\6.0\\Deeper", PL_ERROR_FILE_NOT_FOUND},
        {PL_HKEY_CURRENT_USER, "Software\\Kestrune Software\\6.0", PL_ERROR_FILE_NOT_FOUND},
        {PL_HKEY_CLASSES_ROOT, "Software", PL_ERROR_FILE_NOT_FOUND},
        {static_cast<PL_RegHive>(7), "Software", PL_ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        // key starts non-null so the check that a failed open resets it to nullptr proves
        // something.
        PL_HKEY key = reinterpret_cast<PL_HKEY>(1);
        EXPECT_EQ(PL_RegOpenKey(c.hive, c.path, &key), c.rc) << c.path;
        if (c.rc == PL_ERROR_SUCCESS)
            EXPECT_EQ(PL_RegCloseKey(key), PL_ERROR_SUCCESS);
        else
            EXPECT_EQ(key, nullptr) << c.path;
    }
    PL_RegKeyHolder key;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software", key.Out()), PL_ERROR_SUCCESS);
    long rc;
    // Opening a parent key does not expose the values of the sections below it.
    Query(key.Get(), "BNLibs", &rc);  // values belong to their own key only
    EXPECT_EQ(rc, PL_ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformRegistry, MissingFileIsNotFound)
{
    // A missing file and a path that names a directory both answer FILE_NOT_FOUND.
    setenv("KRS_REGISTRY_FILE", (dir_ + "/absent.ini").c_str(), 1);
    PL_HKEY key = nullptr;
    EXPECT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software", &key), PL_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    setenv("KRS_REGISTRY_FILE", dir_.c_str(), 1);  // a directory, not a file
    EXPECT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software", &key), PL_ERROR_FILE_NOT_FOUND);
}

// What PL_RegHiveFileError answers for a file the key opens (0) and for the
// ways a file cannot be read, each of which opens no key.  The unreadable
// file is read by user 65534 when the test runs as root (root reads any
// file), in a child process of its own.
TEST_F(PlatformRegistry, HiveFileErrorSaysWhyTheFileCannotBeRead)
{
    // mkdtemp creates the directory with mode 0700. Opening it up lets the child that drops to
    // another user reach the files inside.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const std::string unreadable = dir_ + "/unreadable.ini";
    std::ofstream(unreadable) << kIni;
    // Mode 0 denies reading to any user but root, which is why the root case below switches users.
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    const struct {
        std::string file;
        int error;
    } cases[] = {
        {file_, 0},
        {dir_ + "/absent.ini", ENOENT},
        {dir_, EISDIR},
        {file_ + "/below.ini", ENOTDIR},
        {unreadable, EACCES},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        setenv("KRS_REGISTRY_FILE", c.file.c_str(), 1);
        // PL_RegHiveFile answers the override path as given, whether or not the file can be read.
        EXPECT_EQ(PL_RegHiveFile(PL_HKEY_LOCAL_MACHINE), c.file);
        int error = -1;
        long rc = -1;
        // Root can read a mode-0 file, so this case runs in a forked child that drops to group and
        // user 65534. Groups are set first, because after setresuid the child could no longer
        // change them.
        if (c.error == EACCES && geteuid() == 0) {
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                const gid_t group = 65534;
                if (setgroups(1, &group) != 0 || setresgid(group, group, group) != 0 ||
                    setresuid(65534, 65534, 65534) != 0)
                    _exit(255);
                PL_HKEY key = nullptr;
                const bool notFound = PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software", &key) == PL_ERROR_FILE_NOT_FOUND;
                // The child's exit status carries the errno, or 254 if the open did not answer
                // FILE_NOT_FOUND. _exit skips the atexit handlers and destructors of the copied
                // test process.
                _exit(notFound ? PL_RegHiveFileError(PL_HKEY_LOCAL_MACHINE) : 254);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            error = WEXITSTATUS(status);
            // 254 maps to success, so the rc expectation fails together with the error one.
            rc = error == 254 ? PL_ERROR_SUCCESS : PL_ERROR_FILE_NOT_FOUND;
        } else {
            error = PL_RegHiveFileError(PL_HKEY_LOCAL_MACHINE);
            PL_RegKeyHolder key;
            rc = PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software", key.Out());
        }
        EXPECT_EQ(error, c.error) << strerror(error);
        EXPECT_EQ(rc, c.error ? PL_ERROR_FILE_NOT_FOUND : PL_ERROR_SUCCESS);
    }
    unsetenv("KRS_REGISTRY_FILE");
    const char *home = getenv("HOME");
    const std::string savedHome = home ? home : "";
    unsetenv("HOME");
    // With neither KRS_REGISTRY_FILE nor HOME set, no file applies to the current-user hive, and
    // the error is ENOENT.
    EXPECT_EQ(PL_RegHiveFileError(PL_HKEY_CURRENT_USER), ENOENT) << "no file applies";
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    unlink(unreadable.c_str());
}

TEST_F(PlatformRegistry, ExpandableValuesComeBackExpanded)
{
    PL_RegKeyHolder key;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\6.0", key.Out()),
              PL_ERROR_SUCCESS);
    long rc;
    uint32_t type = 0;
    EXPECT_EQ(Query(key.Get(), "JavaHome", &rc, &type), "/home/tester/jre");
    EXPECT_EQ(type, PL_REG_EXPAND_SZ);
    EXPECT_EQ(Query(key.Get(), "Mixed", &rc, &type), "/home/tester-%KRS_REG_UNSET_VAR%-%");
}

TEST_F(PlatformRegistry, SmallBufferReportsNeededSize)
{
    PL_RegKeyHolder key;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\6.0", key.Out()),
              PL_ERROR_SUCCESS);
    // sizeof a string literal counts its terminator: 18 characters plus 1 gives 19, the size the
    // query reports.
    const uint32_t need = sizeof "/opt/kestrune/lib/";
    uint32_t size = 0;
    // A null buffer with a size pointer is a pure size query that succeeds.
    EXPECT_EQ(PL_RegQueryValue(key.Get(), "BNLibs", nullptr, nullptr, &size), PL_ERROR_SUCCESS);
    EXPECT_EQ(size, need);

    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    size = 5;
    // With room for 5 bytes the read fails with MORE_DATA, reports the needed size, leaves an
    // empty string at buf[0] and leaves buf[5] untouched.
    EXPECT_EQ(PL_RegQueryValue(key.Get(), "BNLibs", nullptr, buf, &size), PL_ERROR_MORE_DATA);
    EXPECT_EQ(size, need);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[5], 'x');  // nothing written past the given size

    size = need - 1;  // no room for the terminator
    EXPECT_EQ(PL_RegQueryValue(key.Get(), "BNLibs", nullptr, buf, &size), PL_ERROR_MORE_DATA);
    size = need;
    EXPECT_EQ(PL_RegQueryValue(key.Get(), "BNLibs", nullptr, buf, &size), PL_ERROR_SUCCESS);
    EXPECT_STREQ(buf, "/opt/kestrune/lib/");
    EXPECT_EQ(size, need);

    size = 3;  // expanded length counts, not the written one
    EXPECT_EQ(PL_RegQueryValue(key.Get(), "JavaHome", nullptr, buf, &size), PL_ERROR_MORE_DATA);
    // 17 bytes: 12 for /home/tester, 4 for /jre, and 1 for the terminator.
    EXPECT_EQ(size, sizeof "/home/tester/jre");

    // A null size pointer and a null key are both refused before anything is read.
    EXPECT_EQ(PL_RegQueryValue(key.Get(), "BNLibs", nullptr, buf, nullptr), PL_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(PL_RegQueryValue(nullptr, "BNLibs", nullptr, buf, &size), PL_ERROR_INVALID_PARAMETER);
}

TEST_F(PlatformRegistry, SubKeysHivesAndEnumeration)
{
    PL_RegKeyHolder setup, odbc;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrune Software\\Kestrune PostgreSQL Driver",
                            setup.Out()), PL_ERROR_SUCCESS);
    // A subkey opens relative to an already open key, reaching the same section a full path would.
    ASSERT_EQ(PL_RegOpenSubKey(setup.Get(), "ODBC", odbc.Out()), PL_ERROR_SUCCESS);
    long rc;
    EXPECT_EQ(Query(odbc.Get(), "DebugFile", &rc), "/tmp/trace.log");
    PL_HKEY none = nullptr;
    EXPECT_EQ(PL_RegOpenSubKey(setup.Get(), "Nope", &none), PL_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PL_RegOpenSubKey(nullptr, "ODBC", &none), PL_ERROR_INVALID_PARAMETER);

    PL_RegKeyHolder dsns;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_CURRENT_USER, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", dsns.Out()),
              PL_ERROR_SUCCESS);
    // With the override set, the current-user section is read from the same file, and its value
    // names also ignore case.
    EXPECT_EQ(Query(dsns.Get(), "mydsn", &rc), "Kestrune PostgreSQL Driver");

    PL_RegKeyHolder key;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\6.0", key.Out()),
              PL_ERROR_SUCCESS);
    // Values are enumerated in file order. The repeated Twice adds no entry, the line without '='
    // is skipped, and '@' comes back as "".
    const char *names[] = {"BNLibs", "InstallDir", "JavaHome", "Mixed", "Empty", "Twice", ""};
    uint32_t i = 0;
    char name[64];
    // The loop ends on NO_MORE_ITEMS. ASSERT_LT stops an overlong enumeration before names[i] is
    // read past the array.
    for (;; ++i) {
        uint32_t size = sizeof name;
        long r = PL_RegEnumValue(key.Get(), i, name, &size);
        if (r == PL_ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(r, PL_ERROR_SUCCESS);
        ASSERT_LT(i, sizeof names / sizeof names[0]);
        EXPECT_STREQ(name, names[i]);
        // The size returned for each name counts its terminator.
        EXPECT_EQ(size, std::strlen(names[i]) + 1);
    }
    EXPECT_EQ(i, sizeof names / sizeof names[0]);
}

TEST_F(PlatformRegistry, EachOpenReadsTheFileAfresh)
{
    PL_RegKeyHolder before;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\6.0", before.Out()),
              PL_ERROR_SUCCESS);
    // The file is replaced while "before" is still open.
    Write("[HKEY_LOCAL_MACHINE\\Software\\Kestrune Software\\6.0]\nBNLibs=/new/\n");
    PL_RegKeyHolder after;
    ASSERT_EQ(PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, "Software\\Kestrune Software\\6.0", after.Out()),
              PL_ERROR_SUCCESS);
    long rc;
    EXPECT_EQ(Query(after.Get(), "BNLibs", &rc), "/new/");
    EXPECT_EQ(Query(before.Get(), "BNLibs", &rc), "/opt/kestrune/lib/");  // an open key keeps its values
}

TEST_F(PlatformRegistry, CurrentUserHiveFromHomeWithoutOverride)
{
    // Without the override, the current-user hive is read from .kestrune/registry.ini under HOME.
    // Pointing HOME at the temporary directory makes that file the one read.
    unsetenv("KRS_REGISTRY_FILE");
    const char *oldHome = getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    std::string kdir = dir_ + "/.kestrune";
    ASSERT_EQ(mkdir(kdir.c_str(), 0700), 0);
    std::string userFile = kdir + "/registry.ini";
    std::ofstream(userFile) << "[HKEY_CURRENT_USER\\Software\\ODBC\\ODBC.INI\\ODBC Data Sources]\nU=1\n";
    setenv("HOME", dir_.c_str(), 1);

    PL_RegKeyHolder key;
    EXPECT_EQ(PL_RegOpenKey(PL_HKEY_CURRENT_USER, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", key.Out()),
              PL_ERROR_SUCCESS);
    // With HOME unset as well, no file applies, and even a plain key is not found.
    unsetenv("HOME");
    PL_HKEY none = nullptr;
    EXPECT_EQ(PL_RegOpenKey(PL_HKEY_CURRENT_USER, "Software", &none), PL_ERROR_FILE_NOT_FOUND);

    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
    unlink(userFile.c_str());
    rmdir(kdir.c_str());
}

TEST(PlatformExpandEnv, ReplacesKnownNamesOnly)
{
    setenv("KRS_EXP_A", "alpha", 1);
    unsetenv("KRS_EXP_NONE");
    // A name is replaced only when it is set. In "%KRS_EXP_NONE%%KRS_EXP_A%" the unset name is
    // kept and the second one expands. In "%KRS_EXP_NONE%KRS_EXP_A%" the middle '%' closes the
    // first name, so nothing expands. A lone '%' and "%%" stay as written.
    struct Case { const char *in, *out; } cases[] = {
        {"plain", "plain"},
        {"%KRS_EXP_A%", "alpha"},
        {"x%KRS_EXP_A%y%KRS_EXP_A%", "xalphayalpha"},
        {"%KRS_EXP_NONE%", "%KRS_EXP_NONE%"},
        {"%KRS_EXP_NONE%KRS_EXP_A%", "%KRS_EXP_NONE%KRS_EXP_A%"},
        {"%KRS_EXP_NONE%%KRS_EXP_A%", "%KRS_EXP_NONE%alpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char buf[64];
        uint32_t n = PL_ExpandEnvStrings(c.in, buf, sizeof buf);
        EXPECT_STREQ(buf, c.out) << c.in;
        // The count returned includes the terminator: 6 for "alpha".
        EXPECT_EQ(n, std::strlen(c.out) + 1) << c.in;
    }
    char small[4] = "zzz";
    // Four bytes cannot hold "alpha". The buffer gets an empty string and the return is the 6
    // bytes needed.
    EXPECT_EQ(PL_ExpandEnvStrings("%KRS_EXP_A%", small, sizeof small), sizeof "alpha");
    EXPECT_EQ(small[0], '\0');
    // Null input answers 0.
    EXPECT_EQ(PL_ExpandEnvStrings(nullptr, small, sizeof small), 0u);
}

}  // namespace
