package zandorix.support;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.StandardCharsets;
import java.security.InvalidKeyException;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.NoSuchProviderException;
import java.security.Provider;
import java.security.Security;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.KeySpec;
import java.util.Arrays;
import java.util.Locale;
import javax.crypto.SecretKey;
import javax.crypto.SecretKeyFactory;
import javax.crypto.SecretKeyFactorySpi;
import javax.crypto.interfaces.PBEKey;
import javax.crypto.spec.PBEKeySpec;

/**
 * PBKDF2 with HMAC-SHA-256, the key a SCRAM login derives from the password
 * (PostgreSQL's JDBC driver asks the VM's providers for it), computed by the
 * driver's native code. In a VM that has just started, the JDK's own runs its
 * thousands of HMAC rounds in the interpreter and keeps the compilers busy,
 * a fifth of a first connect's time. The key is the same: the password goes to
 * bytes as the JDK's provider puts it (UTF-8, a lone surrogate as '?'), and
 * what this provider does not compute (reading a key's parameters back,
 * translating another's key) is asked of the JDK's.
 */
public final class ScramKeys extends Provider {
    private static final long serialVersionUID = 1L;
    static final String ALGORITHM = "PBKDF2WithHmacSHA256";

    // out.length bytes of PBKDF2-HMAC-SHA-256 of password and salt.
    static native void derive(byte[] password, byte[] salt, int iterations, byte[] out);

    @SuppressWarnings("deprecation")
    private ScramKeys() {
        super("ZandorixScramKeys", 1.0, "PBKDF2WithHmacSHA256 computed natively");
        putService(new Service(this, "SecretKeyFactory", ALGORITHM, Factory.class.getName(), null, null) {
            @Override
            public Object newInstance(Object parameter) {
                return new Factory();
            }
        });
    }

    /**
     * Puts the provider first, in a VM the driver started alone (an
     * application's own VM keeps its providers as they are); whether it is
     * first (the other build's library, in the same process, may have put it
     * there).
     */
    public static boolean install() {
        if (!"true".equals(System.getProperty("zandorix.driver.vm"))) return false;
        try {
            Security.insertProviderAt(new ScramKeys(), 1);
            Provider[] providers = Security.getProviders();
            return providers.length > 0 && providers[0] instanceof ScramKeys;
        } catch (RuntimeException e) {
            return false;
        }
    }

    static SecretKeyFactory jdks() throws InvalidKeySpecException {
        try {
            return SecretKeyFactory.getInstance(ALGORITHM, "SunJCE");
        } catch (NoSuchAlgorithmException | NoSuchProviderException e) {
            throw new InvalidKeySpecException(e);
        }
    }

    public static final class Factory extends SecretKeyFactorySpi {
        @Override
        protected SecretKey engineGenerateSecret(KeySpec asked) throws InvalidKeySpecException {
            // The JDK's provider's own words for it.
            if (!(asked instanceof PBEKeySpec)) throw new InvalidKeySpecException("Invalid key spec");
            return new Key((PBEKeySpec) asked);
        }

        @Override
        protected KeySpec engineGetKeySpec(SecretKey key, Class<?> wanted) throws InvalidKeySpecException {
            return jdks().getKeySpec(key, wanted);
        }

        @Override
        protected SecretKey engineTranslateKey(SecretKey key) throws InvalidKeyException {
            if (key instanceof Key) return key;
            try {
                return jdks().translateKey(key);
            } catch (InvalidKeySpecException e) {
                throw new InvalidKeyException(e);
            }
        }
    }

    static final class Key implements PBEKey {
        private static final long serialVersionUID = 1L;
        private final char[] password;
        private final byte[] salt;
        private final int iterations;
        private final byte[] key;

        Key(PBEKeySpec asked) throws InvalidKeySpecException {
            char[] given = asked.getPassword();
            password = given == null ? new char[0] : given;
            salt = asked.getSalt();
            if (salt == null) throw new InvalidKeySpecException("Salt not found");
            iterations = asked.getIterationCount();
            if (iterations == 0) throw new InvalidKeySpecException("Iteration count not found");
            if (iterations < 0) throw new InvalidKeySpecException("Iteration count is negative");
            int bits = asked.getKeyLength();
            if (bits == 0) throw new InvalidKeySpecException("Key length not found");
            if (bits < 0) throw new InvalidKeySpecException("Key length is negative");
            key = new byte[bits / 8];
            ByteBuffer encoded = StandardCharsets.UTF_8.encode(CharBuffer.wrap(password));
            byte[] bytes = new byte[encoded.remaining()];
            encoded.get(bytes);
            try {
                if (key.length > 0) derive(bytes, salt, iterations, key);
            } finally {
                Arrays.fill(bytes, (byte) 0);
                encoded.clear();
                while (encoded.hasRemaining()) encoded.put((byte) 0);
            }
        }

        @Override
        public String getAlgorithm() {
            return ALGORITHM;
        }

        @Override
        public String getFormat() {
            return "RAW";
        }

        @Override
        public byte[] getEncoded() {
            return key.clone();
        }

        @Override
        public char[] getPassword() {
            return password.clone();
        }

        @Override
        public byte[] getSalt() {
            return salt.clone();
        }

        @Override
        public int getIterationCount() {
            return iterations;
        }

        @Override
        public boolean equals(Object other) {
            if (other == this) return true;
            if (!(other instanceof SecretKey)) return false;
            SecretKey that = (SecretKey) other;
            if (!ALGORITHM.equalsIgnoreCase(that.getAlgorithm()) || !"RAW".equalsIgnoreCase(that.getFormat())) return false;
            byte[] encoded = that.getEncoded();
            boolean same = MessageDigest.isEqual(key, encoded);
            if (encoded != null) Arrays.fill(encoded, (byte) 0);
            return same;
        }

        @Override
        public int hashCode() {
            int h = 0;
            for (int i = 1; i < key.length; i++) h += key[i] * i;
            return h ^ ALGORITHM.toLowerCase(Locale.ENGLISH).hashCode();
        }
    }
}
