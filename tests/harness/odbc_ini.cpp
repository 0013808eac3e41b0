/*
 * Keeps a private unixODBC setup in a temporary folder and points the process's environment at it
 * for as long as the object lives. The contents of both ini files are held in memory (`inst_` as
 * text, `sections_` as ordered pairs); a change is made there first, then the whole file is
 * written again and the installer's cache flushed, since unixODBC would otherwise answer from what
 * it read before. The driver folder made at the end is separate from this: its caller removes it,
 * and ZDX_REGISTRY stays set.
 */
#include "harness/odbc_ini.h"

#include "harness/odbcinst_cache.h"
#include "test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zdx_test {

void write_text_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so it needs a writable,
// terminated copy of the pattern. The caller has to remove the folder.
std::string make_temp_dir(const char* prefix)
{
    const char* t = getenv("TMPDIR");
    std::string pattern = std::string((t && *t) ? t : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

// File system errors are dropped, because this runs in destructors, where an exception would end
// the process.
void remove_tree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

namespace {
const char* const kEnvNames[] = {"ODBCSYSINI", "ODBCINSTINI", "ODBCINI"};
}

OdbcIni::OdbcIni() : dir_(make_temp_dir("zdx_odbc_"))
{
    std::string inst;
#ifdef ZDX_LIB_WIDE
    // The blank line that ends each section is needed: add_driver finds a section's end by it.
    inst += std::string("[") + kDriverWide + "]\nDescription = Unicode build\nDriver = " ZDX_LIB_WIDE
            "\nDontDLClose = 1\n\n";
    inst += std::string("[") + kDriverNarrow + "]\nDescription = ANSI build\nDriver = " ZDX_LIB_NARROW
            "\nDontDLClose = 1\n\n";
#endif
#ifdef ZDX_LIB_WIDE_FAKE
    inst += std::string("[") + kDriverWideFake + "]\nDescription = Unicode build, fake agent\nDriver = " ZDX_LIB_WIDE_FAKE
            "\nDontDLClose = 1\n\n";
    inst += std::string("[") + kDriverNarrowFake + "]\nDescription = ANSI build, fake agent\nDriver = " ZDX_LIB_NARROW_FAKE
            "\nDontDLClose = 1\n\n";
#endif
    inst_ = inst;
    write_text_file(odbcinst_ini_path(), inst_);
    rewrite_odbc_ini();
    // Saved before the first setenv below. A variable that was not set gets no entry, which tells
    // the destructor to unset it rather than leave it empty.
    for (const char* name : kEnvNames) {
        if (const char* v = getenv(name)) saved_env_[name] = v;
    }
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", odbc_ini_path().c_str(), 1);
    FlushInstallerCache();
}

// Puts back the values found at construction, so objects whose lives overlap must go in reverse
// order of their making; otherwise the later one restores paths into a folder already removed.
OdbcIni::~OdbcIni()
{
    for (const char* name : kEnvNames) {
        auto it = saved_env_.find(name);
        if (it != saved_env_.end()) setenv(name, it->second.c_str(), 1);
        else unsetenv(name);
    }
    remove_tree(dir_);
}

// Replaces the section's values as a whole, without merging, and keeps its place in the file.
void OdbcIni::set_section(const std::string& section, const IniPairs& values)
{
    for (auto& s : sections_) {
        if (s.first == section) {
            s.second = values;
            rewrite_odbc_ini();
            return;
        }
    }
    sections_.emplace_back(section, values);
    rewrite_odbc_ini();
}

// A name already listed gets the new driver in its old entry, so adding a DSN twice leaves one
// line for it.
void OdbcIni::add_dsn(const std::string& name, const IniPairs& values, const std::string& driver)
{
    IniPairs list;
    for (auto& s : sections_)
        if (s.first == "ODBC Data Sources") list = s.second;
    bool listed = false;
    for (auto& kv : list)
        if (kv.first == name) { kv.second = driver; listed = true; }
    if (!listed) list.emplace_back(name, driver);
    IniPairs withDriver{{"Driver", driver}};
    withDriver.insert(withDriver.end(), values.begin(), values.end());
    set_section("ODBC Data Sources", list);
    set_section(name, withDriver);
}

void OdbcIni::add_driver(const std::string& name, const std::string& like, const IniPairs& extra)
{
    const std::string head = "[" + like + "]\n";
    const size_t at = inst_.find(head);
    if (at == std::string::npos) throw std::runtime_error("no driver " + like + " in odbcinst.ini");
    const size_t body = at + head.size();
    // Stops before the last value's newline, which is why one is added back below. With
    // "[X]\nDriver = a\nDontDLClose = 1\n\n", body is 4 and end is 30. The extra pairs follow the
    // copied lines, and a closing blank line lets the new section serve as `like` in turn.
    const size_t end = inst_.find("\n\n", body);
    std::string section = "[" + name + "]\n" + inst_.substr(body, end - body) + "\n";
    for (const auto& kv : extra) section += kv.first + " = " + kv.second + "\n";
    inst_ += section + "\n";
    write_text_file(odbcinst_ini_path(), inst_);
    const char* active = getenv("ODBCINI");
    if (active && odbc_ini_path() == active) FlushInstallerCache();
}

// The file lies in the private folder and goes with the object, so the returned path is good only
// until then.
std::string OdbcIni::write_file_dsn(const std::string& name, const IniPairs& values)
{
    std::string text = "[ODBC]\n";
    for (const auto& kv : values) text += kv.first + "=" + kv.second + "\n";
    std::string path = dir_ + "/" + name + ".dsn";
    write_text_file(path, text);
    return path;
}

void OdbcIni::rewrite_odbc_ini()
{
    std::string text;
    for (const auto& s : sections_) {
        text += "[" + s.first + "]\n";
        for (const auto& kv : s.second) text += kv.first + " = " + kv.second + "\n";
        text += "\n";
    }
    write_text_file(odbc_ini_path(), text);
    // The installer library remembers values it read from an earlier file.
    // (Flushing rewrites odbc.ini, so only ever while it names ours.)
    const char* active = getenv("ODBCINI");
    if (active && odbc_ini_path() == active) FlushInstallerCache();
}

}  // namespace zdx_test

namespace zdx_test {

// The jar is only linked, so removing the folder leaves the jar itself in place. A later call
// points ZDX_REGISTRY at its own new folder.
std::string make_driver_folder(const char* prefix)
{
    const std::string dir = make_temp_dir(prefix);
    std::filesystem::create_directory(dir + "/lib");
    std::filesystem::create_symlink(ZDX_JTDS_JAR, dir + "/lib/jtds-1.2.8.jar");
    write_text_file(dir + "/registry.ini",
                    "[HKEY_LOCAL_MACHINE\\Software\\Zandorix Software\\6.0]\nVELibs=" + dir + "/lib/\n");
    setenv("ZDX_REGISTRY", (dir + "/registry.ini").c_str(), 1);
    return dir;
}

}  // namespace zdx_test
