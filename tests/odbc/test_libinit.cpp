// Library start-up: the Java library folder from the registry, the set-up
// exports and the start-up message boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "odbc_lib.h"

namespace {

// Checks what the driver library does at start-up: the Java folder it works out from the registry,
// the strings its set-up exports return and the message shown when loading fails. Tests that
// change the environment or the quiet mode run in a child process, so their changes stay out of
// the other tests, and the parent judges by exit status and captured output. The description below
// is the text both set-up exports are compared with.
const char kDescription[] = "Zandorix SQLServer Driver (Vantor Edition)(Unicode)";

TEST(LibraryStart, JavaLibraryFolderComesFromTheRegistry)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_reg_");
    const std::string reg = dir + "/registry.ini";
    // At 480 characters this value is refused, so the case built on it must fall back to
    // InstallDir.
    const std::string longValue(480, 'v');
    // VELibs wins over InstallDir and gets a closing slash if it lacks one. InstallDir has
    // "jre/lib/" appended as it stands, so "/p" gives "/pjre/lib/".
    struct Case {
        std::string values;
        std::string expect;
    } cases[] = {
        {"VELibs=/opt/j\nInstallDir=/ignored/", "/opt/j/"},
        {"VELibs=/opt/j/", "/opt/j/"},
        {"InstallDir=/p/", "/p/jre/lib/"},
        {"InstallDir=/p", "/pjre/lib/"},
        {"VELibs=" + longValue + "\nInstallDir=/p/", "/p/jre/lib/"},   // too long counts as missing
        {"Other=1", ""},
    };
    for (const Case& c : cases) {
        zdx_test::write_text_file(reg, "[HKEY_LOCAL_MACHINE\\Software\\Zandorix Software\\6.0]\n" + c.values + "\n");
        auto r = zdx_test::run_in_child([&] {
            zdx_test::EnsureDriverLoaded();
            // WEP runs before LibMain, which then has to work the folder out again from this
            // case's registry file.
            WEP(0);
            setenv("ZDX_REGISTRY", reg.c_str(), 1);
            CHILD_CHECK(LibMain(nullptr) == 1);
            printf("[%s]", g_libraryDir);
        });
        EXPECT_TRUE(r.exited && r.status == 0) << r.err;
        EXPECT_EQ(r.out, "[" + c.expect + "]") << c.values;
    }
    zdx_test::remove_tree(dir);
}

TEST(LibraryStart, SetupExportsGiveDescriptionAndRegistryPath)
{
    char buf[200];
    EXPECT_EQ(GetSetupRegistry(buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), std::string("SOFTWARE\\Zandorix Software\\") + kDescription);
    char small[10];
    // The X fill would expose a missing terminator: ten bytes hold nine characters, "Zandorix "
    // with its space, and the closing null.
    memset(small, 'X', sizeof small);
    EXPECT_EQ(GetSetupDatabase(small, sizeof small), 1);
    EXPECT_STREQ(small, "Zandorix ");
    EXPECT_EQ(GetSetupDatabase(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, kDescription);
}

TEST(LibraryStart, DriverRegistryValuesFallBackToTheDefault)
{
    zdx_test::EnsureDriverLoaded();
    char buf[16];
    EXPECT_EQ(ReadDriverRegValue("ODBC", "Missing", "dflt", buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "dflt");
    // The return value is the length stored, not the length of the default: 8 bytes take 7
    // characters and the null.
    EXPECT_EQ(ReadDriverRegValue("ODBC", "Missing", "a default that is long", buf, 8), 7);
    EXPECT_STREQ(buf, "a defau");
}

TEST(LibraryStart, MessageBoxesFollowTheQuietMode)
{
    auto shown = zdx_test::run_in_child([] { ShowLoadError("Unable to initialize the ODBC layer."); });
    EXPECT_NE(shown.err.find("Zandorix ODBC: Unable to initialize the ODBC layer."), std::string::npos) << shown.err;
    auto quiet = zdx_test::run_in_child([] {
        // The value 0 is the one that silences the message.
        g_quietMode = 0;
        ShowLoadError("Unable to initialize the ODBC layer.");
    });
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
