package zandorix.test;

import java.security.spec.KeySpec;
import java.util.Arrays;
import javax.crypto.SecretKey;
import javax.crypto.SecretKeyFactory;
import javax.crypto.spec.PBEKeySpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * Compares the first provider's PBKDF2WithHmacSHA256 (the driver's, once put
 * in place) with the JDK's, input by input: the key, its equality and hash, the
 * parameters read back from it, and the refusal of input neither can derive from.
 */
public final class ScramKeysCheck {
    private ScramKeysCheck() {
    }

    public static String compare() throws Exception {
        SecretKeyFactory first = SecretKeyFactory.getInstance("PBKDF2WithHmacSHA256");
        SecretKeyFactory jdk = SecretKeyFactory.getInstance("PBKDF2WithHmacSHA256", "SunJCE");
        StringBuilder out = new StringBuilder();
        if (!first.getProvider().getName().equals("ZandorixScramKeys")) {
            return "the first provider is " + first.getProvider().getName();
        }
        char[] longer = new char[150];
        Arrays.fill(longer, 'k');
        char[][] passwords = {"pencil".toCharArray(), new char[0], "p\u00e4ssw\u00f6rd \u20ac \u5bc6".toCharArray(),
                              {'a', '\uD800', 'b'}, {'\uDC00'}, longer};
        byte[] wide = new byte[100];
        for (int i = 0; i < wide.length; i++) wide[i] = (byte) (i * 7);
        byte[][] salts = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {0}, wide};
        int[] iterations = {1, 2, 4096};
        int[] bits = {256, 160, 8, 7, 513, 1024};
        for (char[] password : passwords) {
            for (byte[] salt : salts) {
                for (int count : iterations) {
                    for (int length : bits) {
                        compare(out, first, jdk, new PBEKeySpec(password, salt, count, length));
                    }
                }
            }
        }
        KeySpec[] refused = {new PBEKeySpec("pencil".toCharArray()),
                             new PBEKeySpec("pencil".toCharArray(), salts[0], 4096),
                             new SecretKeySpec(new byte[] {1}, "RAW")};
        for (KeySpec asked : refused) {
            String ours = refusal(first, asked);
            String theirs = refusal(jdk, asked);
            if (!ours.equals(theirs)) out.append(asked).append(": ").append(ours).append(" / ").append(theirs).append('\n');
        }
        return out.toString();
    }

    private static void compare(StringBuilder out, SecretKeyFactory first, SecretKeyFactory jdk, PBEKeySpec asked)
            throws Exception {
        SecretKey ours = first.generateSecret(asked);
        SecretKey theirs = jdk.generateSecret(asked);
        String what = new String(asked.getPassword()).length() + " chars, " + asked.getSalt().length + " salt bytes, "
                      + asked.getIterationCount() + " rounds, " + asked.getKeyLength() + " bits";
        if (!Arrays.equals(ours.getEncoded(), theirs.getEncoded()) || !ours.getAlgorithm().equals(theirs.getAlgorithm())
            || !ours.getFormat().equals(theirs.getFormat())) {
            out.append(what).append(": the keys differ\n");
        }
        if (!ours.equals(theirs) || !theirs.equals(ours) || ours.hashCode() != theirs.hashCode()) {
            out.append(what).append(": the keys are not equal as keys\n");
        }
        String backOurs = readBack(first, ours);
        String backTheirs = readBack(jdk, theirs);
        if (!backOurs.equals(backTheirs)) {
            out.append(what).append(": read back ").append(backOurs).append(" / ").append(backTheirs).append('\n');
        }
    }

    // The parameters a factory reads back from its key, or what it threw.
    private static String readBack(SecretKeyFactory factory, SecretKey key) {
        try {
            PBEKeySpec back = (PBEKeySpec) factory.getKeySpec(key, PBEKeySpec.class);
            return new String(back.getPassword()) + " " + Arrays.toString(back.getSalt()) + " "
                   + back.getIterationCount() + " " + back.getKeyLength();
        } catch (Exception e) {
            return e.getClass().getName() + ": " + e.getMessage();
        }
    }

    private static String refusal(SecretKeyFactory factory, KeySpec asked) {
        try {
            factory.generateSecret(asked);
            return "derived";
        } catch (Exception e) {
            return e.getClass().getName() + ": " + e.getMessage();
        }
    }
}
