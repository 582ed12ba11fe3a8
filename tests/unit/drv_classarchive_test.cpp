// The class archive's use: the VM maps it only when it has the size and
// checksum its size file gives and was made from the VM library and the
// jars as they are now (the size and modification time of each, and of the
// link that leads to it); a hard link, a chmod or a reinstall of the same
// file leave it in use.  Otherwise no option names it.
#include "drv_jdbc/vm/j-cds.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
class ClassArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/krs_cds_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = std::string(tmpl) + "/";
        jvm = dir + "libjvm.so";
        target = dir + "postgresql.jar";
        jar = dir + "postgresql-8.1-405.jdbc3.jar";
        archive = dir + DRV_CLASS_ARCHIVE;
        write(jvm, "vm");
        write(target, "jar");
        ASSERT_EQ(symlink(target.c_str(), jar.c_str()), 0);
        writeArchive("archive bytes");
    }

    void TearDown() override { ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0); }

    static void write(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    static std::string ReadFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Sets a file's modification time.
    static void writtenAt(const std::string &path, const timespec &when)
    {
        const timespec times[2] = {when, when};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    static timespec mtimeOf(const std::string &path)
    {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mtim;
    }

    // The archive with its size file, written now, made from `vm` and the jar.
    void writeArchive(const std::string &bytes, const std::string &vm = "")
    {
        write(archive, bytes);
        uint64_t sum = 0;
        ASSERT_TRUE(jvmClassArchiveSum(archive.c_str(), &sum));
        char line[64];
        snprintf(line, sizeof line, "%zu %016llx\n", bytes.size(), static_cast<unsigned long long>(sum));
        write(archive + DRV_CLASS_ARCHIVE_SIZE,
              line + jvmClassArchiveSources((vm.empty() ? jvm : vm).c_str(), {jar}));
    }

    std::string sizeFile() const { return archive + DRV_CLASS_ARCHIVE_SIZE; }

    bool fresh() const { return jvmClassArchiveFresh(archive.c_str(), jvm.c_str(), {jar}); }

public:
    std::string dir, jvm, target, jar, archive;
};

TEST_F(ClassArchive, WhatLeavesTheContentAsItWasLeavesItInUse)
{
    const std::string other = dir + "elsewhere";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    struct Case {
        const char *name;
        std::string command;
    } cases[] = {
        // A profiler's cache links the VM library; an operator changes modes.
        {"a hard link to the VM library", "ln " + jvm + " " + other + "/libjvm.so"},
        {"a chmod of the VM library", "chmod 0755 " + jvm},
        {"a chmod of the jar", "chmod 0600 " + target},
        // A reinstall of the same package: the files written anew with their times.
        {"the jar reinstalled", "cp -p " + target + " " + other + "/j && mv " + other + "/j " + target},
        {"the VM library reinstalled", "cp -p " + jvm + " " + other + "/v && mv " + other + "/v " + jvm},
    };
    ASSERT_TRUE(fresh());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        usleep(20000);  // a change of the inode now would show in its time
        ASSERT_EQ(system(c.command.c_str()), 0) << c.command;
        EXPECT_TRUE(fresh());
    }
}

TEST_F(ClassArchive, AnotherVmOrJarMakesItStale)
{
    const std::string other = dir + "other.jar";
    write(other, "jar");
    writtenAt(other, mtimeOf(target));
    struct Case {
        const char *name;
        void (*change)(ClassArchive &);
    } cases[] = {
        {"a VM library of another time",
         [](ClassArchive &t) { writtenAt(t.jvm, timespec{mtimeOf(t.jvm).tv_sec - 60, 0}); }},
        {"a VM library of another size", [](ClassArchive &t) { write(t.jvm, "another vm"); }},
        {"a jar of another time", [](ClassArchive &t) { writtenAt(t.target, timespec{12345, 0}); }},
        {"a jar of another size", [](ClassArchive &t) { write(t.target, "another jar"); }},
        {"the link changed",
         [](ClassArchive &t) {
             const timespec later{mtimeOf(t.target).tv_sec + 60, 0};
             const timespec times[2] = {later, later};
             ASSERT_EQ(utimensat(AT_FDCWD, t.jar.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
         }},
        {"the link led to another jar",
         [](ClassArchive &t) {
             write(t.dir + "other.jar", "jar!");
             ASSERT_EQ(unlink(t.jar.c_str()), 0);
             ASSERT_EQ(symlink((t.dir + "other.jar").c_str(), t.jar.c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(jvm, "vm");
        write(target, "jar");
        ASSERT_EQ(unlink(jar.c_str()), 0);
        ASSERT_EQ(symlink(target.c_str(), jar.c_str()), 0);
        writeArchive("archive bytes");
        ASSERT_TRUE(fresh());
        c.change(*this);
        EXPECT_FALSE(fresh());
    }
    // A size file of an earlier version tells nothing of what the archive was made from.
    writeArchive("archive bytes");
    const std::string written = ReadFile(sizeFile());
    write(sizeFile(), written.substr(0, written.find('\n') + 1));
    EXPECT_FALSE(fresh());
}

TEST_F(ClassArchive, CutMissingOrWithoutInputsIsNotUsed)
{
    EXPECT_TRUE(fresh());
    // Shorter than the size file says (a copy cut short).
    write(archive, "archive");
    EXPECT_FALSE(fresh());
    // No size file.
    writeArchive("archive bytes");
    ASSERT_EQ(unlink((archive + DRV_CLASS_ARCHIVE_SIZE).c_str()), 0);
    EXPECT_FALSE(fresh());
    // Empty.
    writeArchive("");
    EXPECT_FALSE(fresh());
    writeArchive("archive bytes");
    EXPECT_FALSE(jvmClassArchiveFresh(archive.c_str(), jvm.c_str(), {dir + "missing.jar"}));
    EXPECT_FALSE(jvmClassArchiveFresh(archive.c_str(), jvm.c_str(), {}));
    EXPECT_FALSE(jvmClassArchiveFresh(archive.c_str(), "", {jar}));
    ASSERT_EQ(unlink(archive.c_str()), 0);
    EXPECT_FALSE(fresh());
}

TEST_F(ClassArchive, DamagedBesideAMatchingSizeIsNotUsed)
{
    // Bytes that fill several read chunks and end in a part word.
    std::string bytes(3 * (1 << 20) + 13, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) >> 3);
    writeArchive(bytes);
    ASSERT_TRUE(fresh());
    const std::string written = ReadFile(sizeFile());
    const std::string sum = written.substr(written.find(' '));

    // One byte changed anywhere, the size and the size file as they were.
    for (size_t at : {size_t{0}, size_t{7}, size_t{1} << 20, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(at);
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        write(archive, damaged);
        write(sizeFile(), written);
        EXPECT_FALSE(fresh());
    }
    // Cut to half and to one byte, with the size beside it made to match.
    for (size_t keep : {bytes.size() / 2, size_t{1}}) {
        SCOPED_TRACE(keep);
        write(archive, bytes.substr(0, keep));
        write(sizeFile(), std::to_string(keep) + sum);
        EXPECT_FALSE(fresh());
    }
    // A size file without a checksum (or with a bad one) is not trusted.
    write(archive, bytes);
    write(sizeFile(), std::to_string(bytes.size()) + "\n");
    EXPECT_FALSE(fresh());
    write(sizeFile(), std::to_string(bytes.size()) + " zz\n");
    EXPECT_FALSE(fresh());
    write(sizeFile(), written);
    EXPECT_TRUE(fresh());
}

TEST_F(ClassArchive, OptionsMapAFreshArchiveQuietly)
{
    // The directory holds the driver's jar name; the archive was made with
    // the VM library the driver runs with.
    writeArchive("archive bytes", jvmLibraryFile());
    const std::vector<std::string> want = {"-XX:SharedArchiveFile=" + archive, "-Xlog:cds=off",
                                           "-Xlog:cds+dynamic=off"};
    EXPECT_EQ(jvmClassArchiveOptions(dir.c_str()), want);
    write(target, "another jar");
    EXPECT_TRUE(jvmClassArchiveOptions(dir.c_str()).empty());
    EXPECT_TRUE(jvmClassArchiveOptions("").empty());
    EXPECT_TRUE(jvmClassArchiveOptions(nullptr).empty());
}
} // namespace
