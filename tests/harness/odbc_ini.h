// Private unixODBC configuration for end-to-end tests: odbcinst.ini and
// odbc.ini in a temporary folder, with ODBCSYSINI, ODBCINSTINI and ODBCINI
// pointing at them. Create it before the first ODBC call of the process.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zdx_test {

using IniPairs = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kDriverWide = "Zandorix Unicode";
constexpr const char* kDriverNarrow = "Zandorix ANSI";
// The test-only builds over the fake agent (registered when they are built).
constexpr const char* kDriverWideFake = "Zandorix Unicode Fake";
constexpr const char* kDriverNarrowFake = "Zandorix ANSI Fake";

class OdbcIni {
public:
    OdbcIni();
    ~OdbcIni();
    OdbcIni(const OdbcIni&) = delete;
    OdbcIni& operator=(const OdbcIni&) = delete;

    const std::string& dir() const { return dir_; }
    std::string odbc_ini_path() const { return dir_ + "/odbc.ini"; }
    std::string odbcinst_ini_path() const { return dir_ + "/odbcinst.ini"; }

    // Adds (or replaces) a data source in odbc.ini, listed under
    // [ODBC Data Sources] with its driver.
    void add_dsn(const std::string& name, const IniPairs& values, const std::string& driver = kDriverWide);
    // Writes any section of odbc.ini ("Default", for instance).
    void set_section(const std::string& section, const IniPairs& values);
    // Writes a File DSN (an [ODBC] section) and returns its path.
    std::string write_file_dsn(const std::string& name, const IniPairs& values);
    // Registers in odbcinst.ini a copy of a driver registered here under
    // another name, with further settings ("Threading", say).
    void add_driver(const std::string& name, const std::string& like, const IniPairs& extra);

private:
    void rewrite_odbc_ini();
    std::string dir_;
    std::string inst_;   // odbcinst.ini
    std::vector<std::pair<std::string, IniPairs>> sections_;
    std::map<std::string, std::string> saved_env_;
};

// Writes text to a file, replacing it.
void write_text_file(const std::string& path, const std::string& text);
// The whole file ("" when it cannot be read).
std::string read_text_file(const std::string& path);
// A new empty folder below $TMPDIR or /tmp.
std::string make_temp_dir(const char* prefix);
// A new temporary folder the driver takes for its Java library folder: the
// jTDS jar under the name the driver loads, in lib/, named by a registry
// file that ZDX_REGISTRY now points at. The caller removes it.
std::string make_driver_folder(const char* prefix);
// Removes a folder and everything below it.
void remove_tree(const std::string& path);

}  // namespace zdx_test
