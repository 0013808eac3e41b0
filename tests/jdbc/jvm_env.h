// Shared set-up of the tests that run a Java VM in the process: a private
// library folder holding the jTDS jar, the VM options, the one VM per test
// binary (created in a GoogleTest environment and never destroyed), test
// records for the wrappers and helpers that drive the Java test classes.
#pragma once
#include <gtest/gtest.h>
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/xid.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/vm/j-serv.h"
#include "harness/xid_make.h"

namespace zdx_jt {

// Creates the VM through the first server open (and closes the server
// again; the VM stays). extraOptions follow the class path in ZDX_JVM_OPTS.
class JvmEnvironment : public ::testing::Environment {
public:
    explicit JvmEnvironment(std::string extraOptions = "") : extra_(std::move(extraOptions)) {}
    void SetUp() override;

private:
    std::string extra_;
};

// Makes the library folder (a temporary folder holding jtds-1.2.8.jar) and
// points g_libraryDir at it.
void make_library_dir();
// The library folder the tests made (ends in '/').
const std::string& library_dir();

// Opens a server handle on the calling thread; fails the test on error.
int32_t open_server();
JdbcEnv* server_record(int32_t handle);

// A connection record as the agent's connect leaves it, on the calling
// thread's environment, over the open server.
struct TestConn {
    TestConn();
    ~TestConn();
    JdbcConn c{};
};

// A statement record of a TestConn.
struct TestStmt {
    explicit TestStmt(TestConn& conn);
    ~TestStmt();
    JdbcStmt s{};
};

// A test with a server handle open for its suite and, per test, a
// connection record with a JNI local frame of FrameSize references.
template <int FrameSize = 256>
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = open_server(); }
    static void TearDownTestSuite() { jServerClose(server_); }
    void SetUp() override
    {
        tc_ = std::make_unique<TestConn>();
        e_ = tc_->c.jc_jniEnv;
        frame_ = std::make_unique<JFrame>(e_, FrameSize);
    }
    void TearDown() override
    {
        frame_.reset();
        tc_.reset();
    }

    static inline int32_t server_ = 0;
    std::unique_ptr<TestConn> tc_;
    std::unique_ptr<JFrame> frame_;
    JNIEnv* e_ = nullptr;
};

// One entry of an agent error list.
struct Err {
    std::string state;
    int native;
    std::string message;
};
std::vector<Err> errors(const AgentErrList* list);

JNIEnv* env();
// Java string helpers.
std::string str(jobject s);
jstring jstr(const char* text);

// zandorix.test.Recorder: a proxy of a JDBC interface that records calls.
struct Recorder {
    explicit Recorder(const char* iface);
    jobject rec = nullptr;     // the recorder (local reference)
    jobject proxy = nullptr;   // the proxy implementing iface
    void answer(const char* method, jobject value);
    void answer_int(const char* method, int value);
    void fail(const char* method, jobject throwable);
    std::string log();
    void clear();
};

// zandorix.test.Thrower.make(kind)
jobject throwable(int kind);
// A static method of a test class, called with one object argument.
jobject call_static(const char* cls, const char* name, const char* sig, ...);

// A free TCP port of 127.0.0.1 where nothing listens.
int closed_port();

using zdx_test::make_xid;

}  // namespace zdx_jt
