// The driver's key derivation for SCRAM logins against the JDK's, in a VM of
// its own: the provider is put in place once per process, before the first
// connect through PostgreSQL's JDBC driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/pgjdbc/pg-scramkeys.h"
#include "jvm_env.h"

using namespace zdx_jt;

static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

using ScramKeys = ServerTest<256>;

// Put first among the VM's providers as it is before a connect (its classes
// in the system loader, as the driver's jar brings them), it gives the JDK's
// key, parameters read back and refusal for every input: passwords empty, beyond
// ASCII, with lone surrogates and longer than a block; salts of one byte and
// of more than a block; one round and thousands; keys of a byte, of part of
// a byte and of several blocks.
TEST_F(ScramKeys, GiveTheJdksKeyForEveryInput)
{
    EXPECT_TRUE(JdbcNamesPgJdbc("org.postgresql.xa.PGXADataSource", nullptr));
    EXPECT_TRUE(JdbcNamesPgJdbc("org/postgresql/Driver", nullptr));
    EXPECT_TRUE(JdbcNamesPgJdbc("{org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource}", nullptr));
    EXPECT_TRUE(JdbcNamesPgJdbc(nullptr, "{jdbc:postgresql://h/db}"));
    EXPECT_TRUE(JdbcNamesPgJdbc("zandorix.e2e.StandIn", "jdbc:postgresql://h/db"));
    EXPECT_FALSE(JdbcNamesPgJdbc("org.h2.jdbcx.JdbcDataSource", "jdbc:h2:mem:x"));
    EXPECT_FALSE(JdbcNamesPgJdbc("org.postgresqlx.Driver", nullptr));

    JLocal<jclass> loaderClass(e_, e_->FindClass("java/lang/ClassLoader"));
    jmethodID system = e_->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
    JLocal<jobject> loader(e_, e_->CallStaticObjectMethod(loaderClass, system));
    ASSERT_TRUE(loader);
    for (const char* name : {"ScramKeys", "ScramKeys$1", "ScramKeys$Factory", "ScramKeys$Key"}) {
        std::ifstream in(std::string(ZDX_SUPPORT_CLASSES "/zandorix/support/") + name + ".class", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string b = bytes.str();
        ASSERT_FALSE(b.empty()) << name;
        JLocal<jclass> defined(e_, e_->DefineClass((std::string("zandorix/support/") + name).c_str(), loader,
                                                   reinterpret_cast<const jbyte*>(b.data()), static_cast<jsize>(b.size())));
        ASSERT_TRUE(defined && !e_->ExceptionCheck()) << name;
    }
    JdbcInstallScramKeys(e_);
    JLocal<jclass> check(e_, e_->FindClass("zandorix/test/ScramKeysCheck"));
    ASSERT_TRUE(check);
    jmethodID compare = e_->GetStaticMethodID(check, "compare", "()Ljava/lang/String;");
    JLocal<jstring> found(e_, static_cast<jstring>(e_->CallStaticObjectMethod(check, compare)));
    if (e_->ExceptionCheck()) {
        e_->ExceptionDescribe();
        FAIL() << "the comparison threw";
    }
    char* text = jStringDup(e_, found.get(), 1);
    EXPECT_STREQ(text, "");
    free(text);
}

}  // namespace
