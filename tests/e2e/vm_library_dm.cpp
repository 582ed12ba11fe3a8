// Where the driver finds its Java, through unixODBC with both libraries.  The
// libraries do not link the Java VM's library: the driver loads it at the
// first connect, from a JavaVM setting (data source or registry file; a
// connection string's is ignored with 01S00, and nothing it names is ever
// loaded), else JAVA_HOME, else the JDK it was built with.  A place
// that is set but holds no VM fails the connect with the driver's own
// diagnostic naming what it tried (never another Java in its place, never a
// driver library unixODBC cannot load).  A Java library directory without
// the JDBC driver's jar fails it with the registry file and the class path
// named, a registry file that is missing or cannot be read with what sets it
// right.  Each case runs in a fresh process (the VM is the process's).
#include "tests/common/child_run.h"
#include "tests/e2e/connect_report.h"
#include "tests/e2e/readable_install.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace conntest;

namespace {

// Set in a child that runs as user 65534 (when it starts as root).
const char kUserVar[] = "KRS_VMLIB_USER";
// The registry file the driver reads without KRS_REGISTRY_FILE.
const char kMachineRegistry[] = "/etc/kestrune/registry.ini";
// Copies of the libraries and configuration user 65534 can read.
ReadableInstall g_readable;
const char kChildVar[] = "KRS_VMLIB_CONNECT";
PgEnv g_pg;

// The file the hostile library's constructor makes when it runs.
std::string Marker() { return TestDir() + "/evil-ran"; }

// ---- the child's part ----------------------------------------------------

// Connects with the connection string the parent gives and prints what came
// of it: "RC <code>", a "DIAG <state> <text>" line per record, and, when
// connected, "ANSWER <n>" of select 40 + 2.
TEST(VmLibraryChild, Connect)
{
    const char *in = getenv(kChildVar);
    if (!in)
        GTEST_SKIP() << "runs in the child";
    if (getenv(kUserVar) && geteuid() == 0) {
        ASSERT_EQ(BecomeNobody(), "");
    }
    ConnectAndReport(in, std::cout);
}

// ---- the parent's part ---------------------------------------------------

// The private files: data sources with a JavaVM of their own, registry files
// (one no user but root can read, in a directory every user may enter), a
// library that is no Java VM, and the copies user 65534 reads.
class VmLibraryEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (getenv(kChildVar))
            return;
        ASSERT_TRUE(PgEnvLoad(g_pg));
        std::string extra;
        for (const Library &l : kLibraries)
            extra += "\n[vmlib_vm_" + std::string(l.tag) + "]\nDriver = " + l.driver + "\nURLString = " +
                     Props(g_pg, "krs_vmlib") + "\nUID = " + g_pg.trustUser + "\nJavaVM = /nowhere/dsn\n";
        ASSERT_TRUE(SetUpPrivateIni(g_pg, "vmlib_", extra));
        const char *home = getenv("JAVA_HOME");
        ASSERT_TRUE(home && *home) << "the test environment names the build's JDK in JAVA_HOME";
        const std::string javaLib = g_pg.state + "/javalib/";
        const std::string section = "[HKEY_LOCAL_MACHINE\\Software\\Kestrune Software\\6.0]\n";
        const std::string d = TestDir();
        WriteFile(d + "/reg_vm_nowhere.ini", section + "BNLibs=" + javaLib + "\nJavaVM=/nowhere/reg/libjvm.so\n");
        WriteFile(d + "/reg_vm_file.ini",
                  section + "BNLibs=" + javaLib + "\nJavaVM=" + home + "/lib/server/libjvm.so\n");
        WriteFile(d + "/reg_empty_javalib.ini", section + "BNLibs=" + d + "/emptyjava/\n");
        WriteFile(d + "/reg_no_bnlibs.ini", section + "InstallDirX=/nowhere\n");
        WriteFile(d + "/reg_unreadable.ini", section + "BNLibs=" + javaLib + "\n");
        ASSERT_EQ(chmod((d + "/reg_unreadable.ini").c_str(), 0), 0);
        ASSERT_EQ(chmod(d.c_str(), 0755), 0);
        std::string why;
        ASSERT_TRUE(g_readable.Make(g_pg, "vmlib_readable_", &why)) << why;
        ASSERT_EQ(mkdir((d + "/emptyjava").c_str(), 0700), 0);
        // A shared library where a Java home keeps libjvm.so, without the
        // VM's functions.
        ASSERT_EQ(std::system(("mkdir -p '" + d + "/notavm/lib/server' && cp '" + g_pg.libdir +
                               "/libkrslogon.so' '" + d + "/notavm/lib/server/libjvm.so'")
                                  .c_str()),
                  0);
        // A library whose constructor leaves a marker, as a library and as a
        // Java home: what a connection string names must never run.
        WriteFile(d + "/evil.c", "#include <stdio.h>\n__attribute__((constructor)) static void ran(void) {\n"
                                 "  FILE *f = fopen(\"" +
                                     Marker() + "\", \"w\"); if (f) fclose(f); }\n");
        ASSERT_EQ(std::system(("cc -shared -fPIC -o '" + d + "/evil.so' '" + d + "/evil.c' && mkdir -p '" + d +
                               "/evilhome/lib/server' && cp '" + d + "/evil.so' '" + d +
                               "/evilhome/lib/server/libjvm.so'")
                                  .c_str()),
                  0);
    }
    void TearDown() override
    {
        if (!getenv(kChildVar))
            RemovePrivateFiles();
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new VmLibraryEnv);

// One case: the child's environment ("NAME=value" words for env(1), "-u
// NAME" to remove), the registry file (a private one's name, "" for the
// fixture's), the data source ("vmlib_" or "vmlib_vm_" before the library's
// tag), extra connection keywords, and the SQLSTATE of the failure ("" for a
// connect that must answer).  The texts that must and must not be in the
// diagnostics may hold {home} (the build's JDK), {dir} (the private files)
// and {registry} (the registry file).  A state of class 01 is a connect that
// answers with that warning first.
struct Case {
    const char *name;
    const char *env;
    const char *registry;
    const char *dsn;
    const char *keywords;
    const char *state;
    std::vector<const char *> must;
    std::vector<const char *> mustNot;
};

// clang-format off
const Case kCases[] = {
    // A connection string's JavaVM is ignored: nothing it names is loaded.
    {"ConnectionStringSettingIgnored", "", "", "vmlib_", "JavaVM=/nowhere/jdk", "01S00",
     {"Invalid connection string attribute: JavaVM is ignored: the Java VM is chosen only by the data source's "
      "JavaVM, the registry file or JAVA_HOME"},
     {"/nowhere/jdk/lib"}},
    {"ConnectionStringLibraryNotLoaded", "", "", "vmlib_", "JavaVM={dir}/evil.so", "01S00",
     {"JavaVM is ignored"}, {"evil"}},
    {"ConnectionStringHomeNotLoaded", "", "", "vmlib_", "JavaVM={dir}/evilhome", "01S00",
     {"JavaVM is ignored"}, {"evilhome"}},
    {"ConnectionStringSettingNotTaken", "JAVA_HOME=/nowhere/home", "", "vmlib_", "javavm={home}", "08001",
     {"tried JAVA_HOME=/nowhere/home: /nowhere/home/lib/server/libjvm.so: cannot open shared object file",
      "javavm is ignored", "[Kestrune]"},
     {"(connection string)", "file not found", "Can't open lib"}},
    // A JavaVM setting that points nowhere is the error; JAVA_HOME is not tried.
    {"DataSourceSettingNowhere", "", "", "vmlib_vm_", "", "08001",
     {"tried JavaVM=/nowhere/dsn (data source vmlib_vm_", "/nowhere/dsn/lib/server/libjvm.so: cannot open",
      "openjdk-17-jre-headless"},
     {"{home}", "file not found"}},
    {"RegistrySettingNowhere", "", "reg_vm_nowhere.ini", "vmlib_", "", "08001",
     {"tried JavaVM=/nowhere/reg/libjvm.so (registry file {registry}): ",
      "/nowhere/reg/libjvm.so: cannot open shared object file", "openjdk-17-jre-headless"},
     {"{home}", "file not found"}},
    {"JavaHomeNowhere", "JAVA_HOME=/nowhere/home", "", "vmlib_", "", "08001",
     {"tried JAVA_HOME=/nowhere/home: /nowhere/home/lib/server/libjvm.so: cannot open shared object file",
      "/nowhere/home/jre/lib/amd64/server/libjvm.so: cannot open shared object file", "openjdk-17-jre-headless"},
     {"file not found"}},
    {"JavaHomeWithoutVm", "JAVA_HOME={dir}/notavm", "", "vmlib_", "", "08001",
     {"tried JAVA_HOME={dir}/notavm: {dir}/notavm/lib/server/libjvm.so: not a Java VM library",
      "openjdk-17-jre-headless"},
     {}},
    // The VM found.
    {"BuildsJdkWithoutJavaHome", "-u JAVA_HOME", "", "vmlib_", "", "", {}, {}},
    {"JavaHome", "", "", "vmlib_", "", "", {}, {}},
    {"RegistrySettingNamesTheLibrary", "JAVA_HOME=/nowhere/home", "reg_vm_file.ini", "vmlib_", "", "", {}, {}},
    // The JDBC driver's jar not on the class path.
    {"JavaLibraryDirectoryWithoutJar", "", "reg_empty_javalib.ini", "vmlib_", "", "HY000",
     {"The JDBC driver's class org.postgresql.ds.PGPoolingDataSource is not on the driver's class path "
      "{dir}/emptyjava/postgresql-8.1-405.jdbc3.jar (missing)",
      "the Java library directory {dir}/emptyjava/ is BNLibs of the registry file {registry}",
      "install libpostgresql-jdbc-java", "scripts/install.sh", "java.lang.ClassNotFoundException"},
     {}},
    // A registry file that is missing or cannot be read: what names or opens
    // one, not the jar's package.  "-" leaves KRS_REGISTRY_FILE unset;
    // {readable} is the environment of the copies user 65534 reads, as whom
    // the unreadable file's case runs.
    {"RegistryFileMissing", "", "no_registry.ini", "vmlib_", "", "HY000",
     {"the registry file {registry} that KRS_REGISTRY_FILE names does not exist: set KRS_REGISTRY_FILE to the "
      "registry.ini of the driver's installation (<prefix>/etc/kestrune/registry.ini of an installation by a user "
      "who is not root)",
      "java.lang.ClassNotFoundException"},
     {"install libpostgresql-jdbc-java", "as root"}},
    {"RegistryVariableNotSet", "", "-", "vmlib_", "", "HY000",
     {"the registry file /etc/kestrune/registry.ini does not exist (KRS_REGISTRY_FILE is not set): set "
      "KRS_REGISTRY_FILE to the registry.ini of the driver's installation (<prefix>/etc/kestrune/registry.ini of an "
      "installation by a user who is not root), or install kestrune-odbc or run scripts/install.sh as root"},
     {"install libpostgresql-jdbc-java"}},
    {"RegistryFileUnreadable", "{readable} KRS_VMLIB_USER=1", "reg_unreadable.ini", "krs_", "", "HY000",
     {"the registry file {registry} cannot be read (Permission denied): give the application's user read access "
      "to it, or set KRS_REGISTRY_FILE to a registry file that user can read"},
     {"has no BNLibs", "does not exist", "install libpostgresql-jdbc-java"}},
    {"RegistryFileWithoutBNLibs", "", "reg_no_bnlibs.ini", "vmlib_", "", "HY000",
     {"the registry file {registry} has no BNLibs under [HKEY_LOCAL_MACHINE\\Software\\Kestrune Software\\6.0]",
      "install libpostgresql-jdbc-java"},
     {}},
};
// clang-format on

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

std::string Fill(std::string text, const std::string &registry)
{
    const std::pair<const char *, std::string> marks[] = {{"{home}", getenv("JAVA_HOME") ? getenv("JAVA_HOME") : ""},
                                                          {"{dir}", TestDir()},
                                                          {"{registry}", registry},
                                                          {"{readable}", g_readable.Env()}};
    for (const auto &[mark, value] : marks)
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, strlen(mark), value);
    return text;
}

ConnectOutcome Parse(const std::string &out)
{
    ConnectOutcome o;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        ReadReportLine(line, &o);
    return o;
}

class VmLibrary : public ::testing::TestWithParam<std::tuple<Library, Case>> {};

TEST_P(VmLibrary, ConnectsOrSaysWhatItTried)
{
    if (getenv(kChildVar))
        GTEST_SKIP() << "this is the case's process";
    const Library &lib = std::get<0>(GetParam());
    const Case &c = std::get<1>(GetParam());
    const bool unset = strcmp(c.registry, "-") == 0;
    if (unset && access(kMachineRegistry, F_OK) == 0)
        GTEST_SKIP() << kMachineRegistry << " exists on this machine";
    const std::string registry = unset         ? std::string(kMachineRegistry)
                                 : *c.registry ? TestDir() + "/" + c.registry
                                               : std::string(getenv("KRS_REGISTRY_FILE"));
    std::string in = std::string("DSN=") + c.dsn + lib.tag;
    if (*c.keywords)
        in += ";" + Fill(c.keywords, registry);
    const std::string cmd = "env " + std::string(unset ? "-u KRS_REGISTRY_FILE " : "") + Fill(c.env, registry) +
                            (unset ? std::string() : " KRS_REGISTRY_FILE='" + registry + "'") + " " + kChildVar +
                            "='" + in + "' '" + SelfPath() + "' --gtest_filter=VmLibraryChild.* 2>&1";
    std::string out;
    const int status = RunCaptured(cmd, &out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd << "\n"
                                                               << out;
    const ConnectOutcome o = Parse(out);
    EXPECT_NE(access(Marker().c_str(), F_OK), 0) << "a library the connection string named ran\n"
                                                 << out;
    if (!*c.state) {
        EXPECT_TRUE(o.rc == "0" || o.rc == "1") << out;
        EXPECT_EQ(o.answer, "42") << out;
        return;
    }
    const bool warning = strncmp(c.state, "01", 2) == 0;
    EXPECT_EQ(o.rc, warning ? "1" : "-1") << out;
    if (warning) {
        EXPECT_EQ(o.answer, "42") << out;
    }
    ASSERT_FALSE(o.states.empty()) << out;
    EXPECT_EQ(o.states.front(), c.state) << out;
    for (const char *text : c.must)
        EXPECT_NE(o.messages.find(Fill(text, registry)), std::string::npos) << Fill(text, registry) << "\n"
                                                                            << out;
    for (const char *text : c.mustNot)
        EXPECT_EQ(o.messages.find(Fill(text, registry)), std::string::npos) << Fill(text, registry) << "\n"
                                                                            << out;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, VmLibrary, ::testing::Combine(::testing::ValuesIn(kLibraries), ::testing::ValuesIn(kCases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
