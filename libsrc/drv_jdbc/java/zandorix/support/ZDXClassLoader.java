package zandorix.support;

import java.net.URL;
import java.net.URLClassLoader;
import java.util.Hashtable;

/**
 * Loads the JDBC driver from the driver's own jar list. Classes found in the
 * jars are cached for every instance in the VM, so a loader built after a
 * server restart hands out the classes already defined.
 */
public class ZDXClassLoader extends URLClassLoader {
    private static Hashtable<String, Class<?>> classes = new Hashtable<String, Class<?>>();

    public ZDXClassLoader(URL[] urls) {
        super(urls);
    }

    protected Class<?> findClass(String name) throws ClassNotFoundException {
        Class<?> c = classes.get(name);
        if (c != null) {
            return c;
        }
        c = super.findClass(name);
        if (c != null) {
            classes.put(name, c);
        }
        return c;
    }
}
