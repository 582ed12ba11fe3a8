package org.postgresql.shaded.com.ongres.saslprep;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * SASLprep for the JDBC driver's SCRAM client, which the ODBC driver defines in its loader of
 * the JDBC driver's classes ahead of the JDBC driver's own.  The text is prepared by the JDBC
 * driver's own SaslPrep, loaded apart from the same jars; a text that SASLprep refuses (a
 * character it prohibits or does not know, such as one beyond U+FFFF) is used as given, as the
 * server does with such a password when it makes the role's SCRAM secret.  (The client refused
 * it, so that a role with such a password could not log in.)
 */
public class SaslPrep {
    private static Method own;

    public static String saslPrep(String value, boolean storedString) {
        try {
            return (String) own().invoke(null, value, storedString);
        } catch (InvocationTargetException e) {
            Throwable cause = e.getCause();
            if (cause instanceof IllegalArgumentException)
                return value;
            if (cause instanceof RuntimeException)
                throw (RuntimeException) cause;
            if (cause instanceof Error)
                throw (Error) cause;
            throw new IllegalStateException(cause);
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException("The JDBC driver's SaslPrep cannot be loaded", e);
        }
    }

    // The JDBC driver's own saslPrep(String, boolean), from a loader of the same jars that
    // delegates to the platform's classes alone (so that it does not find this class).
    private static synchronized Method own() throws ReflectiveOperationException {
        if (own == null) {
            URL[] jars = ((URLClassLoader) SaslPrep.class.getClassLoader()).getURLs();
            ClassLoader apart = new URLClassLoader(jars, null);
            own = Class.forName(SaslPrep.class.getName(), true, apart)
                      .getMethod("saslPrep", String.class, boolean.class);
        }
        return own;
    }
}
