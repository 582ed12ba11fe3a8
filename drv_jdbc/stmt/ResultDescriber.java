package kestrune.support;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.util.Arrays;

/**
 * Reads a result's column metadata for the driver in one call instead of one
 * call per column and item.  The ResultSetMetaData methods are called in the
 * order, and with the outcomes, of the driver's own calls one by one: the
 * first exception that would have ended the driver's walk ends this one too
 * and is handed back (thrown by describe, returned by attributes) together
 * with where it happened.
 */
public final class ResultDescriber {
    /** ints per column written by describe. */
    public static final int DESCRIBE_INTS = 7;
    /** ints per column written by attributes. */
    public static final int ATTRIBUTE_INTS = 4;
    /** Texts per column written by names. */
    public static final int NAME_TEXTS = 4;

    /** Slots of the status ints of execute. */
    public static final int X_STEP = 0;     // the step reached: 0 execute, 1 getResultSet, 2 getMetaData, 3 getColumnCount, 4 describe
    public static final int X_COLUMNS = 1;  // the columns described, -1 when no ResultSet came
    public static final int X_SAME = 2;     // 1 the description is the one handed in, 0 a new one, -1 none made
    public static final int X_STATE = 3;    // the transaction state's ordinal before execute, -1 when not asked or unread
    public static final int X_END = 4;      // how execute ended: 1 it returned, 2 it threw (the Throwable in out[X_THROWN])
    public static final int X_FETCH = 5;    // the statement's fetch size, -1 when unread
    public static final int RUN_STATUS = 6;  // the status ints
    /** Slots of the out array of execute. */
    public static final int X_RESULT = 0;   // the ResultSet
    public static final int X_META = 1;     // its ResultSetMetaData
    public static final int X_INTS = 2;     // describe's ints
    public static final int X_LABELS = 3;   // describe's labels
    public static final int X_KEPT = 4;     // kept between runs: { the JDBC driver's fields, the ints made of them }
    public static final int X_THROWN = 5;   // what execute threw
    /** The most columns a result is described with. */
    public static final int MAX_COLUMNS = 65535;

    /**
     * The connection class last asked for its transaction state and its
     * getTransactionState() as (Object) Object: { Class, MethodHandle }.
     * (The driver defines this class alone, so it keeps no nested class.)
     */
    private static volatile Object[] stateReader;

    /** The JDBC driver's metadata class last seen and its fields reader. */
    private static volatile Object[] fieldsReader;

    /**
     * The JDBC driver's column field class last seen and the members a
     * description is made of: { Class, the int members (type, modifier,
     * length, table, position in it), the label }.
     */
    private static volatile Object[] fieldMembers;

    /**
     * The JDBC driver's metadata class last seen and its methods of the
     * names a column comes from (getBaseSchemaName, getBaseTableName,
     * getBaseColumnName), null when it has none: { Class, Method[] }.
     */
    private static volatile Object[] baseNameReaders;

    private ResultDescriber() {
    }

    /**
     * The column fields the JDBC driver's metadata object holds (its
     * protected "fields"), or null when it has none that can be read.  A
     * statement the server keeps hands every run the same fields object.
     */
    static Object fieldsOf(ResultSetMetaData md) {
        try {
            Object[] r = fieldsReader;
            Class<?> type = md.getClass();
            if (r == null || r[0] != type) {
                java.lang.reflect.Field f = null;
                for (Class<?> t = type; t != null && f == null; t = t.getSuperclass()) {
                    try {
                        f = t.getDeclaredField("fields");
                    } catch (NoSuchFieldException e) {
                        // looked for in the class above
                    }
                }
                if (f == null || !f.getType().isArray() || f.getType().getComponentType().isPrimitive())
                    return null;
                f.setAccessible(true);
                r = new Object[] {type, f};
                fieldsReader = r;
            }
            return ((java.lang.reflect.Field) r[1]).get(md);
        } catch (Throwable t) {
            return null;
        }
    }

    /**
     * Whether two arrays of the JDBC driver's column fields describe their
     * columns alike: the same type, modifier, length, table and position in
     * it, and label, column by column (the JDBC driver's metadata is made of
     * these and of what it caches for the connection).  False when they
     * cannot be read.
     */
    static boolean sameFields(Object a, Object b) {
        if (!(a instanceof Object[]) || !(b instanceof Object[]))
            return false;
        Object[] x = (Object[]) a;
        Object[] y = (Object[]) b;
        if (x.length != y.length || x.length == 0 || x[0] == null)
            return false;
        try {
            Object[] m = fieldMembers;
            Class<?> type = x[0].getClass();
            if (m == null || m[0] != type) {
                if (!"org.postgresql.core.Field".equals(type.getName()))
                    return false;
                String[] names = {"oid", "mod", "length", "tableOid", "positionInTable"};
                java.lang.reflect.Field[] ints = new java.lang.reflect.Field[names.length];
                for (int k = 0; k < names.length; ++k) {
                    ints[k] = type.getDeclaredField(names[k]);
                    if (ints[k].getType() != int.class)
                        return false;
                    ints[k].setAccessible(true);
                }
                java.lang.reflect.Field label = type.getDeclaredField("columnLabel");
                if (label.getType() != String.class)
                    return false;
                label.setAccessible(true);
                m = new Object[] {type, ints, label};
                fieldMembers = m;
            }
            java.lang.reflect.Field[] ints = (java.lang.reflect.Field[]) m[1];
            java.lang.reflect.Field label = (java.lang.reflect.Field) m[2];
            for (int i = 0; i < x.length; ++i) {
                Object p = x[i];
                Object q = y[i];
                if (p == null || q == null || p.getClass() != type || q.getClass() != type)
                    return false;
                for (java.lang.reflect.Field f : ints)
                    if (f.getInt(p) != f.getInt(q))
                        return false;
                if (!java.util.Objects.equals(label.get(p), label.get(q)))
                    return false;
            }
            return true;
        } catch (Throwable t) {
            return false;
        }
    }

    /**
     * Closes the statement a handle had (when not null; whatever that
     * raises is dropped, as the driver drops it) and prepares the text on
     * the connection: the two calls in one.
     */
    public static PreparedStatement prepare(Connection connection, java.sql.Statement old, String sql)
            throws Exception {
        if (old != null) {
            try {
                old.close();
            } catch (Throwable t) {
                // a statement that cannot close is let go all the same
            }
        }
        return connection.prepareStatement(sql);
    }

    /**
     * getTransactionState() of a class as declared by the first public type
     * among the class and its supertypes (a connection class of its own may
     * be hidden behind the interface it implements); null when none has it.
     */
    private static MethodHandle stateMethod(Class<?> type) {
        java.util.ArrayDeque<Class<?>> todo = new java.util.ArrayDeque<>();
        todo.add(type);
        while (!todo.isEmpty()) {
            Class<?> t = todo.poll();
            if (java.lang.reflect.Modifier.isPublic(t.getModifiers())) {
                try {
                    java.lang.reflect.Method m = t.getMethod("getTransactionState");
                    return MethodHandles.publicLookup().findVirtual(t, "getTransactionState",
                            MethodType.methodType(m.getReturnType()));
                } catch (ReflectiveOperationException | IllegalArgumentException e) {
                    // not here: its supertypes are tried
                }
            }
            if (t.getSuperclass() != null)
                todo.add(t.getSuperclass());
            todo.addAll(Arrays.asList(t.getInterfaces()));
        }
        return null;
    }

    /** The statement's fetch size, or -1 when it cannot be read. */
    static int fetchSize(java.sql.Statement ps) {
        try {
            return ps.getFetchSize();
        } catch (Exception e) {
            return -1;
        }
    }

    /**
     * The ordinal of the connection's getTransactionState(), or -1 when it
     * cannot be read (no such method, a failure, no state).
     */
    static int transactionState(Object connection) {
        try {
            Object[] r = stateReader;
            Class<?> type = connection.getClass();
            if (r == null || r[0] != type) {
                MethodHandle m = stateMethod(type);
                if (m == null)
                    return -1;
                r = new Object[] {type, m.asType(MethodType.methodType(Object.class, Object.class))};
                stateReader = r;
            }
            Object state = ((MethodHandle) r[1]).invokeExact(connection);
            return state instanceof Enum ? ((Enum<?>) state).ordinal() : -1;
        } catch (Throwable t) {
            return -1;
        }
    }

    /**
     * Executes the statement and describes its result as the driver does
     * with one call each: execute, getResultSet, getMetaData, getColumnCount
     * and describe of at most MAX_COLUMNS columns into new arrays.  The step
     * reached is in status (an exception ends the run at the step that
     * raised it, with what came before it in out, and goes into
     * out[X_THROWN] with X_END 2); X_SAME tells whether the
     * new description equals the one handed in (keptInts and keptLabels,
     * null for none).  Without the memory for the arrays the result stays
     * undescribed (X_SAME -1).  With stateOf (a connection), its
     * getTransactionState() is read first, its ordinal into X_STATE.  With
     * sql, the statement (a plain one) runs that text; without, it is a
     * PreparedStatement and runs its own.  A result whose JDBC fields are
     * the very ones the kept description was made of (out[X_KEPT], with
     * keptInts), or alike in every member a description is made of (a new
     * text of the same columns), is not described again: X_SAME is 1 and
     * X_INTS and X_LABELS stay null.  The status ints also go into report
     * (big-endian, from its start), where the driver reads them in its own
     * memory.
     */
    public static void execute(java.sql.Statement ps, String sql, Object stateOf, int[] status, Object[] out,
            int[] keptInts, String[] keptLabels, java.nio.ByteBuffer report) {
        out[X_THROWN] = null;
        try {
            run(ps, sql, stateOf, status, out, keptInts, keptLabels);
            status[X_END] = 1;
        } catch (Throwable t) {
            out[X_THROWN] = t;
            status[X_END] = 2;
        }
        for (int i = 0; i < RUN_STATUS; ++i)
            report.putInt(4 * i, status[i]);
    }

    /**
     * execute's run: the status ints as execute reports them but X_END, an
     * exception thrown on.
     */
    private static void run(java.sql.Statement ps, String sql, Object stateOf, int[] status, Object[] out,
            int[] keptInts, String[] keptLabels) throws Exception {
        status[X_STEP] = 0;
        status[X_COLUMNS] = -1;
        status[X_SAME] = -1;
        status[X_STATE] = stateOf == null ? -1 : transactionState(stateOf);
        status[X_FETCH] = fetchSize(ps);
        Object[] kept = (Object[]) out[X_KEPT];
        Arrays.fill(out, 0, X_KEPT, null);
        if (sql == null)
            ((PreparedStatement) ps).execute();
        else
            ps.execute(sql);
        status[X_STEP] = 1;
        ResultSet rs = ps.getResultSet();
        if (rs == null)
            return;
        out[X_RESULT] = rs;
        status[X_STEP] = 2;
        ResultSetMetaData md = rs.getMetaData();
        if (md == null)
            return;
        out[X_META] = md;
        status[X_STEP] = 3;
        int n = Math.min(md.getColumnCount(), MAX_COLUMNS);
        status[X_COLUMNS] = n;
        if (n <= 0)
            return;
        status[X_STEP] = 4;
        Object fields = fieldsOf(md);
        if (fields != null && kept != null && kept[1] == keptInts && keptLabels != null
                && (kept[0] == fields || sameFields(kept[0], fields))) {
            kept[0] = fields;
            status[X_SAME] = 1;
            return;
        }
        out[X_KEPT] = null;
        int[] ints;
        String[] labels;
        try {
            ints = new int[n * DESCRIBE_INTS];
            labels = new String[n];
        } catch (OutOfMemoryError e) {
            return;
        }
        describe(md, n, ints, labels);
        out[X_INTS] = ints;
        out[X_LABELS] = labels;
        status[X_SAME] = keptInts != null && keptLabels != null && Arrays.equals(ints, keptInts)
                && Arrays.equals(labels, keptLabels) ? 1 : 0;
        if (fields != null)
            out[X_KEPT] = new Object[] {fields, status[X_SAME] == 1 ? keptInts : ints};
    }

    /**
     * execute of a plain statement whose text is the first length bytes of
     * text, each an ASCII character: the driver hands a short text over so
     * rather than as a String it would make outside Java.
     */
    public static void executeAscii(java.sql.Statement ps, java.nio.ByteBuffer text, int length, Object stateOf,
            int[] status, Object[] out, int[] keptInts, String[] keptLabels, java.nio.ByteBuffer report) {
        execute(ps, asciiText(text, length), stateOf, status, out, keptInts, keptLabels, report);
    }

    /** The first length bytes of text, each an ASCII character, as a String. */
    private static String asciiText(java.nio.ByteBuffer text, int length) {
        byte[] bytes = new byte[length];
        for (int i = 0; i < length; ++i)
            bytes[i] = text.get(i);
        return new String(bytes, java.nio.charset.StandardCharsets.ISO_8859_1);
    }

    /**
     * Moves the statement to its next result as the driver does with two
     * calls: getMoreResults (which closes the current ResultSet), then, when
     * no ResultSet came, getUpdateCount.  -2 for a ResultSet, else the count
     * (-1 when no result is left).
     */
    public static int nextResult(java.sql.Statement st) throws Exception {
        return st.getMoreResults() ? -2 : st.getUpdateCount();
    }

    /**
     * For columns 1 to n: getColumnType, getColumnDisplaySize, getScale (0
     * when it fails), isNullable, isReadOnly, isWritable (1 or 0), getPrecision
     * (0 when it fails) into ints, DESCRIBE_INTS per column in that order, and
     * getColumnLabel into labels.  Throws the first other failure.
     */
    public static void describe(ResultSetMetaData md, int n, int[] ints, String[] labels) throws Exception {
        for (int c = 1; c <= n; ++c) {
            int at = (c - 1) * DESCRIBE_INTS;
            ints[at] = md.getColumnType(c);
            ints[at + 1] = md.getColumnDisplaySize(c);
            try {
                ints[at + 2] = md.getScale(c);
            } catch (Throwable t) {
                ints[at + 2] = 0;
            }
            ints[at + 3] = md.isNullable(c);
            ints[at + 4] = md.isReadOnly(c) ? 1 : 0;
            ints[at + 5] = md.isWritable(c) ? 1 : 0;
            try {
                ints[at + 6] = md.getPrecision(c);
            } catch (Throwable t) {
                ints[at + 6] = 0;
            }
            labels[c - 1] = md.getColumnLabel(c);
        }
    }

    /** The base-name methods of a metadata class, or null when it has none. */
    static java.lang.reflect.Method[] baseNameMethods(Class<?> type) {
        Object[] r = baseNameReaders;
        if (r == null || r[0] != type) {
            java.lang.reflect.Method[] m;
            try {
                m = new java.lang.reflect.Method[] {type.getMethod("getBaseSchemaName", int.class),
                        type.getMethod("getBaseTableName", int.class), type.getMethod("getBaseColumnName", int.class)};
            } catch (NoSuchMethodException | SecurityException e) {
                m = null;
            }
            r = new Object[] {type, m};
            baseNameReaders = r;
        }
        return (java.lang.reflect.Method[]) r[1];
    }

    /** What a name method answers for column c, "" for null; what it throws is thrown. */
    private static String baseName(java.lang.reflect.Method m, ResultSetMetaData md, int c) throws Exception {
        try {
            Object v = m.invoke(md, c);
            return v == null ? "" : v.toString();
        } catch (java.lang.reflect.InvocationTargetException e) {
            Throwable t = e.getCause();
            throw t instanceof Exception ? (Exception) t : e;
        }
    }

    private static String orEmpty(String s) {
        return s == null ? "" : s;
    }

    /**
     * Where columns 1 to n come from, NAME_TEXTS per column into names: the
     * catalog (the connection's), schema and table of a column of a table or
     * view, and the column its label stands for; "" for each of them for a
     * column of none (an expression).  The JDBC driver's base names where it
     * has them (it reads a result's tables from the server once per table and
     * connection, and already did for the description), else getSchemaName,
     * getTableName and getColumnName.  Throws what they throw.
     */
    public static void names(ResultSetMetaData md, Connection conn, int n, String[] names) throws Exception {
        java.lang.reflect.Method[] base = baseNameMethods(md.getClass());
        String catalog = null;
        for (int c = 1; c <= n; ++c) {
            String schema = base != null ? baseName(base[0], md, c) : orEmpty(md.getSchemaName(c));
            String table = base != null ? baseName(base[1], md, c) : orEmpty(md.getTableName(c));
            String column = base != null ? baseName(base[2], md, c) : orEmpty(md.getColumnName(c));
            boolean fromTable = !table.isEmpty();
            if (fromTable && catalog == null)
                catalog = orEmpty(conn.getCatalog());
            int at = (c - 1) * NAME_TEXTS;
            names[at] = fromTable ? catalog : "";
            names[at + 1] = fromTable ? schema : "";
            names[at + 2] = table;
            names[at + 3] = fromTable ? column : "";
        }
    }

    /**
     * The column attributes of an ordinary result, item by item over every
     * column: isAutoIncrement (ints slot 0, 1 or 0), isCaseSensitive (slot 1),
     * updatability (slot 2: 1 when isWritable, else 0 when isReadOnly, else 2)
     * and getColumnTypeName into names (slot 3 is 1 when it failed).
     * The first failure ends the walk: it is returned, and where[0] holds the
     * item (0 to 2, in the order above) and where[1] the column; null when
     * every call answered.
     */
    public static Throwable attributes(ResultSetMetaData md, int n, int[] ints, String[] names, int[] where) {
        int item = 0;
        int c = 1;
        try {
            for (c = 1; c <= n; ++c)
                ints[(c - 1) * ATTRIBUTE_INTS] = md.isAutoIncrement(c) ? 1 : 0;
            item = 1;
            for (c = 1; c <= n; ++c)
                ints[(c - 1) * ATTRIBUTE_INTS + 1] = md.isCaseSensitive(c) ? 1 : 0;
            item = 2;
            for (c = 1; c <= n; ++c) {
                int at = (c - 1) * ATTRIBUTE_INTS + 2;
                if (md.isWritable(c))
                    ints[at] = 1;
                else
                    ints[at] = md.isReadOnly(c) ? 0 : 2;
            }
        } catch (Throwable t) {
            where[0] = item;
            where[1] = c;
            return t;
        }
        for (c = 1; c <= n; ++c) {
            try {
                names[c - 1] = md.getColumnTypeName(c);
            } catch (Throwable t) {
                ints[(c - 1) * ATTRIBUTE_INTS + 3] = 1;
            }
        }
        return null;
    }
}
