// The workloads of bench_workloads written directly over pgjdbc, for the
// ratios scripts/bench_workloads.sh prints.  Usage:
//   java -cp postgresql.jar:. JdbcWorkloads <jdbc url> <user> <source table> [workload,...]
// One line per workload, "<name> <seconds> <items per second>", after each
// "<name>_process_cpu <us per item> <compiler %> <process s> <compiler s>
// <ended>" as bench_workloads prints it (ProcessCpu.java), then
// "peak_rss_kb <n>" (the process's peak RSS once it had fetched).  The
// optional list runs only the workloads it names ("threads": one Connection
// shared by 8 threads, each use of it synchronized on it, beside one thread
// alone, the rounds of bench_workloads counted as its 9 ODBC calls each); "first" alone connects,
// runs "select 1", reads its row and ends (the script times the process).
// "lookup" (or one of lookup_text, lookup_int, lookup_text_4, lookup_int_4)
// runs PowerDNS's look-up on a PreparedStatement (setString, or setInt, and
// getString of every column) by one thread and by 4 threads with a
// Connection each, for KRS_BENCH_LOOKUP_SECONDS (20) seconds, with the RSS
// lines bench_workloads prints; "array_ac" and "array_mc" insert
// KRS_BENCH_ARRAYS (10) batches of 1 000 rows (setInt, setString, addBatch,
// executeBatch) under autocommit and under manual commit; "catalog" runs
// getTables, getPrimaryKeys and getIndexInfo as bench_workloads runs
// SQLTables, SQLPrimaryKeys and SQLStatistics.
import java.math.BigDecimal;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Statement;
import java.sql.Timestamp;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;

public class JdbcWorkloads {
    static void report(String name, long start, double items) {
        double secs = (System.nanoTime() - start) / 1e9;
        System.out.printf("%s %.3f %.0f%n", name, secs, items / secs);
    }

    static String only = "";

    interface CatalogCall {
        ResultSet call() throws Exception;
    }

    /** A catalog call 200 times after 200 of warm-up, every row read. */
    static void catalogCalls(String name, CatalogCall call) throws Exception {
        for (int i = 0; i < 200; ++i)
            try (ResultSet rs = call.call()) {
                while (rs.next())
                    rs.getString(3);
            }
        ProcessCpu cpu = new ProcessCpu();
        long t = System.nanoTime();
        for (int i = 0; i < 200; ++i)
            try (ResultSet rs = call.call()) {
                while (rs.next())
                    rs.getString(3);
            }
        report(name, t, 200);
        cpu.print(name, 200);
    }

    static boolean runs(String name) {
        return only.isEmpty() || only.contains("," + name + ",");
    }

    public static void main(String[] args) throws Exception {
        String url = args[0], user = args[1], source = args[2];
        if (args.length > 3)
            only = "," + args[3] + ",";
        Connection c = DriverManager.getConnection(url, user, "");
        if (only.equals(",first,")) {
            try (Statement s = c.createStatement(); ResultSet rs = s.executeQuery("select 1")) {
                rs.next();
                rs.getInt(1);
            }
            c.close();
            return;
        }
        String[] names = {"fetch", "getdata"};
        long sink = 0;
        for (String name : names) {
            if (!runs(name))
                continue;
            ProcessCpu cpu = new ProcessCpu();
            long t = System.nanoTime();
            try (Statement s = c.createStatement();
                 ResultSet rs = s.executeQuery("select id, name, amount, created from " + source)) {
                // Each cell is read as bench_workloads reads it: the integer,
                // both texts (the numeric as its text, as SQL_C_CHAR asks)
                // and the timestamp's fields, which are folded into a sum
                // that is printed so that no read can be left out.
                long rows = 0;
                while (rs.next()) {
                    sink += rs.getInt(1);
                    String text = rs.getString(2);
                    sink += text == null ? 0 : text.length();
                    text = rs.getString(3);
                    sink += text == null ? 0 : text.length();
                    LocalDateTime ts = rs.getObject(4, LocalDateTime.class);
                    if (ts != null)
                        sink += ts.getYear() + ts.getMonthValue() + ts.getDayOfMonth() + ts.getHour() + ts.getMinute()
                                + ts.getSecond() + ts.getNano();
                    ++rows;
                }
                report(name, t, rows);
                cpu.print(name, rows);
            }
        }

        long peakKb = -1;
        for (String l : Files.readAllLines(Paths.get("/proc/self/status")))
            if (l.startsWith("VmHWM:"))
                peakKb = Long.parseLong(l.replaceAll("[^0-9]", ""));

        String table = source + "_jins";
        if (runs("insert") || runs("array"))
            inserts(c, table);
        if (runs("columns")) {
            DatabaseMetaData md = c.getMetaData();
            for (String name : new String[] {"columns", "columns_warm"}) {
                ProcessCpu cpu = new ProcessCpu();
                long t = System.nanoTime();
                for (int i = 0; i < 200; ++i) {
                    try (ResultSet rs = md.getColumns(null, null, source, null)) {
                        while (rs.next()) {
                            rs.getString(4);
                            rs.getShort(5);
                        }
                    }
                }
                report(name, t, 200);
                cpu.print(name, 200);
            }
        }
        if (runs("catalog")) {
            DatabaseMetaData md = c.getMetaData();
            catalogCalls("tables", () -> md.getTables(null, null, source, new String[] {"TABLE", "VIEW"}));
            catalogCalls("primarykeys", () -> md.getPrimaryKeys(null, null, source + "_small"));
            catalogCalls("statistics", () -> md.getIndexInfo(null, null, source + "_records", false, true));
        }
        if (runs("direct")) {
            ProcessCpu cpu = new ProcessCpu();
            long t = System.nanoTime();
            try (Statement s = c.createStatement()) {
                for (int i = 0; i < 10000; ++i)
                    try (ResultSet rs = s.executeQuery("SELECT " + i)) {
                        rs.next();
                        sink += rs.getInt(1);
                    }
            }
            report("direct", t, 10000);
            cpu.print("direct", 10000);
        }
        if (runs("prepared")) {
            ProcessCpu cpu = new ProcessCpu();
            long t = System.nanoTime();
            try (PreparedStatement ps = c.prepareStatement("SELECT id, v FROM " + source + "_small WHERE id = ?")) {
                for (int i = 0; i < 10000; ++i) {
                    ps.setInt(1, 1 + i % 1000);
                    try (ResultSet rs = ps.executeQuery()) {
                        rs.next();
                        sink += rs.getInt(1);
                        String v = rs.getString(2);
                        sink += v == null ? 0 : v.length();
                    }
                }
            }
            report("prepared", t, 10000);
            cpu.print("prepared", 10000);
        }
        if (runs("threads"))
            threads(c, source + "_small");
        if (runs("array_ac"))
            arrayInserts(c, source + "_jarr", false);
        if (runs("array_mc"))
            arrayInserts(c, source + "_jarr", true);
        int seconds = envInt("KRS_BENCH_LOOKUP_SECONDS", 20);
        String[] lookups = {"lookup_text", "lookup_int", "lookup_text_4", "lookup_int_4"};
        for (String name : lookups)
            if (runs("lookup") || runs(name))
                lookUps(url, user, source + "_records", name, name.startsWith("lookup_text"), name.endsWith("_4") ? 4 : 1,
                        seconds);
        c.close();

        if (runs("connect")) {
            ProcessCpu cpu = new ProcessCpu();
            long t = System.nanoTime();
            for (int i = 0; i < 50; ++i)
                DriverManager.getConnection(url, user, "").close();
            report("connect", t, 50);
            cpu.print("connect", 50);
        }
        System.out.println("peak_rss_kb " + peakKb);
        System.out.println("checksum " + sink);
    }

    static final int THREAD_ROUNDS = 1000;
    static final int CALLS_PER_ROUND = 9;

    // One thread's rounds: a statement of its own running "SELECT <n>", the
    // thread's prepared look-up, and the product name of the metadata.
    static long threadRounds(Connection c, String table, int first, int rounds) throws Exception {
        long wrong = 0;
        PreparedStatement ps;
        synchronized (c) {
            ps = c.prepareStatement("SELECT id, v FROM " + table + " WHERE id = ?");
        }
        for (int i = first; i < first + rounds; ++i) {
            synchronized (c) {
                try (Statement s = c.createStatement(); ResultSet rs = s.executeQuery("SELECT " + i)) {
                    rs.next();
                    wrong += rs.getInt(1) != i ? 1 : 0;
                }
            }
            int key = 1 + i % 1000;
            synchronized (c) {
                ps.setInt(1, key);
                try (ResultSet rs = ps.executeQuery()) {
                    rs.next();
                    wrong += rs.getInt(1) != key || rs.getString(2) == null ? 1 : 0;
                }
            }
            synchronized (c) {
                wrong += c.getMetaData().getDatabaseProductName() == null ? 1 : 0;
            }
        }
        synchronized (c) {
            ps.close();
        }
        return wrong;
    }

    // The rounds by `threads` threads sharing the connection: seconds.
    static double sharedRounds(Connection c, String table, int threads, int rounds, long[] wrong) throws Exception {
        int each = rounds / threads;
        Thread[] running = new Thread[threads];
        long t = System.nanoTime();
        for (int k = 0; k < threads; ++k) {
            final int first = k * each;
            running[k] = new Thread(() -> {
                try {
                    long w = threadRounds(c, table, first, each);
                    synchronized (wrong) {
                        wrong[0] += w;
                    }
                } catch (Exception e) {
                    throw new RuntimeException(e);
                }
            });
            running[k].start();
        }
        for (Thread r : running)
            r.join();
        return (System.nanoTime() - t) / 1e9;
    }

    static void threads(Connection c, String table) throws Exception {
        long[] wrong = {0};
        sharedRounds(c, table, 8, THREAD_ROUNDS / 5, wrong);
        ProcessCpu oneCpu = new ProcessCpu();
        double one = sharedRounds(c, table, 1, THREAD_ROUNDS, wrong);
        oneCpu.stop();
        ProcessCpu eightCpu = new ProcessCpu();
        double eight = sharedRounds(c, table, 8, THREAD_ROUNDS, wrong);
        eightCpu.stop();
        double calls = THREAD_ROUNDS * CALLS_PER_ROUND;
        System.out.printf("threads_1 %.3f %.0f%n", one, calls / one);
        System.out.printf("threads_8 %.3f %.0f%n", eight, calls / eight);
        System.out.printf("threads_ratio %.3f %.3f%n", one / eight, one / eight);
        oneCpu.print("threads_1", calls);
        eightCpu.print("threads_8", calls);
        if (wrong[0] != 0)
            System.err.println("JdbcWorkloads: threads: " + wrong[0] + " wrong answers");
    }

    static void inserts(Connection c, String table) throws Exception {
        try (Statement s = c.createStatement()) {
            s.execute("drop table if exists " + table);
            s.execute("create table " + table + " (id int4, name text, amount numeric(12,2), created timestamp)");
        }
        c.setAutoCommit(false);
        Timestamp created = Timestamp.valueOf("2024-01-02 03:04:05");
        try (PreparedStatement ps = c.prepareStatement("insert into " + table + " values (?, ?, ?, ?)")) {
            ProcessCpu cpu = new ProcessCpu();
            long t = System.nanoTime();
            for (int i = 0; i < 20000; ++i) {
                ps.setInt(1, i);
                ps.setString(2, "name " + i);
                ps.setBigDecimal(3, new BigDecimal("123.45"));
                ps.setTimestamp(4, created);
                ps.execute();
            }
            c.commit();
            report("insert", t, 20000);
            cpu.print("insert", 20000);
            cpu = new ProcessCpu();
            t = System.nanoTime();
            for (int b = 0; b < 200; ++b) {
                for (int i = 0; i < 1000; ++i) {
                    ps.setInt(1, b * 1000 + i);
                    ps.setString(2, "array " + (b * 1000 + i));
                    ps.setBigDecimal(3, new BigDecimal(i + ".25"));
                    ps.setTimestamp(4, created);
                    ps.addBatch();
                }
                ps.executeBatch();
            }
            c.commit();
            report("array", t, 200000);
            cpu.print("array", 200000);
        }
        c.setAutoCommit(true);
    }

    static int envInt(String name, int fallback) {
        try {
            int v = Integer.parseInt(System.getenv(name));
            return v > 0 ? v : fallback;
        } catch (Exception e) {
            return fallback;
        }
    }

    // The process's resident memory now, in kB.
    static long rssKb() throws Exception {
        for (String l : Files.readAllLines(Paths.get("/proc/self/status")))
            if (l.startsWith("VmRSS:"))
                return Long.parseLong(l.replaceAll("[^0-9]", ""));
        return -1;
    }

    static final int RECORDS = 5000;
    static final String[] RECORD_TYPES = {"A", "AAAA", "MX", "TXT", "NS"};

    // The i-th look-up of bench_workloads: 1 when it found no row or the wrong one.
    static int lookUp(PreparedStatement ps, boolean text, long i) throws Exception {
        int g = (int) ((i * 7919) % RECORDS);
        if (text) {
            ps.setString(1, RECORD_TYPES[g % 5]);
            ps.setString(2, "host" + (g % 10) + ".zone" + (g / 10 + 1) + ".example");
        } else {
            ps.setInt(1, g + 1);
        }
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

    static void lookUps(String url, String user, String table, String name, boolean text, int threads, int seconds)
            throws Exception {
        String sql = "SELECT content,ttl,prio,type,domain_id,disabled,name,auth FROM " + table
                + (text ? " WHERE disabled=0 and type=? and name=?" : " WHERE disabled=0 and id=?");
        AtomicBoolean stop = new AtomicBoolean();
        AtomicLong done = new AtomicLong(), wrong = new AtomicLong();
        List<Thread> running = new ArrayList<>();
        List<Connection> connections = new ArrayList<>();
        List<PreparedStatement> statements = new ArrayList<>();
        for (int k = 0; k < threads; ++k) {
            Connection own = DriverManager.getConnection(url, user, "");
            connections.add(own);
            statements.add(own.prepareStatement(sql));
        }
        for (int k = 0; k < threads; ++k) {
            final PreparedStatement ps = statements.get(k);
            final long first = k * 1000003L;
            running.add(new Thread(() -> {
                try {
                    long i = first, n = 0;
                    while (!stop.get()) {
                        wrong.addAndGet(lookUp(ps, text, i++));
                        ++n;
                    }
                    done.addAndGet(n);
                } catch (Exception e) {
                    throw new RuntimeException(e);
                }
            }));
        }
        ProcessCpu cpu = new ProcessCpu();
        long t = System.nanoTime();
        for (Thread r : running)
            r.start();
        long rss20 = -1, rss60 = -1;
        for (int at : new int[] {20, 60}) {
            if (at > seconds)
                break;
            long wait = t + at * 1_000_000_000L - System.nanoTime();
            if (wait > 0)
                Thread.sleep(wait / 1_000_000, (int) (wait % 1_000_000));
            if (at == 20)
                rss20 = rssKb();
            else
                rss60 = rssKb();
        }
        long wait = t + seconds * 1_000_000_000L - System.nanoTime();
        if (wait > 0)
            Thread.sleep(wait / 1_000_000, (int) (wait % 1_000_000));
        stop.set(true);
        double secs = (System.nanoTime() - t) / 1e9;
        cpu.stop();
        for (Thread r : running)
            r.join();
        for (int k = 0; k < threads; ++k) {
            statements.get(k).close();
            connections.get(k).close();
        }
        System.out.printf("%s %.3f %.0f%n", name, secs, done.get() / secs);
        long rss = rssKb();
        System.out.printf("%s_rss_kb %d %d%n", name, rss, rss);
        if (rss20 >= 0)
            System.out.printf("%s_rss20_kb %d %d%n", name, rss20, rss20);
        if (rss60 >= 0)
            System.out.printf("%s_rss60_kb %d %d%n", name, rss60, rss60);
        cpu.print(name, done.get());
        if (wrong.get() != 0)
            System.err.println("JdbcWorkloads: " + name + ": " + wrong.get() + " look-ups found the wrong rows");
    }

    // Batches of 1 000 (int, text) rows under autocommit or, with a commit
    // after each, under manual commit.
    static void arrayInserts(Connection c, String table, boolean manual) throws Exception {
        int arrays = envInt("KRS_BENCH_ARRAYS", 10);
        try (Statement s = c.createStatement()) {
            s.execute("drop table if exists " + table);
            s.execute("create table " + table + " (id int4, v text)");
        }
        c.setAutoCommit(!manual);
        try (PreparedStatement ps = c.prepareStatement("insert into " + table + " (id, v) values (?, ?)")) {
            ProcessCpu cpu = new ProcessCpu();
            long t = System.nanoTime();
            for (int b = 0; b < arrays; ++b) {
                for (int i = 0; i < 1000; ++i) {
                    ps.setInt(1, b * 1000 + i);
                    ps.setString(2, "array row " + (b * 1000 + i));
                    ps.addBatch();
                }
                ps.executeBatch();
                if (manual)
                    c.commit();
            }
            report(manual ? "array_mc" : "array_ac", t, arrays * 1000.0);
            cpu.print(manual ? "array_mc" : "array_ac", arrays * 1000.0);
        }
        c.setAutoCommit(true);
    }
}
