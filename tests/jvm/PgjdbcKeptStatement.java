// What the driver's kept-statement checks (drv_jdbc/stmt/j-reprepare.cpp) read of
// the JDBC driver and of the server, looked up the same way by name and
// checked to mean what the driver takes them to mean.  Run by
// tests/jvm/pgjdbc_kept_statement.cpp as a source program:
//     java -cp postgresql.jar PgjdbcKeptStatement.java <url> <user>
// Prints one line "ok: ..." or "MISSING: ..." per item; exits 1 when any is
// missing.
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.sql.Statement;
import java.util.Properties;

public class PgjdbcKeptStatement {
    static int missing = 0;

    static void report(boolean ok, String what) {
        System.out.println((ok ? "ok: " : "MISSING: ") + what);
        if (!ok)
            missing++;
    }

    // A field by name and type, declared by the class or a superclass (as
    // JNI's GetFieldID finds it); null when there is none.
    static Field field(Class<?> cls, String name, String type) {
        for (Class<?> c = cls; c != null; c = c.getSuperclass()) {
            try {
                Field f = c.getDeclaredField(name);
                if (!f.getType().getName().equals(type))
                    return null;
                f.setAccessible(true);
                return f;
            } catch (NoSuchFieldException e) {
                // the superclass may have it
            }
        }
        return null;
    }

    static Object call(Object obj, String name) throws Exception {
        Method m = obj.getClass().getMethod(name);
        m.setAccessible(true);
        return m.invoke(obj);
    }

    public static void main(String[] args) throws Exception {
        Properties props = new Properties();
        props.setProperty("user", args[1]);
        try (Connection conn = DriverManager.getConnection(args[0], props)) {
            keptStatement(conn);
            cachedPlanText(conn);
        }
        System.exit(missing == 0 ? 0 : 1);
    }

    // A statement run past the connection's threshold: the private field
    // preparedQuery (a CachedQuery) with its query and run count, and the
    // query's statementName, which names the statement kept on the server.
    static void keptStatement(Connection conn) throws Exception {
        try (PreparedStatement ps = conn.prepareStatement("select ?::text || 'x'")) {
            int threshold = (Integer) call(ps, "getPrepareThreshold");
            report(threshold > 0, "getPrepareThreshold() answers the connection's threshold (" + threshold + ")");
            for (int i = 0; i <= threshold; ++i) {
                ps.setString(1, "v");
                ps.executeQuery().close();
            }
            Field pq = field(ps.getClass(), "preparedQuery", "org.postgresql.core.CachedQuery");
            report(pq != null, "the field preparedQuery (org.postgresql.core.CachedQuery) of " + ps.getClass().getName());
            Object cached = pq != null ? pq.get(ps) : null;
            if (cached == null)
                return;
            int runs = (Integer) call(cached, "getExecuteCount");
            report(runs > threshold, "CachedQuery.getExecuteCount() counts the runs (" + runs + " after " + (threshold + 1) + ")");
            Field q = field(cached.getClass(), "query", "org.postgresql.core.Query");
            report(q != null, "the field query (org.postgresql.core.Query) of " + cached.getClass().getName());
            Object query = q != null ? q.get(cached) : null;
            if (query == null)
                return;
            // Asked as the driver asks it: ()[Lorg/postgresql/core/Query;
            Method parts = q.getType().getMethod("getSubqueries");
            report(parts.getReturnType().getName().equals("[Lorg.postgresql.core.Query;") && parts.invoke(query) == null,
                   "Query.getSubqueries() answers null for a single statement");
            Field name = field(query.getClass(), "statementName", "java.lang.String");
            report(name != null, "the field statementName (String) of " + query.getClass().getName());
            report(name != null && name.get(query) != null, "statementName names the statement kept on the server");
        }
    }

    // The server's answer to a kept statement whose result changed its
    // columns: 0A000 with the text the driver matches.
    static void cachedPlanText(Connection conn) throws SQLException {
        try (Statement st = conn.createStatement()) {
            st.execute("create temporary table krs_pgjdbc_kept (id integer)");
            st.execute("prepare krs_pgjdbc_kept_p as select * from krs_pgjdbc_kept");
            st.execute("execute krs_pgjdbc_kept_p");
            st.execute("alter table krs_pgjdbc_kept add column b integer");
            String state = "", message = "";
            try {
                st.execute("execute krs_pgjdbc_kept_p");
            } catch (SQLException e) {
                state = e.getSQLState();
                message = e.getMessage();
            }
            report(state.equals("0A000") && message.contains("cached plan must not change result type"),
                   "the server's 0A000 says \"cached plan must not change result type\" (" + state + " " + message + ")");
        }
    }
}
