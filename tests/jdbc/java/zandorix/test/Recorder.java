package zandorix.test;

import java.io.InputStream;
import java.io.Reader;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Stands in for a JDBC object: every call is recorded with its arguments,
 * answered with a scripted value or a scripted exception, else with the
 * return type's zero value.
 */
public class Recorder implements InvocationHandler {
    private final List<String> calls = new ArrayList<String>();
    private final Map<String, Object> answers = new HashMap<String, Object>();
    private final Map<String, Throwable> faults = new HashMap<String, Throwable>();

    public static Object proxy(String iface, Recorder r) throws ClassNotFoundException {
        Class<?> c = Class.forName(iface);
        return Proxy.newProxyInstance(Recorder.class.getClassLoader(), new Class<?>[] {c}, r);
    }

    public void answer(String method, Object value) {
        answers.put(method, value);
    }

    public void fail(String method, Throwable t) {
        faults.put(method, t);
    }

    /** The calls so far, one per line: name(arg,arg). */
    public String log() {
        StringBuilder b = new StringBuilder();
        for (String c : calls) {
            b.append(c).append('\n');
        }
        return b.toString();
    }

    public void clear() {
        calls.clear();
    }

    static String show(Object a) throws Exception {
        if (a == null) {
            return "null";
        }
        if (a instanceof String) {
            return "'" + a + "'";
        }
        if (a instanceof byte[]) {
            StringBuilder b = new StringBuilder("bytes:");
            for (byte x : (byte[]) a) {
                b.append(String.format("%02x", x & 0xff));
            }
            return b.toString();
        }
        if (a instanceof Reader) {
            StringBuilder b = new StringBuilder("reader:");
            int c;
            while ((c = ((Reader) a).read()) >= 0) {
                b.append((char) c);
            }
            return b.toString();
        }
        if (a instanceof InputStream) {
            StringBuilder b = new StringBuilder("stream:");
            int c;
            while ((c = ((InputStream) a).read()) >= 0) {
                b.append(String.format("%02x", c));
            }
            return b.toString();
        }
        if (a instanceof Object[]) {
            StringBuilder b = new StringBuilder("[");
            for (Object o : (Object[]) a) {
                b.append(show(o)).append(';');
            }
            return b.append(']').toString();
        }
        if (a instanceof java.util.Date) {
            return a.getClass().getSimpleName() + ":" + a;
        }
        return a.getClass().getSimpleName() + ":" + a;
    }

    public Object invoke(Object proxy, Method m, Object[] args) throws Throwable {
        StringBuilder b = new StringBuilder(m.getName()).append('(');
        if (args != null) {
            for (int i = 0; i < args.length; i++) {
                if (i > 0) {
                    b.append(',');
                }
                b.append(show(args[i]));
            }
        }
        calls.add(b.append(')').toString());
        Throwable t = faults.get(m.getName());
        if (t != null) {
            throw t;
        }
        if (answers.containsKey(m.getName())) {
            return answers.get(m.getName());
        }
        Class<?> r = m.getReturnType();
        if (r == boolean.class) return Boolean.FALSE;
        if (r == byte.class) return Byte.valueOf((byte) 0);
        if (r == short.class) return Short.valueOf((short) 0);
        if (r == int.class) return Integer.valueOf(0);
        if (r == long.class) return Long.valueOf(0);
        if (r == float.class) return Float.valueOf(0);
        if (r == double.class) return Double.valueOf(0);
        if (r == char.class) return Character.valueOf('\0');
        return null;
    }
}
