package kestrune.support;

import java.util.logging.Formatter;
import java.util.logging.Handler;
import java.util.logging.Level;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import java.util.logging.SimpleFormatter;

/**
 * The handler of the PostgreSQL JDBC driver's log (java.util.logging,
 * logger "org.postgresql"): its records go to the ODBC driver's trace, and
 * no longer to the handlers of the root logger, which write on the
 * application's standard error.
 */
public final class TraceLogHandler extends Handler {
    private final Formatter text = new SimpleFormatter();

    private TraceLogHandler() {
    }

    /** Writes one record to the driver's trace (nothing without one). */
    private static native void write(String line);

    /**
     * Puts the handler on the JDBC driver's logger in place of its parents'
     * handlers; the logger, which the caller keeps (the log manager holds
     * loggers only weakly, and would forget the setting).
     */
    public static Logger install() {
        Logger logger = Logger.getLogger("org.postgresql");
        logger.setUseParentHandlers(false);
        logger.addHandler(new TraceLogHandler());
        return logger;
    }

    @Override
    public void publish(LogRecord record) {
        if (record == null || !isLoggable(record)) {
            return;
        }
        Level level = record.getLevel();
        StringBuilder line = new StringBuilder("JDBC driver ");
        line.append(level.getName()).append(' ').append(record.getLoggerName()).append(": ");
        line.append(text.formatMessage(record));
        Throwable thrown = record.getThrown();
        if (thrown != null) {
            line.append(": ").append(thrown);
        }
        write(line.toString());
    }

    @Override
    public void flush() {
    }

    @Override
    public void close() {
    }
}
