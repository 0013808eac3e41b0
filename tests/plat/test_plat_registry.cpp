// The registry stand-in reads string values from an INI file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness/odbc_ini.h"
#include "plat/plat_registry.h"

namespace {

// Each test gets its own INI file in a fresh folder, and ZDX_REGISTRY leads plat_reg_get to it.
class PlatRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = zdx_test::make_temp_dir("zdx_reg_");
        file_ = dir_ + "/registry.ini";
        // The section names differ from the lookups in case, and one ends in a backslash, so
        // matching has to ignore both. The hive is the first part of the section path.
        zdx_test::write_text_file(file_,
            "; comment\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Zandorix Software\\6.0]\n"
            "VELibs = /usr/share/zandorix/java/\n"
            "Empty=\n"
            "\n"
            "[hkey_local_machine\\SOFTWARE\\Zandorix Software\\Driver\\ODBC\\]\n"
            "DebugFile=/tmp/trace $P.log\n"
            "[HKEY_CURRENT_USER\\Software\\ODBC\\ODBC.INI\\ODBC Data Sources]\n"
            "demo=Zandorix Unicode\n");
        setenv("ZDX_REGISTRY", file_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZDX_REGISTRY");
        zdx_test::remove_tree(dir_);
    }
    std::string dir_, file_;
};

TEST_F(PlatRegistry, ReadsValuesWithoutRegardToCase)
{
    struct Case { const char* hive; const char* key; const char* name; bool found; const char* value; };
    // A present but empty value counts as found. The last two rows must miss: demo exists under
    // the other hive only, and VELibs belongs to the 6.0 subkey, not to its parent.
    const Case cases[] = {
        {PLAT_HKLM, "Software\\Zandorix Software\\6.0", "VELibs", true, "/usr/share/zandorix/java/"},
        {PLAT_HKLM, "SOFTWARE\\ZANDORIX SOFTWARE\\6.0", "velibs", true, "/usr/share/zandorix/java/"},
        {PLAT_HKLM, "Software\\Zandorix Software\\6.0", "Empty", true, ""},
        {PLAT_HKLM, "Software\\Zandorix Software\\6.0", "InstallDir", false, ""},
        {PLAT_HKLM, "SOFTWARE\\Zandorix Software\\Driver\\ODBC", "DebugFile", true, "/tmp/trace $P.log"},
        {PLAT_HKCU, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", "demo", true, "Zandorix Unicode"},
        {PLAT_HKLM, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", "demo", false, ""},
        {PLAT_HKLM, "Software\\Zandorix Software", "VELibs", false, ""},
    };
    for (const Case& c : cases) {
        // The marker shows that a failed lookup leaves the output string alone, which an empty
        // start value could not tell from a cleared one.
        std::string v = "unchanged";
        EXPECT_EQ(plat_reg_get(c.hive, c.key, c.name, &v), c.found) << c.key << " " << c.name;
        if (c.found) EXPECT_EQ(v, c.value);
        else EXPECT_EQ(v, "unchanged");
    }
}

TEST_F(PlatRegistry, MissingFileReadsAsEmpty)
{
    // SetUp's file does hold VELibs, so the lookup fails only if the changed variable is followed.
    setenv("ZDX_REGISTRY", (dir_ + "/none.ini").c_str(), 1);
    std::string v;
    EXPECT_FALSE(plat_reg_get(PLAT_HKLM, "Software\\Zandorix Software\\6.0", "VELibs", &v));
    // Without the variable the default path applies; only the path is compared, so the host needs
    // no such file.
    unsetenv("ZDX_REGISTRY");
    EXPECT_EQ(plat_reg_file(), "/etc/zandorix/registry.ini");
}

}  // namespace
