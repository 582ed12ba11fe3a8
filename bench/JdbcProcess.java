// The process patterns of bench_process written directly over pgjdbc in a
// fresh `java` with its defaults, for scripts/bench_process.sh.  Usage:
//   java -cp postgresql.jar:. JdbcProcess <mode> <jdbc url> <user> [table] [n]
// Modes as bench_process's: short (connect, "select 1" read, end), worker
// (n look-ups by name on a PreparedStatement, "ready", then idle until the
// standard input ends), cycles (n connect, "select 1", close cycles after
// 10 not counted: "cycles" and "cycles_cpu_us", the process's CPU time per
// cycle), pooled (the same n cycles on one connection kept open, what a
// pool that hands out an open connection leaves of a cycle: "pooled" and
// "pooled_cpu_us"), young (the first 2 000 look-ups: "young_lookups" and
// "young_lookups_cpu_us"), young_array_ac and young_array_mc (the first
// 1 000-row batch, setInt, setString, addBatch, executeBatch, under
// autocommit or with its commit).  After each CPU figure, "<name>_compiler
// <compiler %> <compiler s> <ended>": the share of the same CPU time the
// VM's compiler threads took (ProcessCpu.java).
import java.lang.management.ManagementFactory;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Statement;

public class JdbcProcess {
    static final int RECORDS = 5000;

    static void report(String name, long start, double items) {
        double secs = (System.nanoTime() - start) / 1e9;
        System.out.printf("%s %.4f %.2f%n", name, secs, items / secs);
    }

    static long cpuNanos() {
        return ((com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean())
            .getProcessCpuTime();
    }

    static int selectOne(Connection c) throws Exception {
        try (Statement s = c.createStatement(); ResultSet rs = s.executeQuery("select 1")) {
            rs.next();
            return rs.getInt(1) == 1 ? 0 : 1;
        }
    }

    static PreparedStatement lookUp(Connection c, String table) throws Exception {
        return c.prepareStatement("SELECT content,ttl,prio,type,domain_id,disabled,name,auth FROM " + table
                                  + "_records WHERE disabled=0 and name=?");
    }

    // The i-th look-up: 1 when it found the wrong number of rows.
    static int run(PreparedStatement ps, long i) throws Exception {
        int g = (int) ((i * 7919) % RECORDS);
        ps.setString(1, "host" + (g % 10) + ".zone" + (g / 10 + 1) + ".example");
        int rows = 0;
        try (ResultSet rs = ps.executeQuery()) {
            while (rs.next()) {
                for (int k = 1; k <= 8; ++k)
                    rs.getString(k);
                ++rows;
            }
        }
        return rows == (g % 97 == 0 ? 0 : 1) ? 0 : 1;
    }

    public static void main(String[] args) throws Exception {
        String mode = args[0], url = args[1], user = args[2];
        String table = args.length > 3 ? args[3] : "";
        int wrong = 0;
        switch (mode) {
        case "short":
            try (Connection c = DriverManager.getConnection(url, user, "")) {
                wrong = selectOne(c);
            }
            break;
        case "worker": {
            long n = args.length > 4 ? Long.parseLong(args[4]) : 2000;
            try (Connection c = DriverManager.getConnection(url, user, "")) {
                try (PreparedStatement ps = lookUp(c, table)) {
                    for (long i = 0; i < n; ++i)
                        wrong += run(ps, i);
                }
                System.out.println("ready");
                System.out.flush();
                while (System.in.read() >= 0) {
                }
            }
            break;
        }
        case "cycles":
        case "pooled": {
            int n = args.length > 3 ? Integer.parseInt(args[3]) : 200;
            boolean kept = mode.equals("pooled");
            Connection open = kept ? DriverManager.getConnection(url, user, "") : null;
            long cpu = 0, t = 0;
            ProcessCpu mark = null;
            for (int i = 0; i < 10 + n; ++i) {
                if (i == 10) {
                    mark = new ProcessCpu();
                    cpu = cpuNanos();
                    t = System.nanoTime();
                }
                if (kept) {
                    wrong += selectOne(open);
                    continue;
                }
                try (Connection c = DriverManager.getConnection(url, user, "")) {
                    wrong += selectOne(c);
                }
            }
            report(mode, t, n);
            System.out.printf("%s_cpu_us %.1f%n", mode, (cpuNanos() - cpu) / 1e3 / n);
            if (mark != null)
                mark.printShare(mode);
            if (kept)
                open.close();
            break;
        }
        case "young":
            try (Connection c = DriverManager.getConnection(url, user, "");
                 PreparedStatement ps = lookUp(c, table)) {
                ProcessCpu mark = new ProcessCpu();
                long cpu = cpuNanos(), t = System.nanoTime();
                for (long i = 0; i < 2000; ++i)
                    wrong += run(ps, i);
                report("young_lookups", t, 2000);
                System.out.printf("young_lookups_cpu_us %.1f%n", (cpuNanos() - cpu) / 1e3 / 2000);
                mark.printShare("young_lookups");
            }
            break;
        case "young_array_ac":
        case "young_array_mc": {
            boolean manual = mode.endsWith("mc");
            try (Connection c = DriverManager.getConnection(url, user, "")) {
                if (manual)
                    c.setAutoCommit(false);
                try (PreparedStatement ps = c.prepareStatement("insert into " + table + "_parr (id, v) values (?, ?)")) {
                    long t = System.nanoTime();
                    for (int i = 0; i < 1000; ++i) {
                        ps.setInt(1, i);
                        ps.setString(2, "array row " + i);
                        ps.addBatch();
                    }
                    ps.executeBatch();
                    if (manual)
                        c.commit();
                    report(mode, t, 1000);
                }
            }
            break;
        }
        default:
            System.err.println("JdbcProcess: unknown mode " + mode);
            System.exit(2);
        }
        System.exit(wrong == 0 ? 0 : 1);
    }
}
