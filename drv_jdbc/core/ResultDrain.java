package kestrune.support;

import java.lang.reflect.Field;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.util.Collection;

/**
 * Puts a connection of the PostgreSQL JDBC driver back in step with its
 * server after an error (an OutOfMemoryError) ended the reading of a result
 * half way: the rest of the server's answer is read and dropped, up to the
 * point where the server waits for the next request.  Without it the next
 * statement would read the rows left over as its own.  Also the handler
 * that drops what is read.
 */
public final class ResultDrain implements InvocationHandler {
    /** QueryExecutor.QUERY_NO_RESULTS: rows are read and not kept. */
    private static final int NO_RESULTS = 4;
    private static final String[] QUEUES = {
        "pendingParseQueue", "pendingBindQueue", "pendingExecuteQueue",
        "pendingDescribeStatementQueue", "pendingDescribePortalQueue",
    };

    private ResultDrain() {
    }

    /**
     * True when the connection is in step with its server (nothing was left
     * to read, or the rest was read).  False when it could not be put back
     * in step: its server connection is closed then, so that every later
     * call is told so instead of reading what another request left.
     */
    public static boolean drain(Connection conn) {
        Connection server = conn;
        try {
            ClassLoader loader = conn.getClass().getClassLoader();
            Class<?> base = Class.forName("org.postgresql.core.BaseConnection", false, loader);
            server = (Connection) conn.unwrap(base);
            Object executor = base.getMethod("getQueryExecutor").invoke(server);
            synchronized (executor) {
                if (!pending(executor)) {
                    return true;
                }
                skipRowRest(stream(executor));
                Class<?> handlerType = Class.forName("org.postgresql.core.ResultHandler", false, loader);
                Object discard = Proxy.newProxyInstance(loader, new Class<?>[] {handlerType}, new ResultDrain());
                Method process = method(executor.getClass(), "processResults", handlerType, int.class);
                process.setAccessible(true);
                try {
                    process.invoke(executor, discard, NO_RESULTS);
                } catch (InvocationTargetException e) {
                    // A read that stopped inside a value: the messages cannot be
                    // followed; the server's answer ends where it waits again.
                    skipToReady(executor, loader);
                }
                if (!pending(executor)) {
                    return true;
                }
            }
        } catch (Throwable t) {
            // not in step
        }
        try {
            server.close();
        } catch (Throwable t) {
            // closed as far as it can be
        }
        return false;
    }

    /** The result handler's every call: nothing is kept, nothing answered. */
    @Override
    public Object invoke(Object proxy, Method m, Object[] args) {
        return null;
    }

    // The fields left of a data row whose reading stopped after its field
    // count (the row's array could not be had): each is its length and its
    // bytes, a length never begins with a byte of a message type (a letter
    // or a digit) in a result that fits a heap, so the next message begins
    // at the first such byte.
    private static void skipRowRest(Object stream) throws Exception {
        Class<?> type = stream.getClass();
        Method peek = type.getMethod("peekChar");
        Method length = type.getMethod("receiveInteger4");
        Method skip = type.getMethod("skip", int.class);
        for (;;) {
            int b = (Integer) peek.invoke(stream);
            if (b >= '0' && b != 0xFF) {
                return;
            }
            int n = (Integer) length.invoke(stream);
            if (n > 0) {
                skip.invoke(stream, n);
            }
        }
    }

    // Reads and drops bytes up to the end of the server's answer: a
    // ReadyForQuery message ('Z', length 5, the transaction state I, T or E)
    // after which the server sends nothing more.  The executor is then told
    // the transaction state and forgets the requests it waited for.
    private static void skipToReady(Object executor, ClassLoader loader) throws Exception {
        Object stream = stream(executor);
        Class<?> type = stream.getClass();
        Method next = type.getMethod("receiveChar");
        final byte[] ready = {'Z', 0, 0, 0, 5};
        int[] last = new int[6];
        for (long n = 0;; ++n) {
            System.arraycopy(last, 1, last, 0, 5);
            last[5] = (Integer) next.invoke(stream);
            if (last[5] < 0) {
                throw new java.io.EOFException();
            }
            boolean match = n >= 5 && (last[5] == 'I' || last[5] == 'T' || last[5] == 'E');
            for (int i = 0; match && i < 5; ++i) {
                match = last[i] == ready[i];
            }
            if (match && idle(stream)) {
                String state = last[5] == 'I' ? "IDLE" : last[5] == 'T' ? "OPEN" : "FAILED";
                Class<?> states = Class.forName("org.postgresql.core.TransactionState", false, loader);
                Object value = states.getMethod("valueOf", String.class).invoke(null, state);
                executor.getClass().getMethod("setTransactionState", states).invoke(executor, value);
                for (String name : QUEUES) {
                    Field f = field(executor.getClass(), name);
                    f.setAccessible(true);
                    Object queue = f.get(executor);
                    if (queue instanceof Collection) {
                        ((Collection<?>) queue).clear();
                    }
                }
                return;
            }
        }
    }

    // Whether the server sends nothing more within a tenth of a second.
    private static boolean idle(Object stream) throws Exception {
        Class<?> type = stream.getClass();
        Method timeout = type.getMethod("setNetworkTimeout", int.class);
        int was = (Integer) type.getMethod("getNetworkTimeout").invoke(stream);
        timeout.invoke(stream, 100);
        try {
            type.getMethod("peekChar").invoke(stream);
            return false;
        } catch (InvocationTargetException e) {
            if (e.getCause() instanceof java.net.SocketTimeoutException) {
                return true;
            }
            throw e;
        } finally {
            timeout.invoke(stream, was);
        }
    }

    private static Object stream(Object executor) throws Exception {
        Field f = field(executor.getClass(), "pgStream");
        f.setAccessible(true);
        return f.get(executor);
    }

    // Whether the executor still waits for answers of requests it sent, or
    // the server has sent what was not read.
    private static boolean pending(Object executor) throws Exception {
        for (String name : QUEUES) {
            Field f = field(executor.getClass(), name);
            f.setAccessible(true);
            Object queue = f.get(executor);
            if (queue instanceof Collection && !((Collection<?>) queue).isEmpty()) {
                return true;
            }
        }
        Object stream = stream(executor);
        return (Boolean) stream.getClass().getMethod("hasMessagePending").invoke(stream);
    }

    private static Field field(Class<?> cls, String name) throws NoSuchFieldException {
        for (Class<?> c = cls; c != null; c = c.getSuperclass()) {
            try {
                return c.getDeclaredField(name);
            } catch (NoSuchFieldException e) {
                // look further up
            }
        }
        throw new NoSuchFieldException(name);
    }

    private static Method method(Class<?> cls, String name, Class<?>... types) throws NoSuchMethodException {
        for (Class<?> c = cls; c != null; c = c.getSuperclass()) {
            try {
                return c.getDeclaredMethod(name, types);
            } catch (NoSuchMethodException e) {
                // look further up
            }
        }
        throw new NoSuchMethodException(name);
    }
}
