// The Java bridge's text handling that needs no VM: VM option items,
// property lists, setter names, brace stripping, the back-end error chain and
// the support classes' class files.
#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/connect/j-factory.h"
#include "drv_jdbc/vm/j-serv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Runs jvmSplitOptions over text and copies each item into a std::string before free(buf) releases
// the buffer the call handed back. max defaults to 100, the size of items, so the call is never
// told there is room past the array.
std::vector<std::string> split(const char *text, int max = 100)
{
    char *buf = nullptr;
    char *items[100];
    // n is taken as the item count; items[0] to items[n-1] are read, and nothing past them.
    int n = jvmSplitOptions(text, &buf, items, max);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(items[i]);
    free(buf);
    return out;
}

// An item starts only at a '-' that follows whitespace, so "-Dfoo=a b" keeps its inner blank.
// Blanks, tabs, CR and LF around items are dropped, and empty or all-blank text gives no items.
TEST(VmOptions, ItemsStartAtBlankDash)
{
    struct Case {
        const char *text;
        std::vector<std::string> items;
    } cases[] = {
        {"-Xmx512m  -Dfoo=a b -verbose", {"-Xmx512m", "-Dfoo=a b", "-verbose"}},
        {"   -Xmx256m -Xss1m   ", {"-Xmx256m", "-Xss1m"}},
        {"-Dname=a b", {"-Dname=a b"}},
        {"-Xcheck:jni", {"-Xcheck:jni"}},
        {"\t-a\n-b\r\n", {"-a", "-b"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.text), c.items) << c.text;
}

// 130 items with room for 100: the first 100 are kept in their order ("-D0" to "-D99") and the
// other 30 are dropped, with no failure.
TEST(VmOptions, AtMostOneHundredItems)
{
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += "-D" + std::to_string(i) + " ";
    std::vector<std::string> items = split(text.c_str());
    ASSERT_EQ(items.size(), 100u);
    EXPECT_EQ(items.front(), "-D0");
    EXPECT_EQ(items.back(), "-D99");
}

// The driver leaves the application's signals alone (-Xrs), writes no
// monitoring file (-XX:-UsePerfData), maps the class archives where processes
// share them (after unlocking the diagnostic option that does it), hands the
// native memory the VM frees back to the system, maps the VM's large arrays
// outside the C library's heap (after unlocking the experimental option that
// does it), holds G1's young generation to 40 MB, has an idle G1 heap
// collected and shrunk down to 4 MB, makes G1's regions 1 MB, compiles the
// JDBC driver's catalog and its own classes early, keeps the JDBC driver's
// message readers out of line and runs one compiler thread of each kind unless
// the user's options say otherwise (their own signal setting, monitoring file,
// archive mapping, native heap trimming, array limit, young generation sizes,
// periodic collection, heap sizes or collector, region size, compile
// thresholds, commands for the readers' class, compiler thread count; a
// command for another class leaves the readers' as it is); the user's items
// follow, in their order.
TEST(VmOptions, DriverSettingsYieldToTheUsers)
{
    // The driver's own items, named so each case can state its expected prefix as the subset that
    // survives the user's options.
    const std::string rs = "-Xrs", perf = "-XX:-UsePerfData", young = "-XX:MaxNewSize=40m";
    const std::string unlock = "-XX:+UnlockDiagnosticVMOptions", mapped = "-XX:ArchiveRelocationMode=0";
    const std::string trim = "-XX:TrimNativeHeapInterval=5000";
    const std::string experimental = "-XX:+UnlockExperimentalVMOptions", arrays = "-XX:ArrayAllocatorMallocLimit=128k";
    const std::string periodic = "-XX:G1PeriodicGCInterval=5000", full = "-XX:-G1PeriodicGCInvokesConcurrent";
    const std::string floor = "-XX:MinHeapSize=4m", region = "-XX:G1HeapRegionSize=1m";
    const std::vector<std::string> early = {"-XX:CompileCommand=quiet",
                                            "-XX:CompileCommand=CompileThresholdScaling,org/postgresql/jdbc/PgDatabaseMetaData.*,0.3",
                                            "-XX:CompileCommand=CompileThresholdScaling,kestrune/support/*.*,0.3"};
    // The expected list is before, then early (if set), calls, last and user, in that order, as
    // the loop assembles it. A case that passes {} for calls or last expects the user's item to
    // have removed that driver item.
    struct Case {
        const char *text;
        std::vector<std::string> before;  // the driver's own before early
        // Whether the three early-compile items are expected after before.
        bool early;
        // The user's items as split from text, in their order, always at the end.
        std::vector<std::string> user;
        // the driver's own after early
        std::vector<std::string> calls = {
            "-XX:CompileCommand=dontinline,org/postgresql/core/v3/QueryExecutorImpl.receive*"};
        std::vector<std::string> last = {"-XX:CICompilerCount=2"};  // the driver's own at the end
    } cases[] = {
        {nullptr, {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {}},
        {"-Xcheck:jni", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-Xcheck:jni"}},
        {"-Xmx16m", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full}, true, {"-Xmx16m"}},
        {"-Xms64m", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full}, true, {"-Xms64m"}},
        {"-XX:MaxHeapSize=3m", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full}, true, {"-XX:MaxHeapSize=3m"}},
        {"-XX:InitialHeapSize=64m", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full}, true, {"-XX:InitialHeapSize=64m"}},
        {"-XX:MaxRAMPercentage=5", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full}, true, {"-XX:MaxRAMPercentage=5"}},
        {"-Xmx2g -XX:+UseG1GC", {rs, perf, unlock, mapped, trim, experimental, arrays}, true, {"-Xmx2g", "-XX:+UseG1GC"}},
        {"-XX:+UseParallelGC", {rs, perf, unlock, mapped, trim, experimental, arrays}, true, {"-XX:+UseParallelGC"}},
        {"-XX:-UseSerialGC -Xss2m", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:-UseSerialGC", "-Xss2m"}},
        {"-XX:+UseSerialGC", {rs, perf, unlock, mapped, trim, experimental, arrays}, true, {"-XX:+UseSerialGC"}},
        {"-XX:+UseStringDeduplication", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:+UseStringDeduplication"}},
        {"-XX:G1PeriodicGCInterval=0", {rs, perf, unlock, mapped, trim, experimental, arrays, young, floor, region}, true, {"-XX:G1PeriodicGCInterval=0"}},
        {"-XX:+G1PeriodicGCInvokesConcurrent", {rs, perf, unlock, mapped, trim, experimental, arrays, young, floor, region}, true, {"-XX:+G1PeriodicGCInvokesConcurrent"}},
        {"-Xmn8m", {rs, perf, unlock, mapped, trim, experimental, arrays, periodic, full, floor, region}, true, {"-Xmn8m"}},
        {"-XX:NewSize=64m", {rs, perf, unlock, mapped, trim, experimental, arrays, periodic, full, floor, region}, true, {"-XX:NewSize=64m"}},
        {"-XX:MaxNewSize=200m", {rs, perf, unlock, mapped, trim, experimental, arrays, periodic, full, floor, region}, true, {"-XX:MaxNewSize=200m"}},
        {"-XX:NewRatio=3", {rs, perf, unlock, mapped, trim, experimental, arrays, periodic, full, floor, region}, true, {"-XX:NewRatio=3"}},
        {"-XX:+UnlockExperimentalVMOptions -XX:G1MaxNewSizePercent=30", {rs, perf, unlock, mapped, trim, experimental, arrays, periodic, full, floor, region}, true, {"-XX:+UnlockExperimentalVMOptions", "-XX:G1MaxNewSizePercent=30"}},
        {"-XX:-ReduceSignalUsage", {perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:-ReduceSignalUsage"}},
        {"-XX:+ReduceSignalUsage -XX:+UseG1GC", {perf, unlock, mapped, trim, experimental, arrays}, true, {"-XX:+ReduceSignalUsage", "-XX:+UseG1GC"}},
        {"-XX:CompileThresholdScaling=2", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, false, {"-XX:CompileThresholdScaling=2"}, {}},
        {"-XX:CompileCommand=CompileThresholdScaling,java/*.*,0.5", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, false, {"-XX:CompileCommand=CompileThresholdScaling,java/*.*,0.5"}, {}},
        {"-XX:CompileCommand=exclude,java/lang/String.indexOf", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:CompileCommand=exclude,java/lang/String.indexOf"}},
        {"-XX:ArchiveRelocationMode=1", {rs, perf, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:ArchiveRelocationMode=1"}},
        {"-XX:+UnlockDiagnosticVMOptions -XX:ArchiveRelocationMode=2 -XX:+UseSerialGC", {rs, perf, trim, experimental, arrays}, true, {"-XX:+UnlockDiagnosticVMOptions", "-XX:ArchiveRelocationMode=2", "-XX:+UseSerialGC"}},
        {"-XX:+UnlockDiagnosticVMOptions", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:+UnlockDiagnosticVMOptions"}},
        {"-XX:ArrayAllocatorMallocLimit=1m", {rs, perf, unlock, mapped, trim, young, periodic, full, floor, region}, true, {"-XX:ArrayAllocatorMallocLimit=1m"}},
        {"-XX:TrimNativeHeapInterval=0", {rs, perf, unlock, mapped, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:TrimNativeHeapInterval=0"}},
        {"-XX:+UsePerfData", {rs, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:+UsePerfData"}},
        {"-XX:CompileCommand=inline,org/postgresql/core/v3/QueryExecutorImpl.receiveFields", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:CompileCommand=inline,org/postgresql/core/v3/QueryExecutorImpl.receiveFields"}, {}},
        {"-XX:CompileCommand=inline,org/postgresql/core/VisibleBufferedInputStream.*", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:CompileCommand=inline,org/postgresql/core/VisibleBufferedInputStream.*"}},
        {"-XX:CICompilerCount=4", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:CICompilerCount=4"}, {"-XX:CompileCommand=dontinline,org/postgresql/core/v3/QueryExecutorImpl.receive*"}, {}},
        {"-XX:G1HeapRegionSize=4m", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor}, true, {"-XX:G1HeapRegionSize=4m"}},
        {"-XX:+CICompilerCountPerCPU -XX:TieredStopAtLevel=1", {rs, perf, unlock, mapped, trim, experimental, arrays, young, periodic, full, floor, region}, true, {"-XX:+CICompilerCountPerCPU", "-XX:TieredStopAtLevel=1"}, {"-XX:CompileCommand=dontinline,org/postgresql/core/v3/QueryExecutorImpl.receive*"}, {}},
    };
    for (const Case &c : cases) {
        char *buf = nullptr;
        // 24 slots: the fullest case expects 12 before items, 3 early, 1 call, 1 last and up to 3
        // of the user's (20), which leaves room.
        const char *options[24];
        // A nullptr text, as in the first case, yields the driver's items alone.
        int n = jvmVmOptions(c.text, &buf, options, 24);
        // A negative n is clamped to zero, so got is built from an empty range and the comparison
        // with want fails, instead of the vector being built from a reversed range.
        std::vector<std::string> got(options, options + (n > 0 ? n : 0));
        std::vector<std::string> want = c.before;
        if (c.early)
            want.insert(want.end(), early.begin(), early.end());
        want.insert(want.end(), c.calls.begin(), c.calls.end());
        want.insert(want.end(), c.last.begin(), c.last.end());
        want.insert(want.end(), c.user.begin(), c.user.end());
        EXPECT_EQ(got, want) << (c.text ? c.text : "(none)");
        // buf is freed only after got has copied the strings the options pointed at.
        free(buf);
    }
}

// The VM's collector and pages are left to the VM and the kernel: the driver
// asks for no huge pages and chooses no collector (each made some large
// workloads slower); the user's options still reach the VM.
TEST(VmOptions, NoHugePagesOrCollectorAsked)
{
    // With no options and with an unrelated one, no produced option names HugePages and none picks
    // a collector.
    for (const char *text : {static_cast<const char *>(nullptr), "-Xcheck:jni"}) {
        for (const std::string &option : jvmCreateOptions({}, text)) {
            EXPECT_EQ(option.find("HugePages"), std::string::npos) << option;
            // rfind(prefix, 0) == 0 matches only at position 0, a prefix test. "-XX:+UseSerialGC"
            // counts as choosing. "-XX:-UseSerialGC" does not (minus sign), nor does
            // "-XX:+UseStringDeduplication" (no "GC").
            const bool chooses = option.rfind("-XX:+Use", 0) == 0 && option.find("GC") != std::string::npos;
            EXPECT_FALSE(chooses) << option;
        }
    }
    // The user's own huge-page and collector choices still arrive, as the last two items in the
    // order given.
    const std::vector<std::string> own = jvmCreateOptions({}, "-XX:+UseTransparentHugePages -XX:+UseSerialGC");
    ASSERT_GE(own.size(), 2u);
    EXPECT_EQ(own[own.size() - 2], "-XX:+UseTransparentHugePages");
    EXPECT_EQ(own.back(), "-XX:+UseSerialGC");
}

struct Prop {
    const char *name;
    const char *value;  // nullptr: no '='
};

std::vector<std::pair<std::string, std::string>> parse(const char *text)
{
    std::vector<std::pair<std::string, std::string>> out;
    PropertySlot *list = jc_ParsePropertyList(text);
    EXPECT_NE(list, nullptr);
    for (int i = 0; list && i < PROP_MAX_ITEMS && list[i].name; ++i)
        out.emplace_back(list[i].name, list[i].value ? list[i].value : "<none>");
    jc_FreePropertyList(list);
    return out;
}

TEST(PropertyList, ItemsNamesAndValues)
{
    using P = std::vector<std::pair<std::string, std::string>>;
    // Only a value that opens with '{' is braced, so the ';' inside {a;b} stays in the value.
    EXPECT_EQ(parse("serverName=db1;portNumber=5433;ssl=true;databaseName={a;b}"),
              (P{{"serverName", "db1"}, {"portNumber", "5433"}, {"ssl", "true"}, {"databaseName", "a;b"}}));
    // A braced value runs to its own '}' ("}}" stands for one) and loses its
    // braces; in any other value braces are characters and ';' ends it.
    EXPECT_EQ(parse("databaseName={a;b}}c};serverName=h"), (P{{"databaseName", "a;b}c"}, {"serverName", "h"}}));
    // Here the '{' is not at the value's start, so the first ';' ends the value at "-c x={y" and
    // "z}" becomes a second item, a name with no '='.
    EXPECT_EQ(parse("options=-c x={y;z}"), (P{{"options", "-c x={y"}, {"z}", "<none>"}}));
    // Blanks before the opening brace are skipped, but those inside it stay. In " {}}{ }" the "}}"
    // gives one '}', the inner '{' is a plain character and the final '}' closes, giving "}{ ".
    EXPECT_EQ(parse("a={ x=1 };b= {}}{ }"), (P{{"a", " x=1 "}, {"b", "}{ "}}));
    // An empty item between two ';' becomes an empty name with no value. A trailing ';' adds no
    // item.
    EXPECT_EQ(parse("a=1;;b=2"), (P{{"a", "1"}, {"", "<none>"}, {"b", "2"}}));
    EXPECT_EQ(parse("a=1;"), (P{{"a", "1"}}));
    EXPECT_EQ(parse("flag"), (P{{"flag", "<none>"}}));
    // Only the first '=' splits name from value. Later ones, like the '=' in the URL below, belong
    // to the value.
    EXPECT_EQ(parse("x=a=b"), (P{{"x", "a=b"}}));
    EXPECT_EQ(parse("url=jdbc:postgresql://h:1/d?x=1"), (P{{"url", "jdbc:postgresql://h:1/d?x=1"}}));
}

// A brace fault makes the whole parse return nullptr and names the property in fault.name.
// unclosed is true when the '{' never closes before the end of text. It is false when text ("b")
// follows the closing '}' before the ';'.
TEST(PropertyList, FaultyBracesFailTheParseAndNameTheProperty)
{
    struct {
        const char *text;
        bool unclosed;
    } cases[] = {
        {"serverName=h;databaseName={abc;portNumber=1", true},
        {"databaseName={a}b;serverName=h", false},
    };
    for (const auto &c : cases) {
        PropertyFault fault;
        EXPECT_EQ(jc_ParsePropertyList(c.text, &fault), nullptr) << c.text;
        EXPECT_STREQ(fault.name, "databaseName") << c.text;
        EXPECT_EQ(fault.unclosed, c.unclosed) << c.text;
    }
    // After a good parse the fault record is still written: its name is left empty.
    PropertyFault fault;
    PropertySlot *list = jc_ParsePropertyList("a={b}", &fault);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(fault.name, "");
    jc_FreePropertyList(list);
}

// Null text gives a list, not nullptr, whose first slot has a null name, the same empty result as
// "".
TEST(PropertyList, AbsentTextIsAnEmptyList)
{
    PropertySlot *list = jc_ParsePropertyList(nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0].name, nullptr);
    jc_FreePropertyList(list);
    EXPECT_TRUE(parse("").empty());
}

// 101 items: "p0" to "p99" are kept and "p100" is dropped, without failing the parse.
TEST(PropertyList, AtMostOneHundredItems)
{
    std::string text;
    for (int i = 0; i < 101; ++i)
        text += "p" + std::to_string(i) + "=" + std::to_string(i) + ";";
    auto items = parse(text.c_str());
    ASSERT_EQ(items.size(), 100u);
    EXPECT_EQ(items.back().first, "p99");
}

// The setter is "set" followed by the name with its first letter in upper case. An empty name
// gives "set" alone, and a name already in upper case is unchanged.
TEST(PropertyList, SetterNameCapitalisesTheFirstLetter)
{
    struct Case {
        const char *property;
        const char *setter;
    } cases[] = {
        {"serverName", "setServerName"},
        {"url", "setUrl"},
        {"PortNumber", "setPortNumber"},
        {"", "set"},
    };
    // Sized from PROP_MAX_NAME plus room for the "set" prefix and the terminator.
    char buf[PROP_MAX_NAME + 8];
    for (const Case &c : cases) {
        jc_SetterName(c.property, buf, sizeof buf);
        EXPECT_STREQ(buf, c.setter);
    }
    // A 250-character name yields "set" plus 200 characters ("Q" and 199 'q'), 203 in all, so only
    // the name's first 200 characters are used.
    std::string longName(250, 'q');
    jc_SetterName(longName.c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf), "setQ" + std::string(199, 'q'));
}

// Leading blanks before '{' and trailing ones after '}' go with the one pair removed. A '{' with
// no closing '}' is dropped alone. Text that does not start with '{' after blanks comes back as it
// was, leading blanks included. In "{{x}}" only the outer pair goes, and null gives null.
TEST(StripBraces, OnePairAroundTheText)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"  {a;b}  ", "a;b"},
        {"{a;b", "a;b"},
        {"{}", ""},
        {"a;b", "a;b"},
        {"  a;b", "  a;b"},
        {"{{x}}", "{x}"},
    };
    for (const Case &c : cases) {
        // A writable copy, since jc_StripBraces takes a char* into the text and returns a pointer
        // within it.
        std::string buf = c.in;
        EXPECT_STREQ(jc_StripBraces(&buf[0]), c.out) << c.in;
    }
    EXPECT_EQ(jc_StripBraces(nullptr), nullptr);
}

// Without keep, a post replaces the chain, so after "first" and "second" only "second" remains.
// With keep set, "third" is appended and the count becomes 2. errClear leaves first null.
TEST(ErrChain, KeepFlagAndDrainFormat)
{
    ErrChain chain{};
    errPostMsg(&chain, "first", 15);
    errPostMsg(&chain, "second", 15);
    ASSERT_EQ(errCount(&chain), 1);
    EXPECT_STREQ(chain.first->message, "second");
    chain.keep = 1;
    errPostMsg(&chain, "third", 15);
    EXPECT_EQ(errCount(&chain), 2);
    errClear(&chain);
    EXPECT_EQ(chain.first, nullptr);
}

// A null or empty SQLSTATE is stored as "S1000", and tabs and newlines in the message become
// blanks ("a\tb\n" gives "a b "). number comes from the state: 08004 gives 53, 42000 gives 71, and
// the other states here give 15. The native code 7 is stored unchanged.
TEST(ErrChain, SqlExceptionStatesAndMessages)
{
    struct Case {
        const char *state;
        const char *message;
        int number;
        const char *storedState;
        const char *storedMessage;
    } cases[] = {
        {nullptr, "a\tb\n", 15, "S1000", "a b "},
        {"", "x", 15, "S1000", "x"},
        {"08004", "rejected", 53, "08004", "rejected"},
        {"42000", "syntax", 71, "42000", "syntax"},
        {"28P01", "auth", 15, "28P01", "auth"},
        {"S1000", "general", 15, "S1000", "general"},
    };
    for (const Case &c : cases) {
        ErrChain chain{};
        // The message goes in through a char*, so it is passed as a writable copy.
        std::string msg = c.message;
        int number = 0;
        errPostSQLException(&number, c.state, &msg[0], 7, &chain);
        EXPECT_EQ(number, c.number) << (c.state ? c.state : "null");
        ASSERT_NE(chain.first, nullptr);
        EXPECT_STREQ(chain.first->sqlState, c.storedState);
        EXPECT_STREQ(chain.first->message, c.storedMessage);
        EXPECT_EQ(chain.first->nativeCode, 7);
        errClear(&chain);
    }
}

// A 3000-character message is stored cut to 2047 characters. The record is not freed directly: it
// is appended to a chain and released by errClear.
TEST(ErrChain, LongMessageIsCut)
{
    std::string msg(3000, 'm');
    ErrRec *rec = errNew(msg.c_str(), 0, "S1000");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(std::string(rec->message).size(), 2047u);
    ErrChain chain{};
    errAppend(&chain, rec);
    errClear(&chain);
}
TEST(SupportClasses, ClassFilesLoadOnJava8AndLater)
{
    // Built with javac --release 8: class-file major version 52 (Java 8), so
    // any VM from Java 8 on defines them.
    struct Case {
        const char *name;
        const unsigned char *bytes;
        unsigned len;
    } cases[] = {
        {"XAXid", krs_class_XAXid, krs_class_XAXid_len},
        {"KRSClassLoader", krs_class_KRSClassLoader, krs_class_KRSClassLoader_len},
    };
    for (const Case &c : cases) {
        // More than 10 bytes guarantees bytes 0 to 7 exist for the reads below.
        ASSERT_GT(c.len, 10u) << c.name;
        // The first four bytes, read big-endian, must be the class-file magic 0xCAFEBABE.
        const uint32_t magic = uint32_t{c.bytes[0]} << 24 | uint32_t{c.bytes[1]} << 16 | uint32_t{c.bytes[2]} << 8 | c.bytes[3];
        EXPECT_EQ(magic, 0xCAFEBABEu) << c.name;
        // Bytes 4-5 are the minor version, and bytes 6-7, big-endian, are the major version
        // checked here.
        EXPECT_EQ((c.bytes[6] << 8) | c.bytes[7], 52) << c.name;
    }
}
} // namespace
