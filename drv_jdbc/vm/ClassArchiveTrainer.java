package kestrune.support;

import java.net.InetAddress;
import java.net.ServerSocket;
import java.util.Enumeration;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.logging.SimpleFormatter;

/**
 * Loads the classes a connection takes, so that a VM started to write a
 * class-data-sharing archive at its exit archives them: every class of the
 * JDBC driver's jars, initialized through the driver's loader, and the
 * platform classes a data-source connection attempt goes through (it goes to
 * a loopback port that closes each connection it takes) and those the
 * driver's first statements load.  Then ends the VM, which writes the archive.
 */
public final class ClassArchiveTrainer {
    private ClassArchiveTrainer() {
    }

    /**
     * Platform classes the driver's first statements load beyond those a
     * connection attempt does: the reflection the row and description readers
     * reach the JDBC driver's fields and methods with (and the types of the
     * connection's methods it loads), the method handle of the transaction
     * state, a class the JDBC driver's setObject tests values against, and
     * the log handler's error manager (its formatter is made in run).
     */
    private static final String[] STATEMENT_CLASSES = {
        "jdk.internal.reflect.UnsafeQualifiedFieldAccessorImpl",
        "jdk.internal.reflect.UnsafeQualifiedObjectFieldAccessorImpl",
        "jdk.internal.reflect.UnsafeQualifiedIntegerFieldAccessorImpl",
        "jdk.internal.reflect.UnsafeIntegerFieldAccessorImpl",
        "jdk.internal.reflect.UnsafeObjectFieldAccessorImpl",
        "java.lang.invoke.DirectMethodHandle$Special",
        "java.lang.invoke.MethodHandle$1",
        "java.util.UUID",
        "java.sql.NClob",
        "java.sql.Struct",
        "java.util.logging.ErrorManager",
    };

    /**
     * Trains with the loader over the jars and the data-source class, then
     * exits the VM: with status 3 when no class of the jars could be loaded,
     * for the archive, which would hold none of the JDBC driver, to be left
     * aside.
     */
    public static void run(ClassLoader loader, String[] jars, String dataSource) {
        int loaded = 0;
        try {
            attemptConnection(loader, dataSource);
            loaded = loadAll(loader, jars);
            loadPlatform(STATEMENT_CLASSES);
            new SimpleFormatter();
        } catch (Throwable t) {
            // Whatever was loaded is archived.
        }
        System.exit(loaded > 0 ? 0 : 3);
    }

    private static void attemptConnection(ClassLoader loader, String dataSource) {
        try (ServerSocket s = new ServerSocket(0, 4, InetAddress.getLoopbackAddress())) {
            Thread closer = new Thread(() -> closeEach(s), "class archive training");
            closer.setDaemon(true);
            closer.start();
            Class<?> c = Class.forName(dataSource, true, loader);
            Object ds = c.getConstructor().newInstance();
            c.getMethod("setServerName", String.class).invoke(ds, "127.0.0.1");
            c.getMethod("setPortNumber", int.class).invoke(ds, s.getLocalPort());
            c.getMethod("setDatabaseName", String.class).invoke(ds, "kestrune");
            ((javax.sql.DataSource) ds).getConnection("kestrune", "").close();
        } catch (Throwable t) {
            // Closed at once, as expected.
        }
    }

    /**
     * Takes each connection and closes it: the JDBC driver's attempt opens
     * its stream, sets it up (its result buffer limit asks the platform for
     * the heap's size) and reads the end of the stream.
     */
    private static void closeEach(ServerSocket s) {
        try {
            for (;;)
                s.accept().close();
        } catch (Throwable t) {
            // The socket closed: training is over.
        }
    }

    private static void loadPlatform(String[] names) {
        for (String name : names) {
            try {
                Class.forName(name, false, ClassLoader.getSystemClassLoader());
            } catch (Throwable t) {
                // Not in this JDK: nothing to archive.
            }
        }
    }

    /** Loads every class of the jars through the loader; answers how many loaded. */
    private static int loadAll(ClassLoader loader, String[] jars) {
        int loaded = 0;
        for (String jar : jars) {
            try (JarFile jf = new JarFile(jar)) {
                for (Enumeration<JarEntry> e = jf.entries(); e.hasMoreElements();) {
                    String name = e.nextElement().getName();
                    if (!name.endsWith(".class") || name.startsWith("META-INF/") || name.contains("-"))
                        continue;
                    try {
                        Class.forName(name.substring(0, name.length() - 6).replace('/', '.'), true, loader);
                        ++loaded;
                    } catch (Throwable t) {
                        // A class needing what is not there stays out.
                    }
                }
            } catch (Throwable t) {
                // An unreadable jar trains nothing.
            }
        }
        return loaded;
    }
}
