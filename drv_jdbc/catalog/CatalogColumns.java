package kestrune.support;

import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Types;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The connection's catalog statements kept prepared.  The columns of tables
 * (SQLColumns) in the layout of DatabaseMetaData's getColumns, row for row
 * and value for value as the PostgreSQL JDBC driver gives them, from
 * statements prepared once per connection; the primary keys, tables and
 * indexes (SQLPrimaryKeys, SQLTables, SQLStatistics) likewise, see
 * primaryKeys, tables and indexInfo.  The
 * JDBC driver writes its search patterns into the text of a new query at
 * every call, which the server then plans again each time (more than the
 * query's run costs) and the JDBC driver parses again; here each pattern is
 * a parameter, and each of the eight ways of giving or leaving out the three
 * patterns has a statement of its own, kept with the connection.
 *
 * The rows are read whole into a result of the JDBC driver's own making
 * (as getColumns does), so the kept statement runs again while an earlier
 * result is still read.  The JDBC driver's classes live in another class
 * loader: they are reached by reflection, looked up once per connection.
 */
public final class CatalogColumns {
    private static final int COLUMNS = 24;
    private static final int VARCHAR = 1043;
    private static final int INT2 = 21;
    private static final int INT4 = 23;
    private static final int NUMERIC = 1700;
    private static final String[] NAMES = {
        "TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
        "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
        "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE",
        "SCOPE_CATALOG", "SCOPE_SCHEMA", "SCOPE_TABLE", "SOURCE_DATA_TYPE", "IS_AUTOINCREMENT",
        "IS_GENERATEDCOLUMN",
    };
    private static final int[] TYPES = {
        VARCHAR, VARCHAR, VARCHAR, VARCHAR, INT2, VARCHAR, INT4, VARCHAR, INT4, INT4, INT4, VARCHAR, VARCHAR,
        INT4, INT4, VARCHAR, INT4, VARCHAR, VARCHAR, VARCHAR, VARCHAR, INT2, VARCHAR, VARCHAR,
    };

    // The query's result columns, by position.
    private static final int NSPNAME = 1;
    private static final int RELNAME = 2;
    private static final int ATTNAME = 3;
    private static final int ATTTYPID = 4;
    private static final int ATTNOTNULL = 5;
    private static final int ATTTYPMOD = 6;
    private static final int TYPTYPMOD = 8;
    private static final int ATTNUM = 9;
    private static final int ATTIDENTITY = 10;
    private static final int ATTGENERATED = 11;
    private static final int ADSRC = 12;
    private static final int DESCRIPTION = 13;
    private static final int TYPBASETYPE = 14;
    private static final int TYPTYPE = 15;

    private final Connection conn;
    private final Object typeInfo;
    private final Method encode;
    private final Method sqlType;
    private final Method pgType;
    private final Method precision;
    private final Method scale;
    private final Method displaySize;
    private final Method driverResult;
    private final Constructor<?> field;
    private final Constructor<?> tuple;
    private final Class<?> fieldClass;
    private final boolean identity;
    private final boolean generated;
    private final boolean smallSerial;
    private final PreparedStatement[] kept = new PreparedStatement[8];

    // The statements of the catalog queries whose answer is the server's
    // own result, by their text (one text for each way of giving the
    // arguments); past the bound a statement serves one call.
    private static final int MAX_KEPT_TEXTS = 32;
    private final Map<String, PreparedStatement> keptByText = new HashMap<String, PreparedStatement>();
    private final java.lang.reflect.Field resultFields;
    private final Constructor<?> fullField;
    private final Method fieldLabel;
    private final Method fieldOid;
    private final Method fieldLength;
    private final Method fieldMod;
    private final Method fieldTableOid;
    private final Method fieldPosition;
    private final Method fieldFormat;
    private final Method upperCaseLabel;
    private final Method hideUnprivileged;
    private final Map<?, ?> typeClauses;
    private final boolean accessMethodNames;

    private CatalogColumns(Connection server, ClassLoader loader) throws Exception {
        Class<?> base = Class.forName("org.postgresql.core.BaseConnection", false, loader);
        Class<?> info = Class.forName("org.postgresql.core.TypeInfo", false, loader);
        Class<?> stmt = Class.forName("org.postgresql.core.BaseStatement", false, loader);
        fieldClass = Class.forName("org.postgresql.core.Field", false, loader);
        Class<?> tupleClass = Class.forName("org.postgresql.core.Tuple", false, loader);
        conn = server;
        typeInfo = base.getMethod("getTypeInfo").invoke(server);
        encode = base.getMethod("encodeString", String.class);
        Method version = base.getMethod("haveMinimumServerVersion", int.class);
        sqlType = info.getMethod("getSQLType", int.class);
        pgType = info.getMethod("getPGType", int.class);
        precision = info.getMethod("getPrecision", int.class, int.class);
        scale = info.getMethod("getScale", int.class, int.class);
        displaySize = info.getMethod("getDisplaySize", int.class, int.class);
        driverResult = stmt.getMethod("createDriverResultSet", java.lang.reflect.Array.newInstance(fieldClass, 0)
            .getClass(), List.class);
        field = fieldClass.getConstructor(String.class, int.class);
        tuple = tupleClass.getConstructor(byte[][].class);
        if (!(Boolean) version.invoke(server, 80400)) {
            throw new SQLException("server before 8.4");
        }
        identity = (Boolean) version.invoke(server, 100000);
        generated = (Boolean) version.invoke(server, 120000);
        smallSerial = (Boolean) version.invoke(server, 90200);
        accessMethodNames = (Boolean) version.invoke(server, 90600);
        resultFields = Class.forName("org.postgresql.jdbc.PgResultSet", false, loader).getDeclaredField("fields");
        resultFields.setAccessible(true);
        fullField = fieldClass.getConstructor(String.class, int.class, int.class, int.class, int.class, int.class);
        fieldLabel = fieldClass.getMethod("getColumnLabel");
        fieldOid = fieldClass.getMethod("getOID");
        fieldLength = fieldClass.getMethod("getLength");
        fieldMod = fieldClass.getMethod("getMod");
        fieldTableOid = fieldClass.getMethod("getTableOid");
        fieldPosition = fieldClass.getMethod("getPositionInTable");
        fieldFormat = fieldClass.getMethod("getFormat");
        upperCaseLabel = fieldClass.getMethod("upperCaseLabel");
        hideUnprivileged = server.getClass().getMethod("getHideUnprivilegedObjects");
        typeClauses = tableTypeClauses(loader);
    }

    // The JDBC driver's clause of each table type getTables knows; null when
    // it keeps none where it is looked for (getTables with types then stays
    // with the JDBC driver).
    private static Map<?, ?> tableTypeClauses(ClassLoader loader) {
        try {
            java.lang.reflect.Field f = Class.forName("org.postgresql.jdbc.PgDatabaseMetaData", false, loader)
                .getDeclaredField("tableTypeClauses");
            f.setAccessible(true);
            Object clauses = f.get(null);
            return clauses instanceof Map ? (Map<?, ?>) clauses : null;
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    /**
     * The columns of the JDBC driver's connection `conn`, or null when it is
     * not the PostgreSQL JDBC driver's (or a server before 8.4): the caller
     * then asks its DatabaseMetaData.
     */
    public static CatalogColumns open(Connection conn) {
        try {
            ClassLoader loader = conn.getClass().getClassLoader();
            Class<?> base = Class.forName("org.postgresql.core.BaseConnection", false, loader);
            Connection server = (Connection) conn.unwrap(base);
            return new CatalogColumns(server, server.getClass().getClassLoader());
        } catch (Exception | LinkageError e) {
            return null;
        }
    }

    /**
     * The columns whose schema, table and column names match the patterns
     * (an empty pattern matches every name), ordered by schema, table and
     * position, as getColumns(null, schema, table, column) answers them.
     */
    public ResultSet columns(String schema, String table, String column) throws SQLException {
        try {
            return read(schema, table, column);
        } catch (ReflectiveOperationException e) {
            throw unwrapped(e);
        }
    }

    /**
     * The primary key columns of the tables in the schema (any schema when
     * empty or null) named `table` (any table when empty or null), as
     * getPrimaryKeys(null, schema, table) answers them.
     */
    public ResultSet primaryKeys(String schema, String table) throws SQLException {
        boolean bySchema = given(schema);
        boolean byTable = given(table);
        return serverResult(primaryKeys(bySchema, byTable), false, bySchema ? schema : null,
            byTable ? table : null);
    }

    /**
     * The tables whose schema and name match the patterns (an empty or
     * null pattern matches every name), of the listed types (all when
     * null), as getTables(null, schema, table, types) answers them; null
     * when the JDBC driver's type clauses could not be had and types are
     * listed.
     */
    public ResultSet tables(String schema, String table, String[] types) throws SQLException {
        if (types != null && typeClauses == null) {
            return null;
        }
        boolean bySchema = given(schema);
        boolean byTable = given(table);
        boolean hide;
        try {
            hide = (Boolean) hideUnprivileged.invoke(conn);
        } catch (ReflectiveOperationException e) {
            throw unwrapped(e);
        }
        String q = tables(bySchema, byTable, hide, types, typeClauses);
        return serverResult(q, true, bySchema ? schema : null, byTable ? table : null);
    }

    /**
     * The index columns of the table `table` (no table when empty) in the
     * schema (any schema when empty or null), only those of unique indexes
     * when `unique`, as getIndexInfo(null, schema, table, unique, any)
     * answers them.
     */
    public ResultSet indexInfo(String schema, String table, boolean unique) throws SQLException {
        boolean bySchema = given(schema);
        String q = indexInfo(bySchema, unique, accessMethodNames);
        return serverResult(q, true, bySchema ? schema : null, table == null ? "" : table);
    }

    // The exception of a reflective call as the caller would have had it.
    private static SQLException unwrapped(ReflectiveOperationException re) {
        if (!(re instanceof InvocationTargetException)) {
            return new SQLException(re);
        }
        Throwable cause = re.getCause();
        if (cause instanceof SQLException) {
            return (SQLException) cause;
        }
        if (cause instanceof RuntimeException) {
            throw (RuntimeException) cause;
        }
        if (cause instanceof Error) {
            throw (Error) cause;
        }
        return new SQLException(cause);
    }

    // Runs the query with its non-null texts as its parameters, in order,
    // and answers its rows and columns as a result of the JDBC driver's own
    // making, each label in upper case when `upper` (as getTables and
    // getIndexInfo have them); null when the server answered a column in
    // binary (the caller then asks the JDBC driver).  The statement asks
    // for no binary columns: the JDBC driver's own catalog results come as
    // text, and some values (a real, a boolean) would read otherwise.
    private ResultSet serverResult(String q, boolean upper, String first, String second) throws SQLException {
        PreparedStatement ps = keptByText.get(q);
        boolean keep = ps != null || keptByText.size() < MAX_KEPT_TEXTS;
        if (ps == null) {
            ps = conn.prepareStatement(q, ResultSet.TYPE_FORWARD_ONLY, ResultSet.CONCUR_UPDATABLE);
            if (keep) {
                keptByText.put(q, ps);
            }
        }
        try {
            int p = 1;
            if (first != null) {
                ps.setString(p++, first);
            }
            if (second != null) {
                ps.setString(p, second);
            }
            try (ResultSet rs = ps.executeQuery()) {
                return copy(rs, upper);
            }
        } catch (ReflectiveOperationException e) {
            throw unwrapped(e);
        } finally {
            if (!keep) {
                ps.close();
            }
        }
    }

    private ResultSet copy(ResultSet rs, boolean upper) throws SQLException, ReflectiveOperationException {
        Object server = resultFields.get(rs);
        int n = java.lang.reflect.Array.getLength(server);
        Object fields = java.lang.reflect.Array.newInstance(fieldClass, n);
        for (int i = 0; i < n; ++i) {
            Object f = java.lang.reflect.Array.get(server, i);
            if ((Integer) fieldFormat.invoke(f) != 0) {
                return null;
            }
            Object made = fullField.newInstance(fieldLabel.invoke(f), fieldOid.invoke(f), fieldLength.invoke(f),
                fieldMod.invoke(f), fieldTableOid.invoke(f), fieldPosition.invoke(f));
            if (upper) {
                upperCaseLabel.invoke(made);
            }
            java.lang.reflect.Array.set(fields, i, made);
        }
        List<Object> rows = new ArrayList<Object>();
        while (rs.next()) {
            byte[][] r = new byte[n][];
            for (int i = 0; i < n; ++i) {
                r[i] = rs.getBytes(i + 1);
            }
            rows.add(tuple.newInstance((Object) r));
        }
        Statement holder = conn.createStatement(ResultSet.TYPE_SCROLL_INSENSITIVE, ResultSet.CONCUR_READ_ONLY);
        return (ResultSet) driverResult.invoke(holder, fields, rows);
    }

    private static boolean given(String pattern) {
        return pattern != null && !pattern.isEmpty();
    }

    private PreparedStatement statement(boolean bySchema, boolean byTable, boolean byColumn) throws SQLException {
        int way = (bySchema ? 1 : 0) | (byTable ? 2 : 0) | (byColumn ? 4 : 0);
        if (kept[way] == null) {
            kept[way] = conn.prepareStatement(query(bySchema, byTable, byColumn));
        }
        return kept[way];
    }

    // The ordinal position counts every column of the table, so the column
    // pattern applies after it is numbered.
    private String query(boolean bySchema, boolean byTable, boolean byColumn) {
        StringBuilder q = new StringBuilder(1200);
        q.append("SELECT * FROM (SELECT n.nspname, c.relname, a.attname, a.atttypid,")
            .append(" a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) AS attnotnull,")
            .append(" a.atttypmod, a.attlen, t.typtypmod,")
            .append(" row_number() OVER (PARTITION BY a.attrelid ORDER BY a.attnum) AS attnum,")
            .append(identity ? " nullif(a.attidentity, '') AS attidentity," : " NULL AS attidentity,")
            .append(generated ? " nullif(a.attgenerated, '') AS attgenerated," : " NULL AS attgenerated,")
            .append(" pg_catalog.pg_get_expr(def.adbin, def.adrelid) AS adsrc, dsc.description,")
            .append(" t.typbasetype, t.typtype")
            .append(" FROM pg_catalog.pg_namespace n")
            .append(" JOIN pg_catalog.pg_class c ON c.relnamespace = n.oid")
            .append(" JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid")
            .append(" JOIN pg_catalog.pg_type t ON a.atttypid = t.oid")
            .append(" LEFT JOIN pg_catalog.pg_attrdef def ON a.attrelid = def.adrelid AND a.attnum = def.adnum")
            .append(" LEFT JOIN pg_catalog.pg_description dsc ON c.oid = dsc.objoid AND a.attnum = dsc.objsubid")
            .append(" WHERE c.relkind IN ('r', 'p', 'v', 'f', 'm') AND a.attnum > 0 AND NOT a.attisdropped");
        if (bySchema) {
            q.append(" AND n.nspname LIKE ?");
        }
        if (byTable) {
            q.append(" AND c.relname LIKE ?");
        }
        q.append(") c");
        if (byColumn) {
            q.append(" WHERE attname LIKE ?");
        }
        q.append(" ORDER BY nspname, c.relname, attnum");
        return q.toString();
    }

    private byte[] text(String s) throws ReflectiveOperationException {
        return (byte[]) encode.invoke(conn, s);
    }

    private byte[] number(int n) throws ReflectiveOperationException {
        return text(Integer.toString(n));
    }

    private int info(Method m, int oid, int mod) throws ReflectiveOperationException {
        return (Integer) m.invoke(typeInfo, oid, mod);
    }

    private int sqlTypeOf(int oid) throws ReflectiveOperationException {
        return (Integer) sqlType.invoke(typeInfo, oid);
    }

    private ResultSet read(String schema, String table, String column)
        throws SQLException, ReflectiveOperationException {
        boolean bySchema = given(schema);
        boolean byTable = given(table);
        boolean byColumn = given(column);
        PreparedStatement ps = statement(bySchema, byTable, byColumn);
        int p = 1;
        if (bySchema) {
            ps.setString(p++, schema);
        }
        if (byTable) {
            ps.setString(p++, table);
        }
        if (byColumn) {
            ps.setString(p, column);
        }
        List<Object> rows = new ArrayList<Object>();
        try (ResultSet rs = ps.executeQuery()) {
            while (rs.next()) {
                rows.add(tuple.newInstance((Object) row(rs)));
            }
        }
        Object fields = java.lang.reflect.Array.newInstance(fieldClass, COLUMNS);
        for (int i = 0; i < COLUMNS; ++i) {
            java.lang.reflect.Array.set(fields, i, field.newInstance(NAMES[i], TYPES[i]));
        }
        Statement holder = conn.createStatement(ResultSet.TYPE_SCROLL_INSENSITIVE, ResultSet.CONCUR_READ_ONLY);
        return (ResultSet) driverResult.invoke(holder, fields, rows);
    }

    // One row of getColumns' layout from a row of the query.
    private byte[][] row(ResultSet rs) throws SQLException, ReflectiveOperationException {
        byte[][] r = new byte[COLUMNS][];
        int typeOid = (int) rs.getLong(ATTTYPID);
        int typeMod = rs.getInt(ATTTYPMOD);
        r[1] = rs.getBytes(NSPNAME);
        r[2] = rs.getBytes(RELNAME);
        r[3] = rs.getBytes(ATTNAME);
        String typtype = rs.getString(TYPTYPE);
        int type;
        if ("c".equals(typtype)) {
            type = Types.STRUCT;
        } else if ("d".equals(typtype)) {
            type = Types.DISTINCT;
        } else if ("e".equals(typtype)) {
            type = Types.VARCHAR;
        } else {
            type = sqlTypeOf(typeOid);
        }
        r[4] = number(type);
        String typeName = (String) pgType.invoke(typeInfo, typeOid);
        r[5] = text(typeName);
        String def = rs.getString(ADSRC);
        boolean fromSequence = def != null && def.contains("nextval(");
        if (fromSequence) {
            if ("int4".equals(typeName)) {
                r[5] = text("serial");
            } else if ("int8".equals(typeName)) {
                r[5] = text("bigserial");
            } else if ("int2".equals(typeName) && smallSerial) {
                r[5] = text("smallserial");
            }
        }
        String identityKind = rs.getString(ATTIDENTITY);
        String generatedKind = rs.getString(ATTGENERATED);
        int baseOid = (int) rs.getLong(TYPBASETYPE);
        int digits;
        int size;
        if (type == Types.DISTINCT) {
            // A domain: its base type, with the domain's own modifier where
            // it has one.
            int baseMod = rs.getInt(TYPTYPMOD);
            digits = info(scale, baseOid, typeMod);
            if (baseMod == -1) {
                size = info(precision, baseOid, typeMod);
            } else if (baseOid == NUMERIC) {
                digits = info(scale, baseOid, baseMod);
                size = info(precision, baseOid, baseMod);
            } else {
                size = baseMod;
            }
        } else {
            digits = info(scale, typeOid, typeMod);
            size = info(precision, typeOid, typeMod);
            if (type != Types.NUMERIC && size == 0) {
                size = info(displaySize, typeOid, typeMod);
            }
        }
        r[6] = number(size);
        boolean unboundedNumber = (type == Types.NUMERIC || type == Types.DECIMAL) && typeMod == -1;
        r[8] = unboundedNumber ? null : number(digits);
        r[9] = text("bit".equals(typeName) || "varbit".equals(typeName) ? "2" : "10");
        boolean notNull = rs.getBoolean(ATTNOTNULL);
        r[10] = number(notNull ? java.sql.DatabaseMetaData.columnNoNulls : java.sql.DatabaseMetaData.columnNullable);
        r[11] = rs.getBytes(DESCRIPTION);
        r[12] = rs.getBytes(ADSRC);
        r[15] = r[6];
        r[16] = text(String.valueOf(rs.getInt(ATTNUM)));
        r[17] = text(notNull ? "NO" : "YES");
        r[21] = baseOid == 0 ? null : number(sqlTypeOf(baseOid));
        r[22] = text(fromSequence || identityKind != null ? "YES" : "NO");
        r[23] = text(generatedKind != null ? "YES" : "NO");
        return r;
    }

    // The texts of the catalog queries the JDBC driver runs for
    // getPrimaryKeys, getTables and getIndexInfo, piece for piece as it
    // writes them for servers of 8.4 and later, with a parameter in the
    // place of each literal it quotes a name into.  A parameter compared
    // with '=' is cast to name, as the quoted literal it stands for becomes
    // one.

    private static final String SCHEMA_IS = " AND n.nspname = ?::name ";
    private static final String TABLE_IS = " AND ct.relname = ?::name ";
    private static final String SCHEMA_LIKE = " AND n.nspname LIKE ? ";
    private static final String TABLE_LIKE = " AND c.relname LIKE ? ";

    /** getPrimaryKeys; parameters: the schema when given, the table when given. */
    private static String primaryKeys(boolean bySchema, boolean byTable) {
        StringBuilder q = new StringBuilder(1000).append(PK_OUTER).append(PK_SELECT);
        if (bySchema) {
            q.append(SCHEMA_IS);
        }
        if (byTable) {
            q.append(TABLE_IS);
        }
        return q.append(PK_PRIMARY).append(PK_KEYS).append(PK_ORDER).toString();
    }

    /**
     * getTables; parameters: the schema when given, the table when given.
     * `typeClauses` is the JDBC driver's clause of each table type it
     * knows (types it does not know add nothing, as there).
     */
    private static String tables(boolean bySchema, boolean byTable, boolean hideUnprivileged, String[] types,
        Map<?, ?> typeClauses) {
        StringBuilder q = new StringBuilder(2600).append(TABLES_SELECT);
        if (bySchema) {
            q.append(SCHEMA_LIKE);
        }
        if (hideUnprivileged) {
            q.append(TABLES_HIDE);
        }
        if (byTable) {
            q.append(TABLE_LIKE);
        }
        if (types != null) {
            q.append(TABLES_TYPES);
            for (String type : types) {
                Object clauses = typeClauses.get(type);
                if (clauses instanceof Map) {
                    q.append(TABLES_TYPE_OR).append(((Map<?, ?>) clauses).get("SCHEMAS")).append(TABLES_TYPE_END);
                }
            }
            q.append(TABLES_TYPES_END);
        }
        return q.append(TABLES_ORDER).toString();
    }

    /**
     * getIndexInfo; parameters: the schema when given, then the table
     * (always: an empty name matches no table).
     */
    private static String indexInfo(boolean bySchema, boolean unique, boolean accessMethodNames) {
        StringBuilder q = new StringBuilder(2000).append(INDEX_OUTER)
            .append(accessMethodNames ? INDEX_ORDER_BY_NAME : INDEX_ORDER_BY_CANORDER).append(INDEX_TAIL)
            .append(INDEX_SELECT).append(accessMethodNames ? INDEX_AM_NAME : INDEX_AM_CANORDER).append(INDEX_FROM);
        if (bySchema) {
            q.append(SCHEMA_IS);
        }
        q.append(TABLE_IS);
        if (unique) {
            q.append(INDEX_UNIQUE);
        }
        return q.append(INDEX_INNER_END).append(INDEX_ORDER).toString();
    }

    private static final String PK_SELECT =
        "SELECT NULL AS TABLE_CAT, n.nspname AS TABLE_SCHEM,   ct.relname AS TABLE_NAME, a.attname AS "
        + "COLUMN_NAME,   (information_schema._pg_expandarray(i.indkey)).n AS KEY_SEQ, ci.relname AS "
        + "PK_NAME,   information_schema._pg_expandarray(i.indkey) AS KEYS, a.attnum AS A_ATTNUM FROM "
        + "pg_catalog.pg_class ct   JOIN pg_catalog.pg_attribute a ON (ct.oid = a.attrelid)   JOIN "
        + "pg_catalog.pg_namespace n ON (ct.relnamespace = n.oid)   JOIN pg_catalog.pg_index i ON ( "
        + "a.attrelid = i.indrelid)   JOIN pg_catalog.pg_class ci ON (ci.oid = i.indexrelid) WHERE true ";
    private static final String PK_OUTER =
        "SELECT        result.TABLE_CAT,        result.TABLE_SCHEM,        result.TABLE_NAME,        "
        + "result.COLUMN_NAME,        result.KEY_SEQ,        result.PK_NAME FROM      (";
    private static final String PK_KEYS =
        " ) result where  result.A_ATTNUM = (result.KEYS).x ";
    private static final String PK_PRIMARY =
        " AND i.indisprimary ";
    private static final String PK_ORDER =
        " ORDER BY result.table_name, result.pk_name, result.key_seq";
    private static final String TABLES_SELECT =
        "SELECT NULL AS TABLE_CAT, n.nspname AS TABLE_SCHEM, c.relname AS TABLE_NAME,  CASE n.nspname ~ "
        + "'^pg_' OR n.nspname = 'information_schema'  WHEN true THEN CASE  WHEN n.nspname = 'pg_catalog' "
        + "OR n.nspname = 'information_schema' THEN CASE c.relkind   WHEN 'r' THEN 'SYSTEM TABLE'   WHEN "
        + "'v' THEN 'SYSTEM VIEW'   WHEN 'i' THEN 'SYSTEM INDEX'   ELSE NULL   END  WHEN n.nspname = "
        + "'pg_toast' THEN CASE c.relkind   WHEN 'r' THEN 'SYSTEM TOAST TABLE'   WHEN 'i' THEN 'SYSTEM "
        + "TOAST INDEX'   ELSE NULL   END  ELSE CASE c.relkind   WHEN 'r' THEN 'TEMPORARY TABLE'   WHEN "
        + "'p' THEN 'TEMPORARY TABLE'   WHEN 'i' THEN 'TEMPORARY INDEX'   WHEN 'S' THEN 'TEMPORARY "
        + "SEQUENCE'   WHEN 'v' THEN 'TEMPORARY VIEW'   ELSE NULL   END  END  WHEN false THEN CASE "
        + "c.relkind  WHEN 'r' THEN 'TABLE'  WHEN 'p' THEN 'PARTITIONED TABLE'  WHEN 'i' THEN 'INDEX'  "
        + "WHEN 'P' then 'PARTITIONED INDEX'  WHEN 'S' THEN 'SEQUENCE'  WHEN 'v' THEN 'VIEW'  WHEN 'c' "
        + "THEN 'TYPE'  WHEN 'f' THEN 'FOREIGN TABLE'  WHEN 'm' THEN 'MATERIALIZED VIEW'  ELSE NULL  END  "
        + "ELSE NULL  END  AS TABLE_TYPE, d.description AS REMARKS,  '' as TYPE_CAT, '' as TYPE_SCHEM, '' "
        + "as TYPE_NAME, '' AS SELF_REFERENCING_COL_NAME, '' AS REF_GENERATION  FROM "
        + "pg_catalog.pg_namespace n, pg_catalog.pg_class c  LEFT JOIN pg_catalog.pg_description d ON "
        + "(c.oid = d.objoid AND d.objsubid = 0  and d.classoid = 'pg_class'::regclass)  WHERE "
        + "c.relnamespace = n.oid ";
    private static final String TABLES_HIDE =
        " AND has_table_privilege(c.oid,  'SELECT, INSERT, UPDATE, DELETE, RULE, REFERENCES, TRIGGER')";
    private static final String TABLES_ORDER =
        " ORDER BY TABLE_TYPE,TABLE_SCHEM,TABLE_NAME ";
    private static final String TABLES_TYPES =
        " AND (false ";
    private static final String TABLES_TYPE_OR =
        " OR ( ";
    private static final String TABLES_TYPE_END =
        " ) ";
    private static final String TABLES_TYPES_END =
        ") ";
    private static final String INDEX_SELECT =
        "SELECT NULL AS TABLE_CAT, n.nspname AS TABLE_SCHEM,   ct.relname AS TABLE_NAME, NOT "
        + "i.indisunique AS NON_UNIQUE,   NULL AS INDEX_QUALIFIER, ci.relname AS INDEX_NAME,   CASE "
        + "i.indisclustered     WHEN true THEN 1    ELSE CASE am.amname       WHEN 'hash' THEN 2      ELSE "
        + "3    END   END AS TYPE,   (information_schema._pg_expandarray(i.indkey)).n AS ORDINAL_POSITION, "
        + "  ci.reltuples AS CARDINALITY,   ci.relpages AS PAGES,   pg_catalog.pg_get_expr(i.indpred, "
        + "i.indrelid) AS FILTER_CONDITION,   ci.oid AS CI_OID,   i.indoption AS I_INDOPTION, ";
    private static final String INDEX_AM_NAME =
        "  am.amname AS AM_NAME ";
    private static final String INDEX_AM_CANORDER =
        "  am.amcanorder AS AM_CANORDER ";
    private static final String INDEX_FROM =
        "FROM pg_catalog.pg_class ct   JOIN pg_catalog.pg_namespace n ON (ct.relnamespace = n.oid)   "
        + "JOIN pg_catalog.pg_index i ON (ct.oid = i.indrelid)   JOIN pg_catalog.pg_class ci ON (ci.oid = "
        + "i.indexrelid)   JOIN pg_catalog.pg_am am ON (ci.relam = am.oid) WHERE true ";
    private static final String INDEX_UNIQUE =
        " AND i.indisunique ";
    private static final String INDEX_OUTER =
        "SELECT     tmp.TABLE_CAT,     tmp.TABLE_SCHEM,     tmp.TABLE_NAME,     tmp.NON_UNIQUE,     "
        + "tmp.INDEX_QUALIFIER,     tmp.INDEX_NAME,     tmp.TYPE,     tmp.ORDINAL_POSITION,     trim(both "
        + "'\"' from pg_catalog.pg_get_indexdef(tmp.CI_OID, tmp.ORDINAL_POSITION, false)) AS COLUMN_NAME, ";
    private static final String INDEX_ORDER_BY_NAME =
        "  CASE tmp.AM_NAME     WHEN 'btree' THEN CASE tmp.I_INDOPTION[tmp.ORDINAL_POSITION - 1] & "
        + "1::smallint       WHEN 1 THEN 'D'       ELSE 'A'     END     ELSE NULL   END AS ASC_OR_DESC, ";
    private static final String INDEX_ORDER_BY_CANORDER =
        "  CASE tmp.AM_CANORDER     WHEN true THEN CASE tmp.I_INDOPTION[tmp.ORDINAL_POSITION - 1] & "
        + "1::smallint       WHEN 1 THEN 'D'       ELSE 'A'     END     ELSE NULL   END AS ASC_OR_DESC, ";
    private static final String INDEX_TAIL =
        "    tmp.CARDINALITY,     tmp.PAGES,     tmp.FILTER_CONDITION FROM (";
    private static final String INDEX_INNER_END =
        ") AS tmp";
    private static final String INDEX_ORDER =
        " ORDER BY NON_UNIQUE, TYPE, INDEX_NAME, ORDINAL_POSITION ";
}
