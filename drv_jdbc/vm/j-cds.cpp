// The class-data-sharing archive: whether the VM maps it, and its making.
#include "drv_jdbc/vm/j-cds.h"

#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/vm/j-libjvm.h"
#include "drv_jdbc/vm/j-serv.h"
#include "util/unaligned.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// What identifies a file the archive was made from: the size and the time
// it was last written of the file reached through its links, and, when the
// path is a link, of the link itself, as "<size> <seconds>.<ns>" each;
// empty when it is not there.  A hard link, a change of its mode or owner,
// or a package reinstalled with the same file change none of them (they
// change only the time of the inode, which the archive is not judged by).
std::string contentIdentity(const char *path)
{
    struct stat st {}, link {};
    if (stat(path, &st) != 0 || lstat(path, &link) != 0)
        return {};
    char line[160];
    int n = snprintf(line, sizeof line, "%lld %lld.%09ld", static_cast<long long>(st.st_size),
                     static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    if (S_ISLNK(link.st_mode))
        snprintf(line + n, sizeof line - static_cast<size_t>(n), " link %lld %lld.%09ld",
                 static_cast<long long>(link.st_size), static_cast<long long>(link.st_mtim.tv_sec),
                 link.st_mtim.tv_nsec);
    return line;
}


// The data-source class of the driver's class list ('/' separators kept as
// the list writes them: '.').
std::string dataSourceClass()
{
    std::string list = DRV_ClassList;
    const size_t from = list.find_first_not_of('{');
    const size_t to = list.find_first_of(";}", from);
    return list.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The size and checksum the archive's size file gives on its first line,
// and the lines after it; false when it has not both.
bool writtenSize(const char *archive, long long *size, uint64_t *sum, std::string *sources)
{
    bool read = false;
    if (FILE *f = fopen((std::string(archive) + DRV_CLASS_ARCHIVE_SIZE).c_str(), "r")) {
        unsigned long long s = 0;
        read = fscanf(f, "%lld %llx", size, &s) == 2 && fgetc(f) == '\n';
        *sum = s;
        char buf[512];
        size_t n;
        while (read && (n = fread(buf, 1, sizeof buf, f)) > 0)
            sources->append(buf, n);
        fclose(f);
    }
    return read;
}

uint64_t mixWord(uint64_t h, uint64_t w)
{
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

std::string g_workDir;

void removeWorkDir()
{
    if (!g_workDir.empty())
        rmdir(g_workDir.c_str());
}
} // namespace

std::string jvmLibraryFile()
{
    Dl_info info{};
    void *inVm = jvmLoadLibrary(nullptr) ? jvmLibraryAddress() : nullptr;
    if (!inVm || !dladdr(inVm, &info) || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string jvmClassArchiveSources(const char *jvm, const std::vector<std::string> &jars)
{
    std::string vm = jvm ? contentIdentity(jvm) : std::string();
    if (vm.empty() || jars.empty())
        return {};
    std::string lines = "vm " + vm + "\n";
    for (const std::string &jar : jars) {
        std::string id = contentIdentity(jar.c_str());
        if (id.empty())
            return {};
        lines += "jar " + id + "\n";
    }
    return lines;
}

bool jvmClassArchiveSum(const char *path, uint64_t *sum)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Read in pieces below the C library's mmap threshold: freeing a larger
    // block raises that threshold for the rest of the process, and the VM's
    // start, which follows, then took its megabyte-sized tables from a
    // thread's heap that kept their pages instead of mappings of their own.
    constexpr size_t kChunk = 64 * 1024;  // a multiple of 8
    std::vector<unsigned char> buf(kChunk);
    uint64_t h = 0x6B72736364730001ull;
    uint64_t length = 0;
    bool ok = true;
    for (;;) {
        size_t have = 0;
        while (have < kChunk) {
            const ssize_t n = read(fd, buf.data() + have, kChunk - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            have += static_cast<size_t>(n);
        }
        size_t at = 0;
        for (; at + 8 <= have; at += 8) {
            uint64_t w = UA_Load<uint64_t>(buf.data() + at);
            h = mixWord(h, w);
        }
        if (at < have) {
            uint64_t w = 0;
            memcpy(&w, buf.data() + at, have - at);
            h = mixWord(h, w);
        }
        length += have;
        if (!ok || have < kChunk)
            break;
    }
    close(fd);
    *sum = mixWord(h, length);
    return ok;
}

bool jvmClassArchiveFresh(const char *archive, const char *jvm, const std::vector<std::string> &jars)
{
    struct stat a {};
    long long size = -1;
    uint64_t written = 0;
    std::string sources;
    if (!archive || !jvm || !*jvm || stat(archive, &a) != 0 || !S_ISREG(a.st_mode) || a.st_size == 0 ||
        !writtenSize(archive, &size, &written, &sources) || size != static_cast<long long>(a.st_size))
        return false;
    const std::string now = jvmClassArchiveSources(jvm, jars);
    if (now.empty() || sources != now)
        return false;
    uint64_t sum = 0;
    return jvmClassArchiveSum(archive, &sum) && sum == written;
}

std::vector<std::string> jvmClassArchiveOptions(const char *dir)
{
    if (!dir || !*dir)
        return {};
    const std::string archive = std::string(dir) + DRV_CLASS_ARCHIVE;
    if (!jvmClassArchiveFresh(archive.c_str(), jvmLibraryFile().c_str(), jvmSplitClassPath(jvmClassPath(dir))))
        return {};
    return {"-XX:SharedArchiveFile=" + archive, "-Xlog:cds=off", "-Xlog:cds+dynamic=off"};
}

namespace {
// The child's part: the VM that writes the archive `target` (an absolute
// path) at its exit.  Returns only when it could not start: 1.
int trainAndExit(const std::string &target, const char *dir)
{
    // The VM's class path "." must be an empty directory to be archived with.
    const char *tmp = getenv("TMPDIR");
    std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/krs-cds-XXXXXX";
    if (!mkdtemp(&work[0]) || chdir(work.c_str()) != 0)
        return 1;
    g_workDir = work;
    atexit(removeWorkDir);

    const std::vector<std::string> options = jvmCreateOptions({"-XX:ArchiveClassesAtExit=" + target}, nullptr);
    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
    if (jvmCreate(options, &vm, &env) != JNI_OK)
        return 1;
    const std::string path = jvmClassPath(dir);
    const std::vector<std::string> jars = jvmSplitClassPath(path);
    JLocal<jobject> loader(env, jc_NewClassLoader(env, path.c_str()));
    JLocal<jclass> trainer(env, jc_DefineClassArchiveTrainer(env));
    JLocal<jclass> stringClass(env, env->FindClass("java/lang/String"));
    if (!loader.get() || !trainer.get() || !stringClass.get())
        return 1;
    JLocal<jobjectArray> jarArray(env, env->NewObjectArray(static_cast<jsize>(jars.size()), stringClass, nullptr));
    if (!jarArray.get())
        return 1;
    for (size_t i = 0; i < jars.size(); ++i) {
        JLocal<jstring> s(env, jc_NewString(env, jars[i].c_str(), STRMODE_PLATFORM));
        env->SetObjectArrayElement(jarArray, static_cast<jsize>(i), s.get());
    }
    JLocal<jstring> ds(env, jc_NewString(env, dataSourceClass().c_str(), STRMODE_PLATFORM));
    jmethodID run =
        env->GetStaticMethodID(trainer, "run", "(Ljava/lang/ClassLoader;[Ljava/lang/String;Ljava/lang/String;)V");
    if (!run || !ds.get() || env->ExceptionCheck())
        return 1;
    env->CallStaticVoidMethod(trainer, run, loader.get(), jarArray.get(), ds.get());
    return 1;
}

// A path from the working directory as an absolute one ("" when the working
// directory cannot be read): the child trains in a directory of its own.
std::string fromWorkingDir(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : std::string();
}
} // namespace

int jvmMakeClassArchive(const char *archive, const char *dir)
{
    if (!archive || !*archive || !dir)
        return 1;
    const std::string target = fromWorkingDir(archive);
    // A relative Java directory names its jars from here, not from where the
    // child trains, which would find none of them.
    const std::string javaDir = fromWorkingDir(dir);
    if (target.empty() || (*dir && javaDir.empty()))
        return 1;
    const std::string made = target + ".new";
    unlink(made.c_str());
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0)
        _exit(trainAndExit(made, javaDir.c_str()));
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    struct stat st {};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(made.c_str(), &st) != 0 || st.st_size == 0) {
        unlink(made.c_str());
        return 1;
    }
    // The size first: an archive of another size or checksum beside it is not used.
    uint64_t sum = 0;
    if (!jvmClassArchiveSum(made.c_str(), &sum)) {
        unlink(made.c_str());
        return 1;
    }
    const std::string sources =
        jvmClassArchiveSources(jvmLibraryFile().c_str(), jvmSplitClassPath(jvmClassPath(javaDir.c_str())));
    if (sources.empty()) {
        unlink(made.c_str());
        return 1;
    }
    const std::string sizeFile = target + DRV_CLASS_ARCHIVE_SIZE;
    FILE *f = fopen(sizeFile.c_str(), "w");
    bool written = f && fprintf(f, "%lld %016llx\n%s", static_cast<long long>(st.st_size),
                                static_cast<unsigned long long>(sum), sources.c_str()) > 0;
    if (f && fclose(f) != 0)
        written = false;
    if (!written || rename(made.c_str(), target.c_str()) != 0) {
        unlink(made.c_str());
        return 1;
    }
    return 0;
}
