package kestrune.support;

import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Hashtable;

/** Loads the JDBC driver's classes from the jars of the driver's Java library directory. */
public class KRSClassLoader extends URLClassLoader {
    private static Hashtable classes = new Hashtable();
    // Every loader made over jars no loader before it read.
    private static final ArrayList<KRSClassLoader> firsts = new ArrayList<KRSClassLoader>();

    // The first loader made over the same jars, which defines the classes
    // this one hands out: the driver's two libraries in one process each make
    // a loader, and a class defined by one and its package's others by the
    // other could not reach each other's package-private members.
    private final KRSClassLoader definer;

    public KRSClassLoader(URL[] urls) {
        super(urls);
        definer = firstOver(urls, this);
    }

    private static synchronized KRSClassLoader firstOver(URL[] urls, KRSClassLoader made) {
        for (KRSClassLoader l : firsts)
            if (Arrays.equals(l.getURLs(), urls))
                return l;
        firsts.add(made);
        return made;
    }

    protected Class findClass(String name) throws ClassNotFoundException {
        if (definer != this)
            return definer.loadClass(name);
        Class c = (Class) classes.get(name);
        if (c != null)
            return c;
        c = super.findClass(name);
        if (c != null)
            classes.put(name, c);
        return c;
    }
}
