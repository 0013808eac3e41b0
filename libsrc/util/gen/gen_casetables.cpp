// Build-time generator of the case tables behind wc_upper / wc_lower.
//
//   zdx_gen_casetables UnicodeData.txt DerivedAge.txt out.inc
//
// The driver maps case as Unicode 3.2 did (simple, one-to-one mappings), so
// identifiers compare the same whatever Unicode data the build host carries.
// The installed character database is newer, so the 3.2 tables are derived:
//
// 1. A mapping c -> m is kept only when both c and m were assigned by Unicode
//    3.2 (DerivedAge). This drops every mapping to a character added later,
//    e.g. U+0180 -> U+0243 (5.0) or the Georgian and Cherokee case pairs, and
//    every mapping of a later character such as U+1E9E (5.1).
// 2. That filter alone also drops one 3.2 mapping: U+03F2 GREEK LUNATE SIGMA
//    SYMBOL upper-cased to U+03A3 until Unicode 4.0 added U+03F9 GREEK
//    CAPITAL LUNATE SIGMA SYMBOL and re-pointed the mapping there. Such
//    re-pointed mappings are restored from kChangedSince32 below. Every other
//    mapping between characters of 3.2 has stayed the same since.
//
// The result must have exactly 759 to-upper and 749 to-lower entries, 38 of
// each above U+FFFF (Deseret), and show the known 3.2 behaviour; anything else
// fails the build, so a change in the installed data cannot slip through.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxCp = 0x10FFFF;

struct Changed {
    bool upper;     // to-upper table, else to-lower
    uint32_t cp;
    uint32_t now;   // the mapping in the installed data (its target is newer than 3.2)
    uint32_t then;  // the mapping in Unicode 3.2
};

const Changed kChangedSince32[] = {
    {true, 0x03F2, 0x03F9, 0x03A3},
};

constexpr size_t kUpperCount = 759, kLowerCount = 749, kAboveBmp = 38;

[[noreturn]] void fail(const std::string& why)
{
    fprintf(stderr, "gen_casetables: %s\n", why.c_str());
    exit(1);
}

std::vector<std::string> split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(line);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

uint32_t hex(const std::string& s, const char* what)
{
    char* end = nullptr;
    unsigned long v = strtoul(s.c_str(), &end, 16);
    if (s.empty() || *end || v > kMaxCp) fail(std::string("bad code point \"") + s + "\" in " + what);
    return static_cast<uint32_t>(v);
}

// Code points assigned by Unicode 3.2.
std::vector<bool> read_ages(const char* path)
{
    std::ifstream in(path);
    if (!in) fail(std::string("cannot read ") + path);
    std::vector<bool> old(kMaxCp + 1, false);
    std::string line;
    size_t ranges = 0;
    while (std::getline(in, line)) {
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        auto f = split(line, ';');
        if (f.size() != 2) fail(std::string("bad line in ") + path + ": " + line);
        std::string range = trim(f[0]), age = trim(f[1]);
        size_t dots = range.find("..");
        uint32_t lo = hex(range.substr(0, dots), path);
        uint32_t hi = dots == std::string::npos ? lo : hex(range.substr(dots + 2), path);
        unsigned major = 0, minor = 0;
        if (sscanf(age.c_str(), "%u.%u", &major, &minor) != 2) fail("bad age \"" + age + "\"");
        if (major < 3 || (major == 3 && minor <= 2))
            for (uint32_t c = lo; c <= hi; ++c) old[c] = true;
        ++ranges;
    }
    if (ranges == 0) fail(std::string("no ages in ") + path);
    return old;
}

struct Tables {
    std::map<uint32_t, uint32_t> upper, lower;
};

Tables read_mappings(const char* path, const std::vector<bool>& old)
{
    std::ifstream in(path);
    if (!in) fail(std::string("cannot read ") + path);
    Tables all;
    std::string line;
    while (std::getline(in, line)) {
        if (trim(line).empty()) continue;
        auto f = split(line, ';');
        if (f.size() < 14) fail(std::string("bad line in ") + path + ": " + line);
        uint32_t cp = hex(f[0], path);
        if (!f[12].empty()) all.upper[cp] = hex(f[12], path);
        if (!f[13].empty()) all.lower[cp] = hex(f[13], path);
    }

    Tables kept;
    for (auto [c, m] : all.upper)
        if (old[c] && old[m]) kept.upper[c] = m;
    for (auto [c, m] : all.lower)
        if (old[c] && old[m]) kept.lower[c] = m;

    for (const Changed& ch : kChangedSince32) {
        auto& now = ch.upper ? all.upper : all.lower;
        auto it = now.find(ch.cp);
        if (it == now.end() || it->second != ch.now || old[ch.now] || !old[ch.cp] || !old[ch.then]) {
            char buf[128];
            snprintf(buf, sizeof buf, "the data no longer maps U+%04X to U+%04X as expected", ch.cp, ch.now);
            fail(buf);
        }
        (ch.upper ? kept.upper : kept.lower)[ch.cp] = ch.then;
    }
    return kept;
}

void check(const Tables& t)
{
    auto above = [](const std::map<uint32_t, uint32_t>& m) {
        size_t n = 0;
        for (auto& e : m) n += e.first > 0xFFFF;
        return n;
    };
    char buf[256];
    if (t.upper.size() != kUpperCount || t.lower.size() != kLowerCount || above(t.upper) != kAboveBmp ||
        above(t.lower) != kAboveBmp) {
        snprintf(buf, sizeof buf,
                 "got %zu to-upper (%zu above U+FFFF) and %zu to-lower (%zu above U+FFFF) mappings, "
                 "expected %zu and %zu (%zu above U+FFFF each)",
                 t.upper.size(), above(t.upper), t.lower.size(), above(t.lower), kUpperCount, kLowerCount,
                 kAboveBmp);
        fail(buf);
    }
    auto at = [](const std::map<uint32_t, uint32_t>& m, uint32_t c) {
        auto it = m.find(c);
        return it == m.end() ? c : it->second;
    };
    struct Known { bool upper; uint32_t cp, to; };
    const Known known[] = {
        {true, 0x03F2, 0x03A3}, {false, 0x0130, 0x0069}, {true, 0x0180, 0x0180},
        {false, 0x1E9E, 0x1E9E}, {true, 0x1E9E, 0x1E9E},
    };
    for (const Known& k : known) {
        uint32_t got = at(k.upper ? t.upper : t.lower, k.cp);
        if (got != k.to) {
            snprintf(buf, sizeof buf, "%s of U+%04X is U+%04X, expected U+%04X", k.upper ? "upper" : "lower",
                     k.cp, got, k.to);
            fail(buf);
        }
    }
}

void emit(std::string& out, const char* name, const std::map<uint32_t, uint32_t>& m)
{
    out += "static const UcCaseEntry ";
    out += name;
    out += "[] = {";
    size_t i = 0;
    for (auto [c, to] : m) {
        char buf[48];
        snprintf(buf, sizeof buf, "%s{0x%05X, %ld},", (i++ % 6) ? " " : "\n    ", c,
                 static_cast<long>(to) - static_cast<long>(c));
        out += buf;
    }
    out += "\n};\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) fail("usage: zdx_gen_casetables UnicodeData.txt DerivedAge.txt out.inc");
    const Tables t = read_mappings(argv[1], read_ages(argv[2]));
    check(t);

    std::string out = "// Generated by zdx_gen_casetables from the Unicode character database; do not edit.\n"
                      "// Unicode 3.2 simple case mappings: code point, difference to its mapping.\n";
    emit(out, "kUcUpper", t.upper);
    emit(out, "kUcLower", t.lower);

    // Written whole under a temporary name so a failed run leaves no table behind.
    const std::string tmp = std::string(argv[3]) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) fail("cannot write " + tmp);
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), argv[3]) != 0) {
        remove(tmp.c_str());
        fail(std::string("cannot write ") + argv[3]);
    }
    return 0;
}
