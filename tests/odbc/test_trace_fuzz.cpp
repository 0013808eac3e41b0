// The password mask under random input: whatever a secret holds and wherever
// it stands (a PWD item, a password property of the database options, a
// JDBC URL's query), no byte of it reaches the trace. A seeded random loop,
// the same cases on every run.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "odbc/connect/connstr_out.h"
#include "odbc/handles/trace.h"

namespace {

// Secrets are made of these: the marker letters appear nowhere else in the
// strings built around them, so any marker in the trace is a leak.
const std::string kMarkers = "QXZ";
const std::string kSecretExtras = ";{}&=' \"?/:,\t%#}}{{\\";

class SecretSource {
public:
    explicit SecretSource(uint32_t seed) : rng_(seed) {}
    std::string secret()
    {
        const size_t n = 1 + pick(24);
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += pick(3) == 0 ? kSecretExtras[pick(kSecretExtras.size())] : kMarkers[pick(kMarkers.size())];
        s += kMarkers[pick(kMarkers.size())];
        return s;
    }
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    template <class T>
    const T& one_of(const std::vector<T>& v) { return v[pick(v.size())]; }

private:
    std::mt19937 rng_;
};

bool leaks(const std::string& trace) { return trace.find_first_of(kMarkers) != std::string::npos; }

TEST(TraceMaskFuzz, NoByteOfASecretReachesTheTrace)
{
    SecretSource src(20261214);
    const std::vector<std::string> names = {"Password", "password", "PWD", "sslpassword", "userPassword", "Pwd "};
    const std::vector<std::string> before = {"", "ServerName=h;", "user=u;PortNumber=1;", "{a;b}=c;"};
    const std::vector<std::string> after = {"", ";DatabaseName=d", ";x={y;z}", "}", ";"};
    for (int round = 0; round < 3000; ++round) {
        const std::string secret = src.secret();

        // As the password keyword, written by the driver's own writer.
        std::string connStr = src.one_of(std::vector<std::string>{"", "DSN=d;", "UID=u;"});
        ConnStrAppendItem(connStr, "PWD", secret.c_str());
        connStr += src.one_of(std::vector<std::string>{"", ";UID=u", ";URL={ServerName=h}"});
        EXPECT_FALSE(leaks(TraceMaskConnStr(connStr.c_str()))) << connStr;

        // As a property of the database options, braced or not, and inside
        // a connection string's URL item.
        const std::string list = src.one_of(before) + src.one_of(names) + "=" + secret + src.one_of(after);
        for (const std::string& options : {list, "{" + list + "}", " { " + list + " } "}) {
            EXPECT_FALSE(leaks(TraceMaskUrl(options.c_str()))) << options;
            std::string text = "DSN=d;";
            ConnStrAppendItem(text, "URL", options.c_str());
            text += ";UID=u";
            EXPECT_FALSE(leaks(TraceMaskConnStr(text.c_str()))) << text;
        }

        // In a JDBC URL, where the driver splits at '&' or ';' by its own rules.
        const std::string url = "jdbc:postgresql://h/db?user=u&" + src.one_of(names) + "=" + secret + "&ssl=1";
        EXPECT_FALSE(leaks(TraceMaskUrl(url.c_str()))) << url;
        std::string text;
        ConnStrAppendItem(text, "URL", url.c_str());
        EXPECT_FALSE(leaks(TraceMaskConnStr(text.c_str()))) << text;
    }
}

}  // namespace
