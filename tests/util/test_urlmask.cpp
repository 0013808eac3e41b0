// The user information of URLs in text that is written somewhere.
#include <gtest/gtest.h>

#include <string>

#include "util/urlmask.h"

namespace {

TEST(UrlMask, UserInformationIsMasked)
{
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"jdbc:postgresql://user:pw@host/db", "jdbc:postgresql://***@host/db"},
        {"a jdbc:postgresql://u:p@h/db and http://x:y@z/ too", "a jdbc:postgresql://***@h/db and http://***@z/ too"},
        {"{URL=jdbc:postgresql://u:p;w@h/db;ssl=1}", "{URL=jdbc:postgresql://***@h/db;ssl=1}"},
        {"jdbc:h2:tcp://sa:a@b@h/mem:x", "jdbc:h2:tcp://***@h/mem:x"},
        {"jdbc:postgresql://h/db?user=u", "jdbc:postgresql://h/db?user=u"},
        {"jdbc:jtds:sqlserver://h;user=sa;password=x", "jdbc:jtds:sqlserver://h;user=sa;password=x"},
        {"no url @ all", "no url @ all"},
        {"://@", "://@"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlUserInfoMasked(c.text), c.masked) << c.text;
}

// What a JDBC driver makes of a URL it cannot read may show its user
// information in pieces, without the URL around them.
TEST(UrlMask, PiecesOfTheUrlsUserInformationAreMasked)
{
    const std::string url = "jdbc:postgresql://zdx:s3cret@127.0.0.1:5432/db";
    EXPECT_EQ(UrlUserInfoMaskedIn("unknown host zdx:s3cret@127.0.0.1", url), "unknown host ***@127.0.0.1");
    EXPECT_EQ(UrlUserInfoMaskedIn("For input string: \"s3cret@127.0.0.1:5432\"", url),
              "For input string: \"***@127.0.0.1:5432\"");
    EXPECT_EQ(UrlUserInfoMaskedIn("s3cret s3cret", url), "*** ***");
    // A password too short to look for alone is masked with its user.
    EXPECT_EQ(UrlUserInfoMaskedIn("port ab@h, ab", "jdbc:x://u:ab@h"), "port ab@h, ab");
    EXPECT_EQ(UrlUserInfoMaskedIn("host u:ab@h", "jdbc:x://u:ab@h"), "host ***@h");
    EXPECT_EQ(UrlUserInfoMaskedIn("nothing here", "jdbc:x://h/db"), "nothing here");
}

}  // namespace
