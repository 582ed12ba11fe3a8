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
import java.util.List;

/**
 * The columns of tables (SQLColumns) in the layout of DatabaseMetaData's
 * getColumns, row for row and value for value as the PostgreSQL JDBC
 * driver gives them, from statements prepared once per connection.  The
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
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause();
            if (cause instanceof SQLException) {
                throw (SQLException) cause;
            }
            if (cause instanceof RuntimeException) {
                throw (RuntimeException) cause;
            }
            if (cause instanceof Error) {
                throw (Error) cause;
            }
            throw new SQLException(cause);
        } catch (ReflectiveOperationException e) {
            throw new SQLException(e);
        }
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
}
