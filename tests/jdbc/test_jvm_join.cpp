// A process that already runs a Java VM: the first server open joins it,
// the support class found on the VM's class path is used as it is, and a
// JDBC class not found is looked for on the application's class path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/jni/j-common.h"
#include "jvm_env.h"

using namespace zdx_jt;

namespace {

JavaVM* s_hostVm = nullptr;

// The host creates its VM itself, with the driver's support classes on the
// class path, before the driver is used.
class HostVm : public ::testing::Environment {
public:
    void SetUp() override
    {
        make_library_dir();
        void* lib = dlopen("/usr/lib/jvm/default-java/lib/server/libjvm.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        using CreateFn = jint (*)(JavaVM**, void**, void*);
        auto create = reinterpret_cast<CreateFn>(dlsym(lib, "JNI_CreateJavaVM"));
        ASSERT_NE(create, nullptr);
        std::string cp = "-Djava.class.path=" ZDX_SUPPORT_CLASSES;
        JavaVMOption opts[2] = {};
        opts[0].optionString = cp.data();
        opts[1].optionString = const_cast<char*>("-Xrs");
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = 2;
        args.options = opts;
        JNIEnv* env = nullptr;
        ASSERT_EQ(create(&s_hostVm, reinterpret_cast<void**>(&env), &args), JNI_OK);
    }
};
::testing::Environment* const kHost = ::testing::AddGlobalTestEnvironment(new HostVm);

TEST(JoinedVm, FirstOpenJoinsAndNeverDetachesTheJoiningThread)
{
    int32_t h = open_server();
    ASSERT_NE(h, 0);
    EXPECT_EQ(g_javaVM, s_hostVm);
    JNIEnv* e = nullptr;
    ASSERT_EQ(g_javaVM->GetEnv(reinterpret_cast<void**>(&e), kJniVersion), JNI_OK);
    EXPECT_EQ(e, g_mainJEnv);
    EXPECT_EQ(jEnvListGet(e), 0u);   // joined: no record

    // The class path's XAXid is used: its loader is the application's.
    JdbcEnv* je = server_record(h);
    ASSERT_NE(je, nullptr);
    {
        JFrame frame(e, 16);
        jclass cls = e->FindClass("java/lang/Class");
        jobject loader = e->CallObjectMethod(je->je_xidClass,
                                             e->GetMethodID(cls, "getClassLoader", "()Ljava/lang/ClassLoader;"));
        jclass cl = e->FindClass("java/lang/ClassLoader");
        jobject app = e->CallStaticObjectMethod(
            cl, e->GetStaticMethodID(cl, "getSystemClassLoader", "()Ljava/lang/ClassLoader;"));
        EXPECT_TRUE(e->IsSameObject(loader, app));
    }
    EXPECT_EQ(jServerClose(h), 0);
    EXPECT_EQ(g_javaVM->GetEnv(reinterpret_cast<void**>(&e), kJniVersion), JNI_OK);
}

// The VM is the application's: its class path is the one to add the JDBC
// driver's jar to, and the message shows it, saying that the driver's own
// setting (read only when it starts the VM) never reached it.
TEST(JoinedVm, AClassNotFoundNamesTheApplicationsClassPath)
{
    const int32_t h = open_server();
    ASSERT_NE(h, 0);
    {
        TestConn tc;
        jobject conn = nullptr;
        EXPECT_EQ(_getConnection(&tc.c, &conn, "{org.nosuch.DataSource;org.nosuch.DataSource}", "{URL=jdbc:h2:mem:x}",
                                 "sa", "", nullptr),
                  ER_DRIVER_LOAD);
        const std::vector<Err> got = errors(&tc.c.jc_errors);
        ASSERT_EQ(got.size(), 1u);
        const std::string& message = got[0].message;
        for (const std::string part :
             {"java.lang.ClassNotFoundException: org.nosuch.DataSource",
              ". It is in none of the jars and folders of the class path of the application's own Java VM, which the "
              "driver joined (java.class.path=" ZDX_SUPPORT_CLASSES ") nor, for jTDS, in the Java library folder",
              "add its JDBC driver's jar to the class path the application gives its VM (ZDX_JVM_OPTS serves only a "
              "VM the driver starts)"})
            EXPECT_NE(message.find(part), std::string::npos) << part << "\nin " << message;
        EXPECT_EQ(message.find("ZDX_JVM_OPTS=-Djava.class.path"), std::string::npos) << message;
    }
    EXPECT_EQ(jServerClose(h), 0);
}

}  // namespace
