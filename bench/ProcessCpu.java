// The CPU time of this process (every thread) and of the VM's compiler
// threads in it over a measured part of a benchmark, as bench/process_cpu.h
// measures it in the ODBC programs: the process's from the platform's
// management bean, the compiler threads' ("C1 CompilerThre*", "C2
// CompilerThre*" in /proc/self/task/<tid>/comm) from their
// /proc/self/task/<tid>/stat, user + system in clock ticks.  A compiler
// thread that ends before the end of the measurement takes its time with it.
import java.io.File;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.Map;

final class ProcessCpu {
    // Linux's USER_HZ, the unit of the times in /proc.
    static final double TICKS_PER_SECOND = 100;

    private final Map<String, Long> before;
    private final long startNanos;
    private long cpuNanos = -1;
    private Map<String, Long> after;

    // Made at the start of the measured part.
    ProcessCpu() {
        before = compilerTicks();
        startNanos = processNanos();
    }

    static long processNanos() {
        return ((com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean())
            .getProcessCpuTime();
    }

    static String read(String path) {
        try {
            return new String(Files.readAllBytes(Paths.get(path)));
        } catch (Exception e) {
            return null;
        }
    }

    // User + system ticks of each compiler thread now, by thread id.
    static Map<String, Long> compilerTicks() {
        Map<String, Long> ticks = new HashMap<>();
        String[] tids = new File("/proc/self/task").list();
        if (tids == null)
            return ticks;
        for (String tid : tids) {
            String comm = read("/proc/self/task/" + tid + "/comm");
            if (comm == null || !(comm.startsWith("C1 CompilerThre") || comm.startsWith("C2 CompilerThre")))
                continue;
            String stat = read("/proc/self/task/" + tid + "/stat");
            if (stat == null)
                continue;
            // The fields after the command: state (3) ... utime (14), stime (15).
            String[] f = stat.substring(stat.lastIndexOf(')') + 2).trim().split(" ");
            ticks.put(tid, Long.parseLong(f[11]) + Long.parseLong(f[12]));
        }
        return ticks;
    }

    // The end of the measured part (at the first call).
    ProcessCpu stop() {
        if (cpuNanos < 0) {
            cpuNanos = processNanos() - startNanos;
            after = compilerTicks();
        }
        return this;
    }

    double seconds() {
        return stop().cpuNanos / 1e9;
    }

    double compilerSeconds() {
        stop();
        long ticks = 0;
        for (Map.Entry<String, Long> e : after.entrySet())
            ticks += e.getValue() - before.getOrDefault(e.getKey(), 0L);
        return ticks / TICKS_PER_SECOND;
    }

    // Compiler threads there at the start and gone at the end.
    int ended() {
        stop();
        int n = 0;
        for (String tid : before.keySet())
            n += after.containsKey(tid) ? 0 : 1;
        return n;
    }

    double compilerShare() {
        double s = seconds();
        return s > 0 ? 100 * compilerSeconds() / s : 0;
    }

    // "<name>_process_cpu <us per item> <compiler %> <process s> <compiler s> <ended>".
    void print(String name, double items) {
        stop();
        System.out.printf("%s_process_cpu %.2f %.1f %.4f %.4f %d%n", name, items > 0 ? seconds() * 1e6 / items : 0,
                          compilerShare(), seconds(), compilerSeconds(), ended());
    }

    // "<name>_compiler <compiler %> <compiler s> <ended>".
    void printShare(String name) {
        stop();
        System.out.printf("%s_compiler %.1f %.4f %d%n", name, compilerShare(), compilerSeconds(), ended());
    }
}
