// Texts of 1 MiB, fed to the parser as outside input would be: each one parses
// into the right fields or gives an empty Url, and none may crash the process
// (a backtracking engine overflows its stack on inputs of this size).
#include <Networking/Url/Url.h>

#include <gtest/gtest.h>

#include "RepeatedText.h"

#include <cstddef>
#include <string>

using Velgar::Networking::Url;

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;

TEST(UrlLongInput, LongPathSegment) {
    const std::string segment(mebibyte, 'a');
    const Url url("http://host/" + segment);
    EXPECT_EQ(url.host(), "host");
    EXPECT_EQ(url.path(), "/" + segment);
}

TEST(UrlLongInput, ManyPathSegments) {
    const std::string path = repeat("/a", mebibyte);
    const Url url("http://host" + path + "#end");
    EXPECT_EQ(url.path(), path);
    EXPECT_EQ(url.anchor(), "end");
}

TEST(UrlLongInput, LongQueryOfManyParameters) {
    std::string query;
    std::size_t count = 0;
    while (query.size() < mebibyte) {
        query += (count == 0 ? "?" : "&") + std::string("k") + std::to_string(count) + "=v";
        ++count;
    }
    const Url url("http://host/p" + query);
    ASSERT_TRUE(url.isValid());
    const auto parameters = url.parameters();
    EXPECT_EQ(parameters.size(), count);
    EXPECT_EQ(parameters.at("k0"), "v");
    EXPECT_EQ(parameters.at("k" + std::to_string(count - 1)), "v");
}

TEST(UrlLongInput, LongParameterValue) {
    const std::string value(mebibyte, 'v');
    const Url url("http://host?k=" + value + "&j=1");
    EXPECT_EQ(url.parameters(), (std::map<std::string, std::string>{{"j", "1"}, {"k", value}}));
}

// A value holding "/", "?" and "=", and a bare name at the far end.
TEST(UrlLongInput, LongValueOfTheWidenedQuery) {
    const std::string value = "/" + repeat("a?b=c/", mebibyte);
    const Url url("http://[::1]:8080/p?next=" + value + "&flag");
    EXPECT_EQ(url.host(), "[::1]");
    EXPECT_EQ(url.parameters(), (std::map<std::string, std::string>{{"flag", ""}, {"next", value}}));
}

TEST(UrlLongInput, ManyAtSignsGoToTheUserName) {
    const std::string ats(mebibyte, '@');
    const Url url("http://u" + ats + "host/");
    EXPECT_EQ(url.userInfo().user, "u" + ats.substr(1));
    EXPECT_EQ(url.host(), "host");
    EXPECT_EQ(url.path(), "/");
}

TEST(UrlLongInput, ManyUserPartsSplitAtTheLastAt) {
    const std::string users = repeat("a@", mebibyte);
    const Url url("http://" + users + "host:1/");
    EXPECT_EQ(url.userInfo().user, users.substr(0, users.size() - 1));
    EXPECT_EQ(url.host(), "host");
    EXPECT_EQ(url.port(), "1");
}

TEST(UrlLongInput, LongHostAndPort) {
    const std::string host(mebibyte, 'h');
    const std::string port(mebibyte, '7');
    const Url url("http://" + host + ":" + port + "/x");
    EXPECT_EQ(url.host(), host);
    EXPECT_EQ(url.port(), port);
    EXPECT_EQ(url.path(), "/x");
}

TEST(UrlLongInput, LongProtocolAndAnchor) {
    const std::string protocol(mebibyte, 's');
    const std::string anchor(mebibyte, 'f');
    const Url url(protocol + "://host#" + anchor);
    EXPECT_EQ(url.protocol(), protocol);
    EXPECT_EQ(url.anchor(), anchor);
}

// Texts that fail only at their far end, after a megabyte of plausible prefix.
struct RejectedCase {
    const char* label;
    std::string text;
};

void PrintTo(const RejectedCase& c, std::ostream* out) { *out << c.label; }

class UrlLongRejected : public testing::TestWithParam<RejectedCase> {};

TEST_P(UrlLongRejected, GivesAnEmptyUrl) {
    const Url url(GetParam().text);
    EXPECT_FALSE(url.isValid());
    EXPECT_EQ(url, Url());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UrlLongRejected,
    testing::Values(
        RejectedCase{"pathThenItemThenFragmentWithSlash", "http://host/" + std::string(mebibyte, 'a') + "?flag#a/b"},
        RejectedCase{"onlyAtSigns", "http://" + std::string(mebibyte, '@')},
        RejectedCase{"userPartsThenColon", "http://" + repeat("a@", mebibyte) + ":"},
        RejectedCase{"userPasswordPairsThenOneCharacterHost", "http://" + repeat("a:b@", mebibyte) + "c"},
        RejectedCase{"hostThenEmptyPort", "http://" + std::string(mebibyte, 'h') + ":"},
        RejectedCase{"itemsThenSecondFragment", "http://host" + repeat("?a=1", mebibyte) + "#a#"},
        RejectedCase{"ipv6LiteralNeverClosed", "http://[" + repeat("1:", mebibyte) + "/"},
        RejectedCase{"segmentsThenSecondFragment", "http://host" + repeat("/a", mebibyte) + "#a#"},
        RejectedCase{"noSchemeSeparator", std::string(mebibyte, 'w')},
        RejectedCase{"onlyColons", std::string(mebibyte, ':')}));

}  // namespace
