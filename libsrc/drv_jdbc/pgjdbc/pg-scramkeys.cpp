#include "drv_jdbc/pgjdbc/pg-scramkeys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/vm/j-serv.h"
#include "plat/plat_thread.h"
#include "util/utlog.h"

namespace {

const char kScramKeysClass[] = "zandorix/support/ScramKeys";

// ScramKeys.derive(password, salt, iterations, out): the Java side has checked
// the counts and made the password's bytes.
void JNICALL derive(JNIEnv* env, jclass, jbyteArray password, jbyteArray salt, jint iterations, jbyteArray out)
{
    const jsize passwordLength = env->GetArrayLength(password);
    const jsize saltLength = env->GetArrayLength(salt);
    const jsize keyLength = env->GetArrayLength(out);
    std::vector<unsigned char> pw(static_cast<size_t>(passwordLength) + 1);
    std::vector<unsigned char> sa(static_cast<size_t>(saltLength) + 1);
    std::vector<unsigned char> key(static_cast<size_t>(keyLength) + 1);
    env->GetByteArrayRegion(password, 0, passwordLength, reinterpret_cast<jbyte*>(pw.data()));
    env->GetByteArrayRegion(salt, 0, saltLength, reinterpret_cast<jbyte*>(sa.data()));
    const int made = iterations > 0 && keyLength > 0
                         ? PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pw.data()), passwordLength, sa.data(),
                                             saltLength, iterations, EVP_sha256(), keyLength, key.data())
                         : 0;
    OPENSSL_cleanse(pw.data(), pw.size());
    if (made == 1) {
        env->SetByteArrayRegion(out, 0, keyLength, reinterpret_cast<const jbyte*>(key.data()));
    } else if (jclass failure = env->FindClass("java/security/ProviderException")) {
        env->ThrowNew(failure, "PBKDF2WithHmacSHA256 could not be computed");
        env->DeleteLocalRef(failure);
    }
    OPENSSL_cleanse(key.data(), key.size());
}

void install(JNIEnv* env)
{
    JLocal<jclass> cls(env, env->FindClass(kScramKeysClass));
    if (!cls) {
        // Classes defined from the library's bytes: the JDK's provider stays.
        env->ExceptionClear();
        return;
    }
    static const JNINativeMethod methods[] = {
        {const_cast<char*>("derive"), const_cast<char*>("([B[BI[B)V"), reinterpret_cast<void*>(&derive)}};
    if (env->RegisterNatives(cls, methods, 1) != 0) {
        env->ExceptionClear();
        return;
    }
    jmethodID put = env->GetStaticMethodID(cls, "install", "()Z");
    const bool first = put && env->CallStaticBooleanMethod(cls, put);
    env->ExceptionClear();
    log_printf(LOG_DEBUG, "libsrc/drv_jdbc/pgjdbc/pg-scramkeys", __LINE__, "SCRAM logins derive their keys in %s",
               first ? "the driver's native code" : "the JDK's provider");
}

}  // namespace

bool JdbcNamesPgJdbc(const char* dataSourceClass, const char* url)
{
    // A class named with dots or with slashes, in braces or not, as the JDBC
    // keyword takes it.
    const char* c = dataSourceClass ? dataSourceClass : "";
    while (*c == '{' || *c == ' ' || *c == '\t') ++c;
    const auto dot = [](char ch) { return ch == '.' || ch == '/'; };
    return (strncmp(c, "org", 3) == 0 && dot(c[3]) && strncmp(c + 4, "postgresql", 10) == 0 && dot(c[14])) ||
           (url && strncmp(url + strspn(url, "{ \t"), "jdbc:postgresql:", 16) == 0);
}

void JdbcInstallScramKeys(JNIEnv* env)
{
    static std::once_flag once;
    if (env) std::call_once(once, install, env);
}

void JdbcFastScramKeys(JNIEnv* env)
{
    // Putting a provider in place loads the VM's others (tens of ms): on a
    // thread of its own, beside the connect, which reaches the derivation
    // later. A login that gets there first has the JDK's provider derive its
    // key; the key is the same.
    static std::once_flag started;
    std::call_once(started, [env] {
        const bool running = plat_start_thread("zdx-scram-keys", [] {
            if (JNIEnv* e = jAttachDaemonThread(nullptr)) JdbcInstallScramKeys(e);
            jThreadEnd();
        });
        if (!running) JdbcInstallScramKeys(env);
    });
}
