/*
 * Looks up one string value in an INI file, reading the file from the top on every call, so
 * nothing is cached and an edit shows at the next lookup. The hive and key are joined into one
 * path, section headers are normalised the same way before comparing, and the first matching name
 * in a matching section ends the search.
 */
#include "plat/plat_registry.h"

#include <cstdlib>
#include <fstream>

namespace {
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_nocase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Key paths compare with runs of separators folded and outer ones dropped.
std::string norm_key(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '/') {
            // A separator is kept only after another character, so leading ones vanish and runs
            // collapse: \a//b becomes a\b.
            if (!out.empty() && out.back() != '\\') out.push_back('\\');
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}
}  // namespace

std::string plat_reg_file()
{
    const char* f = getenv("ZDX_REGISTRY");
    // An empty variable counts as unset.
    return (f && *f) ? f : "/etc/zandorix/registry.ini";
}

bool plat_reg_get(const char* hive, const char* key, const char* name, std::string* out)
{
    if (!hive || !key || !name) return false;
    std::ifstream in(plat_reg_file());
    if (!in) return false;
    const std::string want = norm_key(std::string(hive) + "\\" + key);
    bool inKey = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            size_t close = t.rfind(']');
            // A header without a closing bracket still ends the section before it, as inKey
            // becomes false.
            inKey = close != std::string::npos && same_nocase(norm_key(trim(t.substr(1, close - 1))), want);
            continue;
        }
        if (!inKey) continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (same_nocase(trim(t.substr(0, eq)), name)) {
            if (out) *out = trim(t.substr(eq + 1));
            return true;
        }
    }
    return false;
}
