// The Java VM behind the server handle: creation options, reuse over a close
// and a new open, thread attachment, and opens racing closes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <thread>
#include <vector>

#include "drv_jdbc/jni/j-common-cls.h"
#include "drv_jdbc/jni/j-common.h"
#include "jvm_env.h"
#include "plat/plat_codepage.h"

using namespace zdx_jt;

// Drives the driver's embedded Java VM through opens, closes and thread attachments within one
// process. Registering the environment during static initialisation has it set up before the first
// test. The tests share one VM and one process-wide open count, so each must close as often as it
// opens: others expect a count of exactly 1, 2 or 0. The option text has a space inside the
// property's value and another before -Xss2m; only the second parts two options, as the first test
// shows.
static ::testing::Environment* const kJvm =
    ::testing::AddGlobalTestEnvironment(new JvmEnvironment("-Dzdx.test.prop=a b -Xss2m"));

namespace {

// Looks the function up at run time and answers -1 when it is absent or fails, so that a failure
// can't pass for a count of VMs.
jsize created_vms()
{
    using Fn = jint (*)(JavaVM**, jsize, jsize*);
    auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs"));
    JavaVM* vms[4];
    jsize n = -1;
    if (!fn || fn(vms, 4, &n) != JNI_OK) return -1;
    return n;
}

// GetEnv answers JNI_OK only on an attached thread, so a thread that is not attached is left
// alone. A native thread has to detach from the VM before it ends.
void detach_if_attached()
{
    JNIEnv* e = nullptr;
    if (g_javaVM->GetEnv(reinterpret_cast<void**>(&e), kJniVersion) == JNI_OK) g_javaVM->DetachCurrentThread();
}

std::string system_property(const char* name)
{
    JNIEnv* e = env();
    JFrame frame(e, 16);
    jclass sys = e->FindClass("java/lang/System");
    jmethodID get = e->GetStaticMethodID(sys, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    // The Java text becomes a std::string before the frame goes out of scope and releases the
    // local references.
    return str(e->CallStaticObjectMethod(sys, get, jstr(name)));
}

TEST(JavaVm, CreatedWithEncodingSignalsAndUserOptions)
{
    EXPECT_EQ(system_property("file.encoding"), plat_cp_name());
    EXPECT_EQ(system_property("zdx.test.prop"), "a b");
    EXPECT_NE(system_property("java.class.path").find("h2.jar"), std::string::npos);
    // The VM's own record of its options: the encoding and -Xrs come before
    // the class path and the user's options.
    std::string args = str(call_static("zandorix/test/Thrower", "vmArguments", "()Ljava/lang/String;"));
    size_t enc = args.find("-Dfile.encoding="), xrs = args.find("-Xrs"), user = args.find("-Dzdx.test.prop");
    // The presence checks must come first: npos is the largest size_t, so a missing later option
    // would pass the less-than tests below.
    ASSERT_NE(enc, std::string::npos) << args;
    ASSERT_NE(xrs, std::string::npos) << args;
    ASSERT_NE(user, std::string::npos) << args;
    EXPECT_LT(enc, xrs);
    EXPECT_LT(xrs, user);
}

TEST(JavaVm, CloseAndOpenAgainReusesTheVm)
{
    JavaVM* vm = g_javaVM;
    for (int round = 0; round < 3; round++) {
        int32_t h = open_server();
        // Exactly 1 holds only if the tests before this one gave back their opens.
        ASSERT_EQ(jServerOpenCount(), 1);
        EXPECT_EQ(g_javaVM, vm);
        JdbcEnv* je = server_record(h);
        ASSERT_NE(je, nullptr);
        EXPECT_NE(je->je_xidClass, nullptr);
        // The new class loader finds the driver's jar in the library folder.
        TestConn tc;
        JFrame frame(tc.c.jc_jniEnv, 16);
        jclass ds = jLoadClass(&tc.c, je->je_loader, "net/sourceforge/jtds/jdbcx/JtdsDataSource");
        EXPECT_NE(ds, nullptr);
        EXPECT_EQ(tc.c.jc_errors.head, nullptr);
        ASSERT_EQ(jServerClose(h), 0);
        EXPECT_EQ(jServerOpenCount(), 0);
        // The last close ends the handle, so closing it again is refused.
        EXPECT_EQ(jServerClose(h), ER_BAD_ARGUMENT);
    }
    EXPECT_EQ(created_vms(), 1);
}

TEST(JavaVm, SupportClassesBelongToTheirLoaders)
{
    int32_t h = open_server();
    JdbcEnv* je = server_record(h);
    JNIEnv* e = env();
    {
        JFrame frame(e, 16);
        jclass cls = e->FindClass("java/lang/Class");
        // Looked up once on java.lang.Class, the method serves both classes below, since each
        // class is itself a Class object.
        jmethodID loaderOf = e->GetMethodID(cls, "getClassLoader", "()Ljava/lang/ClassLoader;");
        jobject xidLoader = e->CallObjectMethod(je->je_xidClass, loaderOf);
        jclass cl = e->FindClass("java/lang/ClassLoader");
        jobject platform = e->CallStaticObjectMethod(
            cl, e->GetStaticMethodID(cl, "getPlatformClassLoader", "()Ljava/lang/ClassLoader;"));
        EXPECT_TRUE(e->IsSameObject(xidLoader, platform));
        jobject loaderClass = e->GetObjectClass(je->je_loader);
        EXPECT_EQ(e->CallObjectMethod(loaderClass, loaderOf), nullptr);   // the bootstrap loader
        EXPECT_EQ(str(e->CallObjectMethod(loaderClass, e->GetMethodID(cls, "getName", "()Ljava/lang/String;"))),
                  "zandorix.support.ZDXClassLoader");
    }
    EXPECT_EQ(jServerClose(h), 0);
}

TEST(JavaVm, LaterOpensCountAndAttach)
{
    int32_t h1 = open_server();
    int32_t h2 = open_server();
    // Opens share one handle, which therefore needs one close per open.
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(jServerOpenCount(), 2);
    // Another thread's open attaches it and records it as attached.
    std::thread([&] {
        int32_t h3 = 0;
        EXPECT_EQ(jServerOpen(nullptr, &h3), 0);
        EXPECT_EQ(h3, h1);
        JNIEnv* e = nullptr;
        ASSERT_EQ(g_javaVM->GetEnv(reinterpret_cast<void**>(&e), kJniVersion), JNI_OK);
        EXPECT_EQ(jEnvListGet(e), JENV_ATTACHED);
        // This is not the last close, as the main thread still holds two opens. Detaching is a
        // separate step, checked next.
        EXPECT_EQ(jServerClose(h3), 0);
        jDetachThread();
        EXPECT_EQ(g_javaVM->GetEnv(reinterpret_cast<void**>(&e), kJniVersion), JNI_EDETACHED);
    }).join();
    EXPECT_EQ(jServerClose(h2), 0);
    EXPECT_EQ(jServerClose(h1), 0);
}

TEST(JavaVm, AttachAndDetachThreads)
{
    int32_t h = open_server();
    JNIEnv* main = env();
    EXPECT_EQ(main, g_mainJEnv);
    jDetachThread();   // the VM's main thread stays attached
    JNIEnv* e = nullptr;
    EXPECT_EQ(g_javaVM->GetEnv(reinterpret_cast<void**>(&e), kJniVersion), JNI_OK);

    std::thread([] {
        JNIEnv* a = jAttachThread(nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(jAttachThread(nullptr), a);   // once per thread
        EXPECT_EQ(jEnvListGet(a), JENV_ATTACHED);
        jDetachThread();
        // Detaching also drops the thread's record, so the list answers 0.
        EXPECT_EQ(jEnvListGet(a), 0u);
        JNIEnv* e2 = nullptr;
        EXPECT_EQ(g_javaVM->GetEnv(reinterpret_cast<void**>(&e2), kJniVersion), JNI_EDETACHED);
        jDetachThread();   // not attached: nothing happens
    }).join();
    EXPECT_EQ(jServerClose(h), 0);
}

// Threads opening and closing at once: a last close and a new first open
// never overlap, so every open finds a complete server.
TEST(JavaVm, OpensRaceCloses)
{
    // Failures are counted here rather than asserted inside the threads: 6 threads of 40 rounds
    // make 240 opens, and the total is read once all threads are joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 40; i++) {
                int32_t h = 0;
                if (jServerOpen(nullptr, &h) != 0) {
                    failures++;
                    // A failed open holds nothing, so there is nothing to close.
                    continue;
                }
                // The record can be read here because this thread's own open keeps the server
                // alive until the close below.
                JdbcEnv* je = server_record(h);
                if (!je || !je->je_loader || !je->je_xidClass || !je->je_lock) failures++;
                if (jServerClose(h) != 0) failures++;
            }
            detach_if_attached();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(jServerOpenCount(), 0);
    // After the race a fresh open must still give a loader that finds the jTDS driver.
    int32_t h = open_server();
    TestConn tc;
    JFrame frame(tc.c.jc_jniEnv, 16);
    EXPECT_NE(jLoadClass(&tc.c, server_record(h)->je_loader, "net/sourceforge/jtds/jdbc/Driver"), nullptr);
    EXPECT_EQ(jServerClose(h), 0);
}

}  // namespace
