// The ODBC API trace and its XA companion: names, header and closing lines,
// the writers, the registry setting, symbolic links, "stderr" and passwords.
#include "odbc/trace.h"

#include <gtest/gtest.h>
#include <sql.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "odbc/errors.h"
#include "platform/sysinfo.h"
#include "util/strutil.h"

namespace {

// Reads the file as raw bytes. A path that cannot be opened yields an empty string rather than an
// error, so tests can compare contents or sizes directly.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits on '\n' only. A final newline adds no empty element, but an empty line in the middle
// does: "a\n\nb\n" gives "a", "", "b". The exact line counts in the tests depend on this.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Uses lstat, so a symbolic link counts as existing even when it dangles, and its target is never
// consulted.
bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// True when text has the shape: '9' a digit, 'A' an upper-case letter, 'a' a
// lower-case letter, any other character itself.
bool Shaped(const std::string &text, const std::string &shape) {
    // A length mismatch fails at once, so every '9' in a shape stands for exactly one digit. For
    // example, "Ab3" matches "Aa9", but "ab3" fails on the first character.
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i], s = shape[i];
        bool ok = s == '9' ? (c >= '0' && c <= '9')
                : s == 'A' ? (c >= 'A' && c <= 'Z')
                : s == 'a' ? (c >= 'a' && c <= 'z')
                : c == s;
        if (!ok) return false;
    }
    return true;
}

// Besides the character shape, checks that the three letters at offset 14 are a weekday and those
// at offset 18 are a month. "** started on " is 14 characters long, and the weekday plus a space
// fills offsets 14 to 17.
bool IsStartedLine(const std::string &l) {
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!Shaped(l, "** started on Aaa Aaa 99 99:99:99 9999 **")) return false;
    bool day = false, month = false;
    for (const char *d : days) day |= l.compare(14, 3, d) == 0;
    for (const char *m : months) month |= l.compare(18, 3, m) == 0;
    return day && month;
}

// Only the shape is checked here; weekday and month names are not validated as they are for the
// started line.
bool IsFinishedLine(const std::string &l) {
    return Shaped(l, "** finished on Aaa Aaa 99 99:99:99 9999 **");
}

// Fixture for every trace test: each one gets a fresh directory under /tmp, an empty registry file
// and no KRS_DEBUGFILE, so tracing stays off until a test names a file. TearDown closes both
// traces and removes the directory, so a test that fails midway still leaves nothing open.
class TraceTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so tmpl holds the created directory's path
        // afterwards.
        char tmpl[] = "/tmp/krs_trace_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // An empty registry: only KRS_DEBUGFILE can switch tracing on.
        WriteRegistry("");
        unsetenv("KRS_DEBUGFILE");
        // Fixes the umask so the 0644 mode expected of a trace file does not depend on the
        // environment the tests run in.
        umask(022);
    }

    void TearDown() override {
        // The XA trace is closed first because closing it writes its closing lines into the ODBC
        // trace, as ProcessIdNameAndXaCompanion shows. Closing a trace that is not open does
        // nothing.
        TR_Close(TR_KIND_XA);
        TR_Close(TR_KIND_ODBC);
        unsetenv("KRS_DEBUGFILE");
        unsetenv("KRS_REGISTRY_FILE");
        // The path is wrapped in single quotes for the shell; mkdtemp names taken from this
        // template contain none.
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Writes the text as the registry file and points KRS_REGISTRY_FILE at it, so TR_Open reads
    // its DebugFile setting from here.
    void WriteRegistry(const std::string &text) {
        std::string path = dir + "/registry.ini";
        std::ofstream(path) << text;
        setenv("KRS_REGISTRY_FILE", path.c_str(), 1);
    }

    // The process id in decimal, which is the form the $P escape expands to.
    std::string Pid() { return std::to_string(PL_ProcessId()); }
};

// ---- names ---------------------------------------------------------------

TEST_F(TraceTest, ExpandsNameEscapes) {
    char user[256];
    // If the user name cannot be read, the $U and $u cases expect it to expand to nothing.
    std::string u = PL_UserName(user, sizeof user) ? user : "";
    // Rules in the table: "$$" gives one '$'. $H and $h give "C:\". $P and $p give the process id,
    // and $U and $u give the user. Any other letter or digit after '$', and a lone trailing '$',
    // vanish. The XA kind appends "-xa" after expansion, even to an empty name.
    struct {
        const char *name;
        int kind;
        std::string expect;
    } cases[] = {
        {"/tmp/plain.log", TR_KIND_ODBC, "/tmp/plain.log"},
        {"a$$b", TR_KIND_ODBC, "a$b"},
        {"$$$$", TR_KIND_ODBC, "$$"},
        {"$Htrace", TR_KIND_ODBC, "C:\\trace"},
        {"$htrace", TR_KIND_ODBC, "C:\\trace"},
        {"/tmp/t$P.log", TR_KIND_ODBC, "/tmp/t" + Pid() + ".log"},
        {"/tmp/t$p.log", TR_KIND_XA, "/tmp/t" + Pid() + ".log-xa"},
        {"u-$U", TR_KIND_ODBC, "u-" + u},
        {"u-$u", TR_KIND_ODBC, "u-" + u},
        {"a$qb", TR_KIND_ODBC, "ab"},
        {"a$1b", TR_KIND_ODBC, "ab"},
        {"end$", TR_KIND_ODBC, "end"},
        {"end$", TR_KIND_XA, "end-xa"},
        {"", TR_KIND_XA, "-xa"},
    };
    for (const auto &c : cases) {
        char out[512];
        // c.name labels each failure; ASSERT stops at the first name that expands at all wrongly.
        ASSERT_TRUE(TR_ExpandName(c.name, c.kind, out, sizeof out)) << c.name;
        EXPECT_EQ(std::string(out), c.expect) << c.name;
    }
}

TEST_F(TraceTest, ExpandsTimeEscape) {
    char out[64];
    ASSERT_TRUE(TR_ExpandName("t$T.log", TR_KIND_ODBC, out, sizeof out));
    // The clock value changes between runs, so only the layout is checked: eight digits, a dash,
    // then six digits.
    EXPECT_TRUE(Shaped(out, "t99999999-999999.log")) << out;
    ASSERT_TRUE(TR_ExpandName("t$t", TR_KIND_ODBC, out, sizeof out));
    EXPECT_TRUE(Shaped(out, "t99999999-999999")) << out;
}

TEST_F(TraceTest, NameThatDoesNotFitIsRefused) {
    // An 8-byte buffer holds 7 characters plus the terminator. "1234567" fits, and "12345678" is
    // refused with out left empty. For XA, "12345" plus "-xa" needs 8 characters, one too many.
    // Three process ids need at least 3 characters plus a terminator, so 3 bytes can never hold
    // them. A null name is refused.
    char out[8];
    EXPECT_FALSE(TR_ExpandName("12345678", TR_KIND_ODBC, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(TR_ExpandName("1234567", TR_KIND_ODBC, out, sizeof out));
    EXPECT_FALSE(TR_ExpandName("12345", TR_KIND_XA, out, sizeof out));
    EXPECT_FALSE(TR_ExpandName("$P$P$P", TR_KIND_ODBC, out, 3));
    EXPECT_FALSE(TR_ExpandName(nullptr, TR_KIND_ODBC, out, sizeof out));
}

// ---- files -----------------------------------------------------------------

TEST_F(TraceTest, OdbcTraceHasHeaderLinesAndClosingLines) {
    std::string path = dir + "/odbc.trc";
    setenv("KRS_DEBUGFILE", path.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    // State 2 means a file is open; StderrReceivesBothTracesAndStaysOpen shows 1 for standard
    // error, and 0 means off.
    ASSERT_EQ(TR_State(), 2);
    ASSERT_NE(TR_Stream(TR_KIND_ODBC), nullptr);
    // The leading "\n" produces the blank l[2]. %lX prints upper-case hex without a prefix, so
    // 0x1A becomes "1A". Each TR_Printf ends its own line.
    TR_Printf("\n[%lX] SQL%s hDbc=%lX", 0x1AUL, "Connect", 0xDBC0001UL);
    TR_Printf("line %d of %s", 2, "two");
    TR_Close(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 0);
    EXPECT_EQ(TR_Stream(TR_KIND_ODBC), nullptr);

    // The eight lines are the header, the started line, a blank, the two traced lines, a blank,
    // the finished line and "** normal end **".
    std::vector<std::string> l = Lines(ReadFile(path));
    ASSERT_EQ(l.size(), 8u) << ReadFile(path);
    EXPECT_EQ(l[0], std::string("** Kestrune ODBC Trace file for ") + SYS_ProgramName() + " **");
    EXPECT_TRUE(IsStartedLine(l[1])) << l[1];
    EXPECT_EQ(l[2], "");
    EXPECT_EQ(l[3], "[1A] SQLConnect hDbc=DBC0001");
    EXPECT_EQ(l[4], "line 2 of two");
    EXPECT_EQ(l[5], "");
    EXPECT_TRUE(IsFinishedLine(l[6])) << l[6];
    EXPECT_EQ(l[7], "** normal end **");

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // With the fixture's umask 022, the trace file comes out readable by all and writable only by
    // its owner.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Writing after close reaches nothing.
    TR_Printf("late");
    // Writes after close are dropped, so the line count is still eight.
    EXPECT_EQ(Lines(ReadFile(path)).size(), 8u);
}

TEST_F(TraceTest, ProcessIdNameAndXaCompanion) {
    // The $P in the environment value expands for both traces. The XA file takes the ODBC name
    // plus "-xa", as the two paths below expect.
    setenv("KRS_DEBUGFILE", (dir + "/t$P.log").c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    TR_Open(TR_KIND_XA);
    std::string odbc = dir + "/t" + Pid() + ".log";
    std::string xa = odbc + "-xa";
    ASSERT_TRUE(Exists(odbc));
    ASSERT_TRUE(Exists(xa));

    // A first argument of 1 prefixes the calling thread's id in brackets; 0 writes the text alone,
    // as x[3] and x[4] check. A value of 0 printed with %lX is "0".
    TR_XaPrintf(1, "xa_switch_open(%s, %d, %lX)", "pg", 1, 0UL);
    TR_XaPrintf(0, "Agent does not support XA");
    TR_Close(TR_KIND_XA);
    EXPECT_EQ(TR_State(), 2) << "the ODBC trace is still open";
    TR_Printf("after");

    std::vector<std::string> x = Lines(ReadFile(xa));
    ASSERT_EQ(x.size(), 5u) << ReadFile(xa);
    EXPECT_EQ(x[0], "** Kestrune XA Trace File **");
    EXPECT_TRUE(IsStartedLine(x[1])) << x[1];
    EXPECT_EQ(x[2], "");
    EXPECT_EQ(x[3], "[" + std::to_string(PL_ThreadId()) + "] xa_switch_open(pg, 1, 0)");
    EXPECT_EQ(x[4], "Agent does not support XA");

    // Closing the XA trace writes its closing lines into the ODBC trace.
    std::vector<std::string> o = Lines(ReadFile(odbc));
    // o[0] and o[1] are the ODBC header and started line, o[2] to o[4] are the XA trace's closing
    // lines, and "after" proves the ODBC stream still works.
    ASSERT_EQ(o.size(), 6u) << ReadFile(odbc);
    EXPECT_EQ(o[2], "");
    EXPECT_TRUE(IsFinishedLine(o[3])) << o[3];
    EXPECT_EQ(o[4], "** normal end **");
    EXPECT_EQ(o[5], "after");
}

// A second open of an already open trace is ignored: the stream pointer is unchanged, and "kept",
// written before it, is still in the file rather than truncated away.
TEST_F(TraceTest, OpenTwiceKeepsTheFirstStream) {
    std::string path = dir + "/twice.trc";
    setenv("KRS_DEBUGFILE", path.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    FILE *first = TR_Stream(TR_KIND_ODBC);
    TR_Printf("kept");
    TR_Open(TR_KIND_ODBC);
    EXPECT_EQ(TR_Stream(TR_KIND_ODBC), first);
    TR_Close(TR_KIND_ODBC);
    EXPECT_NE(ReadFile(path).find("kept\n"), std::string::npos);
}

TEST_F(TraceTest, ExistingFileIsTruncated) {
    std::string path = dir + "/old.trc";
    std::ofstream(path) << std::string(5000, 'o');
    setenv("KRS_DEBUGFILE", path.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    TR_Close(TR_KIND_ODBC);
    // Looks for a run of eleven 'o' characters rather than any 'o', since the header and date
    // lines can hold single ones.
    EXPECT_EQ(ReadFile(path).find('o' + std::string(10, 'o')), std::string::npos);
}

// When the trace path is a symbolic link, opening fails outright: state 0, no stream, and the
// link's target keeps its contents.
TEST_F(TraceTest, SymbolicLinkIsNotFollowed) {
    std::string target = dir + "/victim";
    std::string link = dir + "/link.trc";
    std::ofstream(target) << "precious";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    setenv("KRS_DEBUGFILE", link.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 0);
    EXPECT_EQ(TR_Stream(TR_KIND_ODBC), nullptr);
    TR_Printf("must not land anywhere");
    EXPECT_EQ(ReadFile(target), "precious");

    // A dangling link is not followed into a new file either.
    std::string dangling = dir + "/dangling.trc";
    std::string nowhere = dir + "/created-through-link";
    // A dangling link fails too, and the file it points at is not created.
    ASSERT_EQ(symlink(nowhere.c_str(), dangling.c_str()), 0);
    setenv("KRS_DEBUGFILE", dangling.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 0);
    EXPECT_FALSE(Exists(nowhere));
}

// A write-only open of a FIFO with no reader would normally wait for one. This test finishes only
// if TR_Open returns, and tracing is left off.
TEST_F(TraceTest, FifoWithoutReaderDoesNotBlock) {
    std::string fifo = dir + "/fifo.trc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("KRS_DEBUGFILE", fifo.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 0);
}

// With no setting, both opens leave tracing off, and the writers and close do nothing. An empty
// value, a missing directory and a kind outside the two known ones are all quietly ignored.
TEST_F(TraceTest, UnconfiguredOrUnopenableLeavesTracingOff) {
    TR_Open(TR_KIND_ODBC);
    TR_Open(TR_KIND_XA);
    EXPECT_EQ(TR_State(), 0);
    TR_Printf("nothing");
    TR_XaPrintf(1, "nothing");
    TR_Close(TR_KIND_ODBC);

    setenv("KRS_DEBUGFILE", "", 1);
    TR_Open(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 0);

    setenv("KRS_DEBUGFILE", (dir + "/no/such/dir/t.log").c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 0);
    EXPECT_EQ(TR_Stream(TR_KIND_ODBC), nullptr);

    TR_Open(7);
    TR_Close(-1);
    EXPECT_EQ(TR_Stream(5), nullptr);
}

// The DebugFile value under the driver's ODBC key names the file. "$$" expands to '$' here just as
// it does in the environment value.
TEST_F(TraceTest, RegistryValueNamesTheFile) {
    std::string path = dir + "/reg$$.trc";
    WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrune Software\\"
        "Kestrune PostgreSQL Driver (Brennic Edition)(Unicode)\\ODBC]\n"
        "DebugFile=" + path + "\n");
    TR_Open(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 2);
    TR_Close(TR_KIND_ODBC);
    EXPECT_TRUE(Exists(dir + "/reg$.trc"));

    // The environment variable wins over the registry.
    std::string envPath = dir + "/env.trc";
    // With both set, the environment variable is used instead of the registry value.
    setenv("KRS_DEBUGFILE", envPath.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    TR_Close(TR_KIND_ODBC);
    EXPECT_TRUE(Exists(envPath));
}

// A value with the "expand:" prefix is not taken as a file name, so tracing stays off.
TEST_F(TraceTest, ExpandableRegistryValueIsNotASetting) {
    WriteRegistry(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrune Software\\"
        "Kestrune PostgreSQL Driver (Brennic Edition)(Unicode)\\ODBC]\n"
        "DebugFile=expand:" + dir + "/x.trc\n");
    TR_Open(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 0);
}

// The name "stderr" sends both traces to standard error, with state 1. Closing them must not close
// descriptor 2: the later fputs and the F_GETFD check confirm it is still valid.
TEST_F(TraceTest, StderrReceivesBothTracesAndStaysOpen) {
    setenv("KRS_DEBUGFILE", "stderr", 1);
    testing::internal::CaptureStderr();
    TR_Open(TR_KIND_ODBC);
    TR_Open(TR_KIND_XA);
    EXPECT_EQ(TR_State(), 1);
    EXPECT_EQ(TR_Stream(TR_KIND_ODBC), stderr);
    TR_Printf("odbc line");
    TR_XaPrintf(0, "xa line");
    TR_Close(TR_KIND_XA);
    TR_Close(TR_KIND_ODBC);
    EXPECT_EQ(TR_State(), 0);
    fputs("still usable\n", stderr);
    std::string out = testing::internal::GetCapturedStderr();

    EXPECT_NE(out.find(std::string("** Kestrune ODBC Trace file for ") + SYS_ProgramName() + " **\n"),
              std::string::npos);
    EXPECT_NE(out.find("** Kestrune XA Trace File **\n"), std::string::npos);
    EXPECT_NE(out.find("odbc line\n"), std::string::npos);
    EXPECT_NE(out.find("xa line\n"), std::string::npos);
    EXPECT_NE(out.find("** normal end **\n"), std::string::npos);
    EXPECT_NE(out.find("still usable\n"), std::string::npos);
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
}

// ---- writers -------------------------------------------------------------

TEST_F(TraceTest, LongLinesAreWrittenWhole) {
    // 9000 characters plus brackets; the test looks for the whole bracketed run followed by a
    // newline, so any fixed formatting limit shorter than this would fail it.
    std::string path = dir + "/long.trc";
    setenv("KRS_DEBUGFILE", path.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    std::string big(9000, 'L');
    TR_Printf("[%s]", big.c_str());
    TR_Close(TR_KIND_ODBC);
    EXPECT_NE(ReadFile(path).find("[" + big + "]\n"), std::string::npos);
}

TEST_F(TraceTest, ConcurrentLinesNeverInterleaveWithinALine) {
    std::string path = dir + "/threads.trc";
    setenv("KRS_DEBUGFILE", path.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    // Four threads each write 200 lines of 300 copies of their own letter. Any line starting with
    // 'T' must be exactly one thread's line, and each thread must be counted 200 times.
    const int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::string body(300, char('a' + t));
            for (int i = 0; i < kLines; ++i) TR_Printf("T%d %s", t, body.c_str());
        });
    }
    for (auto &th : threads) th.join();
    TR_Close(TR_KIND_ODBC);
    int counts[kThreads] = {};
    for (const std::string &l : Lines(ReadFile(path))) {
        // Header and date lines start with '*' and blank lines are empty, so both are skipped.
        if (l.size() < 2 || l[0] != 'T') continue;
        // Interleaving would break either the 0 to 3 range check or the exact equality on the next
        // lines.
        int t = l[1] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << l;
        EXPECT_EQ(l, "T" + std::to_string(t) + " " + std::string(300, char('a' + t)));
        ++counts[t];
    }
    for (int c : counts) EXPECT_EQ(c, kLines);
}

TEST_F(TraceTest, PasswordsNeverReachTheFile) {
    std::string path = dir + "/pwd.trc";
    setenv("KRS_DEBUGFILE", path.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    TR_Open(TR_KIND_XA);
    TR_Printf("connStr=[%s]",
              "DSN=pg;UID=me;PWD=s3cret;URL=jdbc:postgresql://h/db?user=me&password=hunter2");
    TR_Printf("DSN=%s;UID=%s;PWD=***", "pg", "me");
    // The secret sits after 3000 characters, so masking must cover the whole formatted line, not
    // just its start.
    TR_Printf("%s", std::string(3000, 'x').append(";pwd={a;b}s3cret2").c_str());
    TR_XaPrintf(1, "open %s", "DSN=pg;Pwd=xas3cret");
    TR_Close(TR_KIND_XA);
    TR_Close(TR_KIND_ODBC);
    // The XA path is the ODBC path plus "-xa" because this KRS_DEBUGFILE value holds no escapes.
    std::string all = ReadFile(path) + ReadFile(path + "-xa");
    EXPECT_EQ(all.find("s3cret"), std::string::npos) << all.substr(0, 400);
    EXPECT_EQ(all.find("hunter2"), std::string::npos);
    // The name is kept and only its value becomes "***". In the URL, "password=hunter2" is masked
    // through to the end of the argument.
    EXPECT_NE(all.find("connStr=[DSN=pg;UID=me;PWD=***;URL=jdbc:postgresql://h/db?user=me&password=***\n"),
              std::string::npos);
    EXPECT_NE(all.find("DSN=pg;UID=me;PWD=***\n"), std::string::npos);
}

TEST(TraceMask, MasksSecretKeywordValues) {
    // The value after a matching name becomes "***" up to ';' or a newline, or to the end. A
    // braced value runs to its closing '}' and then on to ';', with "}}" standing for '}'. For
    // example, "PWD= {a}}}};" has no lone closing brace, so masking runs to the end. A name
    // without '=' is left alone. '&' ends the value in "?password=p&x=1" but not in "PWD=a&b;".
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"DSN=a;PWD=x;UID=b", "DSN=a;PWD=***;UID=b"},
        {"pwd=longer secret;UID=u", "pwd=***;UID=u"},
        {"connStr=[PWD=a]b]", "connStr=[PWD=***"},
        {"PWD={a;b};UID=c", "PWD=***;UID=c"},
        {"PWD={unclosed", "PWD=***"},
        {"PWD=", "PWD=***"},
        {"PWD = x;", "PWD =***;"},
        {"PWD={a;b}tail;UID=c", "PWD=***;UID=c"},
        // "}}" inside a braced value stands for '}': the value runs on past it.
        {"PWD={a}};b};UID=c", "PWD=***;UID=c"},
        {"PWD={x}};URL={h}}};UID=c", "PWD=***;UID=c"},
        {"PWD= {a}}}}};UID=c", "PWD=***;UID=c"},
        {"PWD= {a}}}};UID=c", "PWD=***"},
        {"PWD={a}}b", "PWD=***"},
        {"a\nPWD=x\nb", "a\nPWD=***\nb"},
        {"?password=p&x=1", "?password=***&x=1"},
        {"PWD=a&b;", "PWD=***;"},
        {"PassWord=p", "PassWord=***"},
        // Any name that holds PASS, PWD or SECRET, or is PW, at any depth.
        {"NEWPWD=a;MYPASSWORD=b;UID=u", "NEWPWD=***;MYPASSWORD=***;UID=u"},
        {"Pasword=a;Passwd=b;PW=c;PWDX=d", "Pasword=***;Passwd=***;PW=***;PWDX=***"},
        {"pqopt={sslpassword=s3 host=h};UID=u", "pqopt={sslpassword=***;UID=u"},
        {"URL={serverName=h;password=p};UID=u", "URL={serverName=h;password=***;UID=u"},
        {"client_secret = x;sslmode=require", "client_secret =***;sslmode=require"},
        {"PWX=keep;UPW=keep;passage", "PWX=keep;UPW=keep;passage"},
        {"key=[PWD] data=[x]", "key=[PWD] data=[x]"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[128];
        // A 128-byte buffer holds every case in the table whole.
        TR_MaskSecrets(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // Output is cut to the buffer: 8 bytes hold 7 characters, so "DSN=abcdefgh" becomes "DSN=abc",
    // while "PWD=***" exactly fits.
    char small[8];
    TR_MaskSecrets("DSN=abcdefgh", small, sizeof small);
    EXPECT_STREQ(small, "DSN=abc");
    TR_MaskSecrets("PWD=abcdefgh", small, sizeof small);
    EXPECT_STREQ(small, "PWD=***");
    // A null input yields an empty string.
    TR_MaskSecrets(nullptr, small, sizeof small);
    EXPECT_STREQ(small, "");
}

TEST_F(TraceTest, DiagnosticRecordsAreTracedWhileTracingIsOn) {
    std::string path = dir + "/diag.trc";
    setenv("KRS_DEBUGFILE", path.c_str(), 1);
    TR_Open(TR_KIND_ODBC);
    // Value-initialized, so the queue starts empty with every field zero.
    ErrQueue q{};
    ERR_Push(&q, "no such table[SQLSTATE:42P01]", 0);
    // The 8-byte buffer cannot hold the 13-character message, and the trace records
    // SUCCESS_WITH_INFO for that call. The traced text drops the "[SQLSTATE:...]" suffix.
    char msg[8];
    ERR_GetRec(&q, 3, ERR_MODE_TAKE, nullptr, nullptr, msg, sizeof msg, nullptr);
    // Setting errNum alone makes the next call trace the driver's standard function sequence error
    // text with its prefix.
    q.errNum = ERR_FUNCTION_SEQUENCE;
    ERR_GetRec(&q, 3, ERR_MODE_TAKE, nullptr, nullptr, nullptr, 0, nullptr);
    // This third call finds nothing left and traces NO_DATA_FOUND.
    ERR_GetRec(&q, 3, ERR_MODE_TAKE, nullptr, nullptr, nullptr, 0, nullptr);
    TR_Close(TR_KIND_ODBC);
    std::string t = ReadFile(path);
    EXPECT_NE(t.find("returning SUCCESS_WITH_INFO\nReturning no such table\n"), std::string::npos) << t;
    EXPECT_NE(t.find("returning [Kestrune][ODBC][Driver]Function sequence error\n"), std::string::npos);
    EXPECT_NE(t.find("returning NO_DATA_FOUND\n"), std::string::npos);
}

}  // namespace
