// URLs in text that is written somewhere (the trace, messages): the user
// information of every "scheme://user:password@host" is masked.
#pragma once
#include <string>

// The text with the user information of each URL in it (what stands between
// "://" and the last '@' before the URL ends at a blank, a quote, '}' or the
// end of the text: a password may hold ';') replaced by "***" ("scheme://***@host"). A '@' that
// is not part of user information masks a little more than needed, never
// less.
std::string UrlUserInfoMasked(const std::string& text);

// The text with the user information of each URL in it masked as above, and
// every other occurrence of the user information of the URLs in `urls`
// masked too: a JDBC driver that cannot read a URL may repeat its pieces in
// any form ("unknown host user:password@host"). A password part of fewer
// than three characters is masked only where its whole user information
// stands.
std::string UrlUserInfoMaskedIn(const std::string& text, const std::string& urls);
