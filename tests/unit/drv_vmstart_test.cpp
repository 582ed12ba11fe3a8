// The heap sizes with which the Java VM would end the process as it starts
// (HotSpot 17 exits with "Too small maximum heap" and the like instead of
// answering a JNI error), read from the option sources in the VM's order.
#include "drv_jdbc/vm/j-vmstart.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(VmStart, MemorySizesReadAsTheVmReadsThem)
{
    struct Case {
        const char *text;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"1024", true, 1024},
        {"1k", true, 1024},
        {"3M", true, 3u << 20},
        {"2g", true, 2ull << 30},
        {"1T", true, 1ull << 40},
        {"0x10", true, 16},
        {"0", true, 0},
        {"1.5g", false, 0},
        {"-1", false, 0},
        {"", false, 0},
        {"m", false, 0},
        {"1mb", false, 0},
        {" 1m", false, 0},
        {"99999999999999999999", false, 0},
        {"20000000t", false, 0},  // past 64 bits
    };
    for (const Case &c : cases) {
        uint64_t bytes = 0;
        EXPECT_EQ(jvmParseMemorySize(c.text, &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

// Each case: the items in the VM's order of reading, and a text the problem
// must hold ("" when the VM starts with them, or refuses them with a JNI error).
TEST(VmStart, HeapSizesThatEndTheProcess)
{
    struct Case {
        std::vector<const char *> items;
        const char *found;
    } cases[] = {
        {{"-Xmx1k"}, "the maximum heap -Xmx1k (U) is less than 2 MB"},
        {{"-XX:MaxHeapSize=2097151"}, "\"Too small maximum heap\""},
        {{"-Xmx2m"}, "the maximum heap -Xmx2m (U) is 2 MB,"},
        {{"-Xmx0x10"}, "less than 2 MB"},
        {{"-Xmx100m", "-Xmx1k"}, "-Xmx1k"},  // the last one counts
        {{"-Xmx1k", "-Xmx100m"}, ""},
        {{"-Xmx2049k"}, ""},
        {{"-Xmx64m"}, ""},
        {{"-Xms512k"}, "the initial heap -Xms512k (U) is less than 1 MB"},
        {{"-XX:InitialHeapSize=1048575"}, "\"Too small initial heap\""},
        {{"-Xms1m"}, ""},
        {{"-Xms0"}, ""},  // 0 leaves the size to the VM
        {{"-Xms1k", "-Xms0"}, ""},
        {{"-XX:MinHeapSize=512k"}, "the minimum heap -XX:MinHeapSize=512k (U) is less than 1 MB"},
        {{"-XX:MinHeapSize=0"}, ""},
        {{"-Xms100m", "-Xmx50m"}, "the initial heap -Xms100m (U) is larger than the maximum heap -Xmx50m (U)"},
        {{"-Xmx3m", "-Xms4m"}, "\"Initial heap size set to a larger value than the maximum heap size\""},
        {{"-Xmx3m", "-Xms3m"}, ""},
        {{"-XX:MinHeapSize=100m", "-Xmx50m"}, "\"Incompatible minimum and maximum heap sizes specified\""},
        {{"-Xms5m", "-XX:InitialHeapSize=0", "-Xmx4m"}, "the minimum heap -Xms5m (U) is larger than the maximum"},
        {{"-Xms100m"}, ""},  // the VM raises the maximum to it
        // Sizes the VM refuses with a JNI error.
        {{"-Xmx0"}, ""},
        {{"-Xmx1.5k"}, ""},
        {{"-Xmx"}, ""},
        {{"-Xmx1k", "-Xmx1.5g"}, ""},
        // Other options do not count.
        {{"-Xmn1k", "-XX:MaxNewSize=1k", "-Xss1k", "-XX:MaxMetaspaceSize=1k"}, ""},
    };
    for (const Case &c : cases) {
        std::vector<JvmOptionItem> items;
        std::string shown;
        for (const char *i : c.items) {
            items.push_back({i, "U"});
            shown += std::string(i) + " ";
        }
        const std::string problem = jvmHeapSizeProblem(items);
        if (!*c.found) {
            EXPECT_EQ(problem, "") << shown;
            continue;
        }
        EXPECT_NE(problem.find(c.found), std::string::npos) << shown << "\n"
                                                            << problem;
        EXPECT_EQ(problem.rfind("The Java VM cannot be started: ", 0), 0u) << problem;
        EXPECT_NE(problem.find("ends the application's process as it starts"), std::string::npos) << problem;
    }
}

// JAVA_TOOL_OPTIONS is read before the driver's options, _JAVA_OPTIONS after
// them; each item is named with where it came from.
TEST(VmStart, EnvironmentOptionsInTheVmsOrder)
{
    struct Case {
        const char *toolOptions;
        const char *javaOptions;
        std::vector<std::string> options;
        const char *found;
    } cases[] = {
        {"-Xss1m -Xmx1k", nullptr, {"-Xrs"}, "-Xmx1k (JAVA_TOOL_OPTIONS)"},
        {"-Xmx1k", nullptr, {"-Xmx64m"}, ""},
        {nullptr, "-Xmx1k", {"-Xmx64m"}, "-Xmx1k (_JAVA_OPTIONS)"},
        {nullptr, nullptr, {"-Djava.class.path=.", "-Xmx1k"}, "-Xmx1k (KRS_JVM_OPTS)"},
        {"'-Xms512k'", nullptr, {}, "-Xms512k (JAVA_TOOL_OPTIONS)"},
        {"-Xms100m", "  -Xmx50m  ", {}, "-Xms100m (JAVA_TOOL_OPTIONS) is larger than the maximum heap -Xmx50m (_JAVA_OPTIONS)"},
    };
    for (const Case &c : cases) {
        if (c.toolOptions)
            setenv("JAVA_TOOL_OPTIONS", c.toolOptions, 1);
        else
            unsetenv("JAVA_TOOL_OPTIONS");
        if (c.javaOptions)
            setenv("_JAVA_OPTIONS", c.javaOptions, 1);
        else
            unsetenv("_JAVA_OPTIONS");
        const std::string problem = jvmFatalStartReason(c.options, "KRS_JVM_OPTS");
        if (*c.found) {
            EXPECT_NE(problem.find(c.found), std::string::npos) << problem;
        } else {
            EXPECT_EQ(problem, "");
        }
    }
    unsetenv("JAVA_TOOL_OPTIONS");
    unsetenv("_JAVA_OPTIONS");
}

// A working directory removed after the process entered it: getcwd fails,
// and the VM's system properties cannot be made.
TEST(VmStart, RemovedWorkingDirectory)
{
    const int back = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(back, 0);
    char dir[] = "/tmp/krs-vmstart-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    ASSERT_EQ(rmdir(dir), 0);
    const std::string problem = jvmFatalStartReason({"-Xmx64m"}, "KRS_JVM_OPTS");
    ASSERT_EQ(fchdir(back), 0);
    close(back);
    EXPECT_NE(problem.find("current working directory cannot be determined (getcwd: No such file or directory"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find("Start the application in a directory that exists"), std::string::npos) << problem;
    EXPECT_EQ(jvmFatalStartReason({"-Xmx64m"}, "KRS_JVM_OPTS"), "");
}

}  // namespace
