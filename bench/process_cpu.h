// The CPU time of a process and of the Java VM's threads in it that work
// while the application does not (the compiler threads, the native-heap
// trimmer), for the end-to-end benchmarks.  A thread's time comes from its
// /proc/<pid>/task/<tid>/stat (user + system, in clock ticks), its kind from
// its name in .../comm: the VM names its threads "C1 CompilerThread<n>",
// "C2 CompilerThread<n>" and "Native Heap Trimmer", which the kernel cuts
// to 15 characters.  A thread that ends between two readings keeps the
// time of the last reading: what it did after that is lost.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

enum class VmThreadKind {
    kOther,
    kCompiler,
    kTrimmer,
};

inline VmThreadKind VmThreadKindOf(const char *comm)
{
    if (std::strncmp(comm, "C1 CompilerThre", 15) == 0 || std::strncmp(comm, "C2 CompilerThre", 15) == 0)
        return VmThreadKind::kCompiler;
    if (std::strncmp(comm, "Native Heap Tri", 15) == 0)
        return VmThreadKind::kTrimmer;
    return VmThreadKind::kOther;
}

// A small /proc file's text, empty when it cannot be read (the thread or
// process has ended).
inline std::string ReadProcFile(const std::string &path)
{
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buf[1024];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        text.assign(buf, n);
    }
    return text;
}

// A field of a /proc file of "Name:   123 kB" lines (status, smaps_rollup)
// in kB, -1 when not there.
inline long ProcKbField(const std::string &path, const char *field)
{
    std::ifstream f(path);
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.compare(0, want.size(), want) == 0)
            return std::atol(line.c_str() + want.size());
    return -1;
}

// User + system time in clock ticks from a /proc .../stat text (the fields
// after the command's closing parenthesis), -1 when it has none.
inline long long StatTicks(const std::string &stat)
{
    const size_t close = stat.rfind(')');
    unsigned long long user = 0, sys = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &sys) != 2)
        return -1;
    return static_cast<long long>(user + sys);
}

inline double TicksToSeconds(long long ticks) { return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)); }

// The whole process's CPU seconds (every thread, ended ones too) of another
// process, from /proc/<pid>/stat; -1 when it is gone.
inline double OtherProcessCpu(long pid)
{
    const long long ticks = StatTicks(ReadProcFile("/proc/" + std::to_string(pid) + "/stat"));
    return ticks < 0 ? -1 : TicksToSeconds(ticks);
}

// This process's CPU seconds so far, every thread (ended ones too).
inline double SelfProcessCpu()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval &tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// The compiler and trimmer threads of a process between a first reading
// (Start) and the last (Sample, as often as wanted): a thread there at the
// start counts from its time then, one started later from nothing.
class VmThreadTicks {
public:
    explicit VmThreadTicks(long pid = 0) : dir_(pid ? "/proc/" + std::to_string(pid) + "/task" : "/proc/self/task") {}

    void Start()
    {
        threads_.clear();
        Read(true);
    }
    void Sample() { Read(false); }

    // Seconds of the threads of one kind since the start, as last read.
    double Seconds(VmThreadKind kind) const
    {
        long long ticks = 0;
        for (const auto &t : threads_)
            if (t.second.kind == kind)
                ticks += t.second.last - t.second.first;
        return TicksToSeconds(ticks);
    }
    // Threads of a kind seen once and gone at a later reading.
    int Ended(VmThreadKind kind) const
    {
        int n = 0;
        for (const auto &t : threads_)
            n += t.second.kind == kind && t.second.gone;
        return n;
    }

private:
    struct Seen {
        VmThreadKind kind;
        long long first, last;
        bool gone;
    };

    void Read(bool start)
    {
        for (auto &t : threads_)
            t.second.gone = true;
        if (DIR *d = opendir(dir_.c_str())) {
            while (const dirent *e = readdir(d)) {
                if (e->d_name[0] < '0' || e->d_name[0] > '9')
                    continue;
                const long tid = std::atol(e->d_name);
                const std::string task = dir_ + "/" + e->d_name;
                auto it = threads_.find(tid);
                if (it == threads_.end())
                    it = threads_.emplace(tid, Seen{VmThreadKind::kOther, 0, 0, false}).first;
                it->second.gone = false;
                // A new thread has its parent's name until it names itself.
                if (it->second.kind == VmThreadKind::kOther)
                    it->second.kind = VmThreadKindOf(ReadProcFile(task + "/comm").c_str());
                if (it->second.kind == VmThreadKind::kOther)
                    continue;
                const long long ticks = StatTicks(ReadProcFile(task + "/stat"));
                if (ticks < 0) {
                    it->second.gone = true;
                    continue;
                }
                it->second.last = ticks;
                if (start)
                    it->second.first = ticks;
            }
            closedir(d);
        }
    }

    std::string dir_;
    std::map<long, Seen> threads_;
};

// This process's CPU time and its compiler threads' over a measured part of
// a run: made at its start, Stop() at its end (or at Print).
class CpuMark {
public:
    CpuMark()
    {
        compilers_.Start();
        cpu_ = SelfProcessCpu();
    }
    void Stop()
    {
        if (stopped_)
            return;
        cpu_ = SelfProcessCpu() - cpu_;
        compilers_.Sample();
        stopped_ = true;
    }
    double Cpu() const { return cpu_; }
    double Compilers() const { return compilers_.Seconds(VmThreadKind::kCompiler); }
    double CompilerShare() const { return cpu_ > 0 ? 100 * Compilers() / cpu_ : 0; }
    int Ended() const { return compilers_.Ended(VmThreadKind::kCompiler); }

    // "<name>_process_cpu <us per item> <compiler %> <process s> <compiler s> <ended>".
    void Print(const char *name, double items)
    {
        Stop();
        std::printf("%s_process_cpu %.2f %.1f %.4f %.4f %d\n", name, items > 0 ? cpu_ * 1e6 / items : 0,
                    CompilerShare(), cpu_, Compilers(), Ended());
        std::fflush(stdout);
    }
    // "<name>_compiler <compiler %> <compiler s> <ended>".
    void PrintShare(const char *name)
    {
        Stop();
        std::printf("%s_compiler %.1f %.4f %d\n", name, CompilerShare(), Compilers(), Ended());
        std::fflush(stdout);
    }

private:
    VmThreadTicks compilers_;
    double cpu_ = 0;
    bool stopped_ = false;
};
