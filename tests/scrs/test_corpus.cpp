// The golden corpus: statements with the root kind and the regenerated text
// of each, or the error and its position (corpus.txt).
//
// Entry format: "sql: <statement>", then either "kind: <root kind>",
// "text: |<regenerated text>|" and, for a parsed statement, "tokens: same"
// or "tokens: differ" (the server reads the regenerated text as the
// statement or not), or "error: <result> <message>" and
// "at: |<error position text>|"; a parse that succeeds after a reported error
// adds "note: <message>" and "at: ...". Texts escape "\\", "\n", "\t" and
// other bytes as "\xHH". Run with ZDX_UPDATE_CORPUS=1 to rewrite the file
// from the current results (then review the difference).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parse_util.h"
#include "scrs/parser/sqlsame.h"

namespace {

std::string escape(const std::string& s)
{
    std::string out;
    for (const unsigned char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F || c >= 0xF5) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char e = s[++i];
        if (e == 'n')
            out += '\n';
        else if (e == 't')
            out += '\t';
        else if (e == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += e;
        }
    }
    return out;
}

// The lines that describe the statement's parse.
std::string describe(const std::string& sql)
{
    zdx_test::Parsed p(sql);
    std::string out;
    if (p.rc == SQLP_OK) {
        const char* kind = pt_kind_name(p.tree->pt_kind);
        out += std::string("kind: ") + (kind ? kind : "?") + "\n";
        out += "text: |" + escape(p.text()) + "|\n";
        // Whether the server reads the regenerated text as the statement
        // (a statement that is not parsed further has none).
        if (p.tree->pt_kind != PTK_OTHER_STMT && p.tree->pt_kind != PTK_ESCAPE_STMT)
            out += std::string("tokens: ") + (sql_same_tokens(sql.c_str(), p.text().c_str()) ? "same" : "differ") +
                   "\n";
        if (!p.errMsg.empty()) out += "note: " + p.errMsg + "\nat: |" + escape(p.errPos) + "|\n";
    } else {
        out += "error: " + std::to_string(p.rc) + " " + p.errMsg + "\n";
        out += "at: |" + escape(p.errPos) + "|\n";
    }
    return out;
}

struct Entry {
    std::string sql;       // unescaped
    std::string sqlLine;   // as written
    std::string expected;  // the lines after it
};

struct Corpus {
    std::vector<std::string> lines;  // the file, for rewriting
    std::vector<Entry> entries;
};

Corpus read_corpus()
{
    Corpus c;
    std::ifstream in(ZDX_PARSER_CORPUS);
    EXPECT_TRUE(in.good()) << ZDX_PARSER_CORPUS;
    std::string line;
    while (std::getline(in, line)) {
        c.lines.push_back(line);
        if (line.rfind("sql: ", 0) == 0) {
            c.entries.push_back({unescape(line.substr(5)), line, ""});
        } else if (!line.empty() && line[0] != '#' && !c.entries.empty()) {
            c.entries.back().expected += line + "\n";
        }
    }
    return c;
}

void rewrite_corpus(const Corpus& c)
{
    std::ofstream out(ZDX_PARSER_CORPUS);
    for (const std::string& line : c.lines) {
        if (line.rfind("sql: ", 0) == 0) {
            out << line << "\n" << describe(unescape(line.substr(5)));
        } else if (line.empty() || line[0] == '#') {
            out << line << "\n";
        }
    }
}

TEST(Corpus, EveryStatementParsesAndRegeneratesAsRecorded)
{
    const Corpus c = read_corpus();
    ASSERT_FALSE(c.entries.empty());
    if (getenv("ZDX_UPDATE_CORPUS")) {
        rewrite_corpus(c);
        GTEST_SKIP() << "corpus rewritten";
    }
    for (const Entry& e : c.entries) EXPECT_EQ(describe(e.sql), e.expected) << e.sqlLine;
}

}  // namespace
