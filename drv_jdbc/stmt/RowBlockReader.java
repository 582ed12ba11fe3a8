package kestrune.support;

import java.lang.ref.WeakReference;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.CharBuffer;
import java.nio.charset.Charset;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.time.LocalDateTime;
import java.util.TimeZone;

/**
 * Reads the rows of a ResultSet into memory the driver hands over, so that a
 * block of rows crosses between the driver and Java in one call instead of
 * one call per cell.
 *
 * The buffer starts with a header of int fields: the column count, the
 * options and one kind per column, which the driver writes, and what the last
 * fill did and one form per column, which the reader writes.  Each cell
 * follows in row order: its value in the kind's form, then one byte that is 1
 * when wasNull() answered true.  The values are those of the ResultSet getters
 * the driver calls cell by cell, read in the same order.  Numbers are in the
 * platform's byte order.
 *
 * With O_RAW, a column whose form is not R_NONE comes as the bytes the server
 * sent, for the driver to convert as the getter would: an int length, the
 * bytes, then the null byte; length -1 for NULL; length -2 for a value the
 * driver could not convert alike, followed by the cell in the kind's form
 * (read by the getter).  The forms are those of the JDBC driver's text (and a
 * few binary) encodings whose getter results depend on the bytes alone.
 */
public final class RowBlockReader {
    // Header fields (byte offsets).
    static final int H_COLUMNS = 0;
    static final int H_ROWS = 4;      // rows read whole by the last fill
    static final int H_STOP = 8;      // column (from 0) of the next row that was left unread, or -1
    static final int H_END = 12;      // 1 when next() answered false
    static final int H_USED = 16;     // offset after the last whole cell
    static final int H_FAILED = 20;   // column whose getter threw, -1 for next(), -2 for none
    static final int H_OPTIONS = 24;  // O_* bits
    static final int H_KINDS = 28;    // then the forms, one per column

    // Options.
    static final int O_RAW = 1;       // cells may come as the server's bytes

    // Forms of a column's cells (the JDBC driver's column type and format).
    static final int R_NONE = 0;      // in the kind's form
    static final int R_TEXT = 1;      // any type's text, UTF-8, for getString
    static final int R_INT = 2;       // int2 or int4 text
    static final int R_BOOL = 3;      // bool text ("t" is true)
    static final int R_BIT = 4;       // bit(1) text "0" or "1"
    static final int R_FLOAT = 5;     // float4 text
    static final int R_DOUBLE = 6;    // float8 text
    static final int R_DATE = 7;      // date text "yyyy-mm-dd" of years 1583 to 9999
    static final int R_TIME = 8;      // time text "hh:mm:ss[.f]"
    static final int R_TIMESTAMP = 9; // timestamp text "yyyy-mm-dd hh:mm:ss[.f]" of years 1583 to 9999
    static final int R_BYTEA = 10;    // bytea text in hex ("\\x" and two digits a byte)
    static final int R_INT_BIN = 11;  // int2 or int4, binary (big-endian)
    static final int R_FLOAT_BIN = 12;  // float4, binary
    static final int R_DOUBLE_BIN = 13; // float8, binary
    static final int R_BOOL_BIN = 14; // bool, binary (1 is true)

    // Type OIDs.
    private static final int OID_BOOL = 16;
    private static final int OID_BYTEA = 17;
    private static final int OID_INT2 = 21;
    private static final int OID_INT4 = 23;
    private static final int OID_FLOAT4 = 700;
    private static final int OID_FLOAT8 = 701;
    private static final int OID_DATE = 1082;
    private static final int OID_TIME = 1083;
    private static final int OID_TIMESTAMP = 1114;
    private static final int OID_BIT = 1560;

    // Column kinds.
    static final int K_STOP = 0;      // not read here: the row stops before it
    static final int K_BOOLEAN = 1;   // getBoolean: one byte 0 or 1
    static final int K_BYTE = 2;      // getByte
    static final int K_SHORT = 3;
    static final int K_INT = 4;
    static final int K_FLOAT = 5;
    static final int K_DOUBLE = 6;
    static final int K_DATE = 7;      // getDate: year, month, day as ints
    static final int K_TIME = 8;      // getTime: hours, minutes, seconds
    static final int K_TIMESTAMP = 9; // getTimestamp: year, month, day, hours, minutes, seconds, nanos
    static final int K_CHARS = 10;    // getString: int length in units (-1 for null), UTF-16 units
    static final int K_ENCODED = 11;  // getString: int length in bytes (-1 for null), bytes in the charset
    static final int K_BYTES = 12;    // getBytes: int length (-1 for null), bytes

    private static final long YEAR_ONE = -62135769600000L;  // 0001-01-01 00:00 UTC
    private static final long TWO_DAYS = 2 * 86400000L;

    private final ByteBuffer buf;
    private final boolean utf8;
    private final boolean knownCharset;
    private final CharsetEncoder encoder;  // null with UTF-8 or an unknown charset
    private int[] kind = new int[0];  // the header's column kinds
    private boolean fixedZone;        // the default time zone keeps one offset
    private String zoneId;
    private boolean zoneFixed;
    private WeakReference<ResultSet> plainFor = new WeakReference<>(null);
    private boolean[] plainTimestamp = new boolean[0];
    private char[] chars = new char[64];
    private CharBuffer charView = CharBuffer.wrap(chars);

    // The JDBC driver's insides the server's bytes are read through, found
    // for one class of ResultSet; none when it is not the JDBC driver's.
    private Class<?> rawClass;
    private boolean rawUsable;
    private java.lang.reflect.Field fieldThisRow;   // PgResultSet.thisRow (a Tuple)
    private java.lang.reflect.Field fieldFields;    // PgResultSet.fields (Field[])
    private java.lang.reflect.Field fieldMaxSize;   // PgResultSet.maxFieldSize
    private java.lang.reflect.Field fieldConnection; // PgResultSet.connection
    private java.lang.reflect.Field fieldTupleData; // Tuple.data (byte[][])
    private java.lang.reflect.Field fieldOid;       // Field.oid, what getOID() answers
    private java.lang.reflect.Field fieldFormat;    // Field.format, what getFormat() answers
    private java.lang.reflect.Method methodEncoding; // BaseConnection.getEncoding()
    private java.lang.reflect.Method methodEncodingName; // Encoding.name()
    private java.lang.reflect.Method methodParameter; // PGConnection.getParameterStatus(String)
    private Object checkedConnection;     // the connection and encoding textChecked is for
    private Object checkedEncoding;
    private boolean textChecked;
    private WeakReference<ResultSet> formsFor = new WeakReference<>(null);
    private int[] typeForm = new int[0];  // form by the column's type and format
    private boolean textTrimmed;          // the ResultSet cuts texts (maxFieldSize)
    private int[] form = new int[0];      // forms of this fill

    /**
     * A reader over a direct buffer; text of kind K_ENCODED is encoded as
     * String.getBytes(charsetName) does.
     */
    public RowBlockReader(ByteBuffer buf, String charsetName) {
        this.buf = buf.order(ByteOrder.nativeOrder());
        Charset cs = null;
        try {
            cs = Charset.forName(charsetName);
        } catch (RuntimeException e) {
            cs = null;
        }
        utf8 = StandardCharsets.UTF_8.equals(cs);
        encoder = cs == null || utf8 ? null
                : cs.newEncoder().onMalformedInput(CodingErrorAction.REPORT)
                        .onUnmappableCharacter(CodingErrorAction.REPORT);
        knownCharset = cs != null;
    }

    /**
     * Reads up to maxRows rows, moving the ResultSet on before each.  Stops
     * early at the end of the rows, and inside a row before a value that does
     * not fit (the ResultSet stays on that row for the driver to read the
     * rest).  An exception from the ResultSet is passed on once the header
     * tells how far the reading got.  Answers the rows read whole.
     */
    public int fill(ResultSet rs, int maxRows) throws SQLException {
        final ByteBuffer b = buf;
        final int columns = b.getInt(H_COLUMNS);
        int rows = 0;
        int col = -1;
        int stop = -1;
        int end = 0;
        boolean failed = true;
        if (kind.length != columns)
            kind = new int[columns];
        boolean dates = false;
        for (int k = 0; k < columns; ++k) {
            kind[k] = b.getInt(H_KINDS + 4 * k);
            dates |= kind[k] == K_DATE || kind[k] == K_TIME || kind[k] == K_TIMESTAMP;
        }
        // Only dates and times depend on the time zone: without them the
        // zone (and the VM's zone rules) is not looked at.
        fixedZone = dates && defaultZoneIsFixed();
        if (fixedZone)
            findPlainTimestamps(rs, columns);
        final boolean raw = findForms(rs, columns, (b.getInt(H_OPTIONS) & O_RAW) != 0);
        for (int k = 0; k < columns; ++k)
            b.putInt(H_KINDS + 4 * (columns + k), form[k]);
        b.clear();
        b.position(dataStart(columns));
        int used = b.position();
        try {
            while (rows < maxRows) {
                col = -1;
                if (!rs.next()) {
                    end = 1;
                    break;
                }
                final byte[][] row = raw ? rowData(rs) : null;
                for (col = 0; col < columns; ++col) {
                    final boolean read = form[col] == R_NONE ? readCell(rs, col + 1, kind[col])
                                                             : readRaw(rs, col + 1, kind[col], form[col], row);
                    if (!read) {
                        stop = col;
                        break;
                    }
                    used = b.position();
                }
                if (stop >= 0)
                    break;
                ++rows;
            }
            failed = false;
        } finally {
            b.putInt(H_ROWS, rows);
            b.putInt(H_STOP, failed ? -1 : stop);
            b.putInt(H_END, end);
            b.putInt(H_USED, used);
            b.putInt(H_FAILED, failed ? col : -2);
        }
        return rows;
    }

    /** Offset of the first cell for a column count. */
    static int dataStart(int columns) {
        return (H_KINDS + 8 * columns + 7) & ~7;
    }

    // One cell of a column of a raw form: the server's bytes when the
    // driver converts them as the getter would, else the getter's value.
    // False (position unchanged) when it does not fit.
    private boolean readRaw(ResultSet rs, int i, int kind, int form, byte[][] row) throws SQLException {
        final ByteBuffer b = buf;
        final int mark = b.position();
        if (b.remaining() < 5)
            return false;
        final byte[] v = row == null ? null : row[i - 1];
        if (row != null && v == null) {
            b.putInt(-1).put((byte) 1);
            return true;
        }
        if (v != null && convertible(form, v)) {
            if ((long) b.remaining() < 5L + v.length)
                return false;
            b.putInt(v.length).put(v).put((byte) 0);
            return true;
        }
        b.putInt(-2);
        if (!readCell(rs, i, kind)) {
            b.position(mark);
            return false;
        }
        return true;
    }

    // Whether four digits start at `from`.
    private static boolean fourDigits(byte[] v, int from) {
        return v.length >= from + 4 && digit(v[from]) && digit(v[from + 1]) && digit(v[from + 2])
                && digit(v[from + 3]);
    }

    private static boolean digit(byte c) {
        return c >= '0' && c <= '9';
    }

    // Whether the driver converts a value of a form as the getter reads it.
    private static boolean convertible(int form, byte[] v) {
        final int n = v.length;
        switch (form) {
        case R_BIT:
            return n == 1 && (v[0] == '0' || v[0] == '1');
        case R_DATE:
            // Other years, BC and the special values are the getter's.
            return n == 10 && v[4] == '-' && fourDigits(v, 0) && yearFrom1583(v);
        case R_TIME:
            return n >= 8 && v[2] == ':' && v[5] == ':';
        case R_TIMESTAMP:
            return n >= 19 && n <= 26 && v[4] == '-' && v[n - 1] != 'C' && fourDigits(v, 0) && yearFrom1583(v);
        case R_BYTEA:
            // The escape format is the getter's.
            return n >= 2 && (n & 1) == 0 && v[0] == '\\' && v[1] == 'x';
        case R_INT_BIN:
            return n == 2 || n == 4;
        case R_FLOAT_BIN:
            return n == 4;
        case R_DOUBLE_BIN:
            return n == 8;
        default:
            return true;
        }
    }

    private static boolean yearFrom1583(byte[] v) {
        final int year = (v[0] - '0') * 1000 + (v[1] - '0') * 100 + (v[2] - '0') * 10 + (v[3] - '0');
        return year >= 1583;
    }

    // The server's values of the ResultSet's current row; null when they
    // cannot be had (each cell is then read by its getter).
    private byte[][] rowData(ResultSet rs) {
        try {
            Object tuple = fieldThisRow.get(rs);
            return tuple == null ? null : (byte[][]) fieldTupleData.get(tuple);
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    // Sets this fill's form of each column and answers whether any column
    // has one.  Raw cells are allowed by the driver, come from the JDBC
    // driver's own ResultSet, and depend on nothing but the bytes: texts
    // when the JDBC driver decodes UTF-8 the server checked (not SQL_ASCII)
    // and cuts none; dates and times when the default time zone keeps one
    // offset.
    private boolean findForms(ResultSet rs, int columns, boolean allowed) {
        if (form.length != columns)
            form = new int[columns];
        java.util.Arrays.fill(form, R_NONE);
        if (!allowed || !reachable(rs))
            return false;
        if (formsFor.get() != rs || typeForm.length != columns) {
            int[] forms = new int[columns];
            boolean trimmed = true;
            try {
                Object[] fields = (Object[]) fieldFields.get(rs);
                trimmed = fieldMaxSize.getInt(rs) > 0;
                for (int k = 0; k < columns && k < fields.length; ++k) {
                    int oid = fieldOid.getInt(fields[k]);
                    int format = fieldFormat.getInt(fields[k]);
                    forms[k] = formOf(kind[k], oid, format);
                }
            } catch (ReflectiveOperationException | RuntimeException e) {
                forms = new int[columns];
            }
            typeForm = forms;
            textTrimmed = trimmed;
            formsFor = new WeakReference<>(rs);
        }
        final boolean texts = !textTrimmed && textIsChecked(rs);
        boolean any = false;
        for (int k = 0; k < columns; ++k) {
            int f = typeForm[k];
            if ((f == R_TEXT && !texts) || ((f == R_DATE || f == R_TIME || f == R_TIMESTAMP) && !fixedZone))
                f = R_NONE;
            form[k] = f;
            any |= f != R_NONE;
        }
        return any;
    }

    // The form of a column of a kind, type and format (0 text, 1 binary).
    private int formOf(int kind, int oid, int format) {
        if (format == 0) {
            switch (kind) {
            case K_ENCODED: return utf8 ? R_TEXT : R_NONE;
            case K_CHARS: return R_TEXT;
            case K_SHORT: return oid == OID_INT2 ? R_INT : R_NONE;
            case K_INT: return oid == OID_INT4 ? R_INT : R_NONE;
            case K_BOOLEAN: return oid == OID_BOOL ? R_BOOL : oid == OID_BIT ? R_BIT : R_NONE;
            case K_FLOAT: return oid == OID_FLOAT4 ? R_FLOAT : R_NONE;
            case K_DOUBLE: return oid == OID_FLOAT8 ? R_DOUBLE : R_NONE;
            case K_DATE: return oid == OID_DATE ? R_DATE : R_NONE;
            case K_TIME: return oid == OID_TIME ? R_TIME : R_NONE;
            case K_TIMESTAMP: return oid == OID_TIMESTAMP ? R_TIMESTAMP : R_NONE;
            case K_BYTES: return oid == OID_BYTEA ? R_BYTEA : R_NONE;
            default: return R_NONE;
            }
        }
        if (format == 1) {
            switch (kind) {
            case K_SHORT: return oid == OID_INT2 ? R_INT_BIN : R_NONE;
            case K_INT: return oid == OID_INT4 ? R_INT_BIN : R_NONE;
            case K_BOOLEAN: return oid == OID_BOOL ? R_BOOL_BIN : R_NONE;
            case K_FLOAT: return oid == OID_FLOAT4 ? R_FLOAT_BIN : R_NONE;
            case K_DOUBLE: return oid == OID_FLOAT8 ? R_DOUBLE_BIN : R_NONE;
            default: return R_NONE;
            }
        }
        return R_NONE;
    }

    // Whether the JDBC driver reads texts of the ResultSet as UTF-8 that the
    // server checked (the answer is kept while the connection and its
    // encoding stay the same).
    private boolean textIsChecked(ResultSet rs) {
        try {
            Object conn = fieldConnection.get(rs);
            if (conn == null)
                return false;
            Object encoding = methodEncoding.invoke(conn);
            if (conn == checkedConnection && encoding == checkedEncoding)
                return textChecked;
            Object name = methodEncodingName.invoke(encoding);
            Object server = methodParameter.invoke(conn, "server_encoding");
            textChecked = "UTF-8".equals(name) && server != null && !"SQL_ASCII".equals(server);
            checkedConnection = conn;
            checkedEncoding = encoding;
            return textChecked;
        } catch (ReflectiveOperationException | RuntimeException e) {
            checkedConnection = null;
            return false;
        }
    }

    // Whether the ResultSet's insides can be read (found once per class).
    private boolean reachable(ResultSet rs) {
        final Class<?> c = rs.getClass();
        if (c == rawClass)
            return rawUsable;
        rawClass = c;
        rawUsable = false;
        try {
            Class<?> pg = c;
            while (pg != null && !"org.postgresql.jdbc.PgResultSet".equals(pg.getName()))
                pg = pg.getSuperclass();
            if (pg == null)
                return false;
            ClassLoader loader = pg.getClassLoader();
            Class<?> tuple = Class.forName("org.postgresql.core.Tuple", false, loader);
            Class<?> field = Class.forName("org.postgresql.core.Field", false, loader);
            fieldThisRow = open(pg.getDeclaredField("thisRow"));
            fieldFields = open(pg.getDeclaredField("fields"));
            fieldMaxSize = open(pg.getDeclaredField("maxFieldSize"));
            fieldConnection = open(pg.getDeclaredField("connection"));
            fieldTupleData = open(tuple.getDeclaredField("data"));
            fieldOid = open(field.getDeclaredField("oid"));
            fieldFormat = open(field.getDeclaredField("format"));
            methodEncoding = open(Class.forName("org.postgresql.core.BaseConnection", false, loader)
                    .getMethod("getEncoding"));
            methodEncodingName = open(Class.forName("org.postgresql.core.Encoding", false, loader).getMethod("name"));
            methodParameter = open(Class.forName("org.postgresql.PGConnection", false, loader)
                    .getMethod("getParameterStatus", String.class));
            rawUsable = fieldThisRow.getType() == tuple && fieldTupleData.getType() == byte[][].class
                    && fieldOid.getType() == int.class && fieldFormat.getType() == int.class;
        } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
            rawUsable = false;
        }
        return rawUsable;
    }

    // Opened, a member is reached without the access check reflection
    // otherwise makes on every call.
    private static <T extends java.lang.reflect.AccessibleObject> T open(T f) {
        f.setAccessible(true);
        return f;
    }

    // Reads one cell; false (position unchanged) when it does not fit or the
    // kind is not read here.
    private boolean readCell(ResultSet rs, int i, int kind) throws SQLException {
        final ByteBuffer b = buf;
        final int mark = b.position();
        final int room = b.remaining();
        switch (kind) {
        case K_BOOLEAN: {
            if (room < 2)
                return false;
            boolean v = rs.getBoolean(i);
            b.put((byte) (v ? 1 : 0));
            break;
        }
        case K_BYTE: {
            if (room < 2)
                return false;
            b.put(rs.getByte(i));
            break;
        }
        case K_SHORT: {
            if (room < 3)
                return false;
            b.putShort(rs.getShort(i));
            break;
        }
        case K_INT: {
            if (room < 5)
                return false;
            b.putInt(rs.getInt(i));
            break;
        }
        case K_FLOAT: {
            if (room < 5)
                return false;
            b.putFloat(rs.getFloat(i));
            break;
        }
        case K_DOUBLE: {
            if (room < 9)
                return false;
            b.putDouble(rs.getDouble(i));
            break;
        }
        case K_DATE: {
            if (room < 13)
                return false;
            java.sql.Date v = rs.getDate(i);
            if (v == null) {
                b.putInt(0).putInt(0).putInt(0);
            } else {
                int year = v.getYear() + 1900;
                int month = v.getMonth() + 1;
                int day = v.getDate();
                b.putInt(astronomicalYear(v, year)).putInt(month).putInt(day);
            }
            break;
        }
        case K_TIME: {
            // The fields getTime gives, then what the server's text holds
            // beyond them: form (0 none, 1 fraction, 2 timetz), nanoseconds,
            // the offset east of UTC and the time as written with it.
            if (room < 37)
                return false;
            java.sql.Time v = rs.getTime(i);
            if (v == null) {
                b.putInt(0).putInt(0).putInt(0).putInt(0).putInt(0).putInt(0).putInt(0).putInt(0).putInt(0);
            } else {
                int hours = v.getHours();
                int minutes = v.getMinutes();
                int seconds = v.getSeconds();
                final String text = rs.getString(i);
                // '24:00:00', the end of a day, comes back from getTime as midnight.
                if (hours == 0 && minutes == 0 && seconds == 0 && isEndOfDay(text))
                    hours = 24;
                b.putInt(hours).putInt(minutes).putInt(seconds);
                timeParts(text, timeOut);
                for (int k = 0; k < 6; ++k)
                    b.putInt(timeOut[k]);
            }
            break;
        }
        case K_TIMESTAMP: {
            if (room < 29)
                return false;
            if (fixedZone && plainTimestamp[i - 1] && putLocalTimestamp(rs, i))
                break;
            java.sql.Timestamp v = rs.getTimestamp(i);
            if (v == null) {
                b.putInt(0).putInt(0).putInt(0).putInt(0).putInt(0).putInt(0).putInt(0);
            } else {
                int year = v.getYear() + 1900;
                int month = v.getMonth() + 1;
                int day = v.getDate();
                int hours = v.getHours();
                int minutes = v.getMinutes();
                int seconds = v.getSeconds();
                int nanos = v.getNanos();
                b.putInt(astronomicalYear(v, year)).putInt(month).putInt(day).putInt(hours).putInt(minutes)
                        .putInt(seconds).putInt(nanos);
            }
            break;
        }
        case K_CHARS: {
            if (room < 5)
                return false;
            String v = rs.getString(i);
            if (v == null) {
                b.putInt(-1);
                break;
            }
            final int n = v.length();
            if ((long) room < 5L + 2L * n)
                return false;
            b.putInt(n);
            for (int k = 0; k < n; ++k)
                b.putChar(v.charAt(k));
            break;
        }
        case K_ENCODED: {
            if (room < 5 || !knownCharset)
                return false;
            String v = rs.getString(i);
            if (v == null) {
                b.putInt(-1);
                break;
            }
            if (!(utf8 ? putUtf8(v) : putEncoded(v))) {
                b.position(mark);
                return false;
            }
            break;
        }
        case K_BYTES: {
            if (room < 5)
                return false;
            byte[] v = rs.getBytes(i);
            if (v == null) {
                b.putInt(-1);
                break;
            }
            if ((long) room < 5L + v.length)
                return false;
            b.putInt(v.length).put(v);
            break;
        }
        default:
            return false;
        }
        if (!b.hasRemaining()) {
            b.position(mark);
            return false;
        }
        b.put((byte) (rs.wasNull() ? 1 : 0));
        return true;
    }

    private final int[] timeOut = new int[6];

    // What a time's text "hh:mm:ss[.f][+hh[:mm[:ss]]]" holds: out = {form (0
    // when the text is not of that shape, 1 without an offset, 2 with one),
    // nanoseconds, offset in seconds east of UTC, hours, minutes, seconds}.
    static void timeParts(String t, int[] out) {
        java.util.Arrays.fill(out, 0);
        final int n = t == null ? 0 : t.length();
        if (n < 8 || t.charAt(2) != ':' || t.charAt(5) != ':')
            return;
        final int h = twoDigits(t, 0), m = twoDigits(t, 3), s = twoDigits(t, 6);
        if (h < 0 || m < 0 || s < 0)
            return;
        int i = 8;
        int nanos = 0;
        if (i < n && t.charAt(i) == '.') {
            int k = 0;
            for (++i; i < n && Character.isDigit(t.charAt(i)); ++i, ++k)
                if (k < 9)
                    nanos = nanos * 10 + (t.charAt(i) - '0');
            if (k == 0)
                return;
            for (; k < 9; ++k)
                nanos *= 10;
        }
        int form = 1;
        int zone = 0;
        if (i < n) {
            final char sign = t.charAt(i);
            if (sign != '+' && sign != '-')
                return;
            int[] part = new int[3];
            int parts = 0;
            for (++i; parts < 3; ++parts) {
                part[parts] = i + 2 <= n ? twoDigits(t, i) : -1;
                if (part[parts] < 0)
                    return;
                i += 2;
                if (i == n || t.charAt(i) != ':')
                    break;
                ++i;
            }
            if (i != n)
                return;
            zone = (sign == '-' ? -1 : 1) * (part[0] * 3600 + part[1] * 60 + part[2]);
            form = 2;
        }
        out[0] = form;
        out[1] = nanos;
        out[2] = zone;
        out[3] = h;
        out[4] = m;
        out[5] = s;
    }

    private static int twoDigits(String t, int at) {
        final char a = t.charAt(at), b = t.charAt(at + 1);
        return a >= '0' && a <= '9' && b >= '0' && b <= '9' ? (a - '0') * 10 + (b - '0') : -1;
    }

    private static boolean isEndOfDay(String text) {
        return text != null && text.startsWith("24:");
    }

    // Whether the VM's default time zone keeps one offset for all time (the
    // answer is kept for as long as the zone's name stays the same).
    private boolean defaultZoneIsFixed() {
        TimeZone tz = TimeZone.getDefault();
        String id = tz.getID();
        if (!id.equals(zoneId)) {
            boolean fixed;
            try {
                fixed = tz.toZoneId().getRules().isFixedOffset();
            } catch (RuntimeException e) {
                fixed = false;
            }
            zoneFixed = fixed;
            zoneId = id;
        }
        return zoneFixed;
    }

    // Which columns hold timestamps without a time zone (read through
    // LocalDateTime), found once per ResultSet; none when the metadata
    // cannot tell.
    private void findPlainTimestamps(ResultSet rs, int columns) {
        if (plainFor.get() == rs && plainTimestamp.length == columns)
            return;
        boolean[] plain = new boolean[columns];
        try {
            java.sql.ResultSetMetaData md = null;
            for (int k = 0; k < columns; ++k) {
                if (kind[k] != K_TIMESTAMP)
                    continue;
                if (md == null)
                    md = rs.getMetaData();
                plain[k] = "timestamp".equals(md.getColumnTypeName(k + 1));
            }
        } catch (SQLException | RuntimeException e) {
            plain = new boolean[columns];
        }
        plainTimestamp = plain;
        plainFor = new WeakReference<>(rs);
    }

    // The fields of a timestamp without a time zone as the LocalDateTime
    // pgjdbc reads it into, for years 1583 to 9999.  getTimestamp reads such
    // a value into an instant through the default time zone and the
    // Gregorian calendar, and the Timestamp's getters bring the same fields
    // back when that zone keeps one offset: here they are taken without the
    // round trip.  False (nothing written) for any other value, which
    // getTimestamp reads.
    private boolean putLocalTimestamp(ResultSet rs, int i) {
        LocalDateTime v;
        try {
            v = rs.getObject(i, LocalDateTime.class);
        } catch (SQLException e) {
            return false;
        }
        if (v == null) {
            buf.putInt(0).putInt(0).putInt(0).putInt(0).putInt(0).putInt(0).putInt(0);
            return true;
        }
        final int year = v.getYear();
        if (year < 1583 || year > 9999)
            return false;
        buf.putInt(year).putInt(v.getMonthValue()).putInt(v.getDayOfMonth()).putInt(v.getHour())
                .putInt(v.getMinute()).putInt(v.getSecond()).putInt(v.getNano());
        return true;
    }

    // The year of era getYear gives turned into an astronomical year for a
    // value before 1 January of year 1 (1 BC is year 0); only values within
    // two days of that instant need the local time zone.
    @SuppressWarnings("deprecation")
    private static int astronomicalYear(java.util.Date v, int year) {
        long ms = v.getTime();
        boolean bc = ms < YEAR_ONE - TWO_DAYS;
        if (!bc && ms < YEAR_ONE + TWO_DAYS)
            bc = v.before(new java.util.Date(-1899, 0, 1));
        return bc ? 1 - year : year;
    }

    // Length and UTF-8 bytes as String.getBytes(UTF_8) gives them (a lone
    // surrogate becomes '?'); false when they do not fit.
    private boolean putUtf8(String v) {
        final ByteBuffer b = buf;
        final int n = v.length();
        long need = 0;
        for (int k = 0; k < n; ++k) {
            char c = v.charAt(k);
            if (c < 0x80) {
                need += 1;
            } else if (c < 0x800) {
                need += 2;
            } else if (Character.isHighSurrogate(c) && k + 1 < n && Character.isLowSurrogate(v.charAt(k + 1))) {
                need += 4;
                ++k;
            } else if (Character.isSurrogate(c)) {
                need += 1;
            } else {
                need += 3;
            }
        }
        if (b.remaining() < 4 + need + 1)
            return false;
        b.putInt((int) need);
        for (int k = 0; k < n; ++k) {
            char c = v.charAt(k);
            if (c < 0x80) {
                b.put((byte) c);
            } else if (c < 0x800) {
                b.put((byte) (0xC0 | (c >> 6))).put((byte) (0x80 | (c & 0x3F)));
            } else if (Character.isHighSurrogate(c) && k + 1 < n && Character.isLowSurrogate(v.charAt(k + 1))) {
                int cp = Character.toCodePoint(c, v.charAt(++k));
                b.put((byte) (0xF0 | (cp >> 18))).put((byte) (0x80 | ((cp >> 12) & 0x3F)))
                        .put((byte) (0x80 | ((cp >> 6) & 0x3F))).put((byte) (0x80 | (cp & 0x3F)));
            } else if (Character.isSurrogate(c)) {
                b.put((byte) '?');
            } else {
                b.put((byte) (0xE0 | (c >> 12))).put((byte) (0x80 | ((c >> 6) & 0x3F)))
                        .put((byte) (0x80 | (c & 0x3F)));
            }
        }
        return true;
    }

    // Length and bytes in the reader's charset; false when they do not fit.
    // A character the charset cannot encode (or a lone surrogate) throws
    // SQLSTATE 22P05: the value cannot reach the application as it is.
    private boolean putEncoded(String v) throws SQLException {
        final ByteBuffer b = buf;
        final int n = v.length();
        if (chars.length < n) {
            chars = new char[Math.max(n, 2 * chars.length)];
            charView = CharBuffer.wrap(chars);
        }
        v.getChars(0, n, chars, 0);
        CharBuffer in = charView;
        in.clear();
        in.limit(n);
        final int lengthAt = b.position();
        b.putInt(0);
        final int start = b.position();
        encoder.reset();
        CoderResult r = encoder.encode(in, b, true);
        if (r.isError()) {
            final int at = in.position();
            final int cp = Character.codePointAt(chars, at, n);
            throw new SQLException(String.format("character U+%04X has no equivalent in the code set %s", cp,
                    encoder.charset().name()), "22P05");
        }
        if (!r.isOverflow())
            r = encoder.flush(b);
        if (r.isOverflow() || !b.hasRemaining())
            return false;
        b.putInt(lengthAt, b.position() - start);
        return true;
    }
}
