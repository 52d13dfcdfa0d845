// Which request cookies libcurl's cookie engine can carry unchanged, and the
// lines it is given for them; the rest go as one Cookie header field.
#include <Networking/Http/Transport/RequestCookies.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Velgar::Networking::Transport;

struct Columns {
    std::string domain;
    std::string hostOnly;
    std::string path;
    std::string secure;
    std::string name;
    std::string value;
};

Columns columnsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    EXPECT_EQ(fields.size(), 7u) << line;
    fields.resize(7);
    // The expiry (column 4) is the engine's business.
    return {fields[0], fields[1], fields[2], fields[3], fields[5], fields[6]};
}

TEST(CookieHeaderValue, JoinsEncodedPairsInTheGivenOrder) {
    EXPECT_EQ(cookieHeaderValue({{"b", "2"}, {"a b", "x;y"}, {"", "anonymous"}, {"e", ""}}),
              "b=2; a%20b=x%3By; =anonymous; e=");
    EXPECT_EQ(cookieHeaderValue({}), "");
}

TEST(EngineCookieLines, HostOnlyPathRootCookiesOfTheRequestHost) {
    const auto lines = engineCookieLines({{"a b", "x;y"}, {"empty", ""}, {"session", "s1"}},
                                         "http://user:pw@Example.com:8080/path?q=1#top");
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 3u);
    std::vector<std::string> pairs;
    for (const std::string& line : *lines) {
        const Columns columns = columnsOf(line);
        EXPECT_EQ(columns.domain, "Example.com");
        EXPECT_EQ(columns.hostOnly, "FALSE");
        EXPECT_EQ(columns.path, "/");
        EXPECT_EQ(columns.secure, "FALSE");
        pairs.push_back(columns.name + "=" + columns.value);
    }
    // Given newest first, so that the engine keeps the caller's order among
    // names of one length.
    EXPECT_EQ(pairs, (std::vector<std::string>{"session=s1", "empty=", "a%20b=x%3By"}));
}

TEST(EngineCookieLines, SecurePrefixesAreMarkedSecureOverHttps) {
    const auto lines = engineCookieLines(
        {{"__Host-id", "h"}, {"__secure-sid", "s"}, {"plain", "p"}}, "https://example.com/");
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 3u);
    for (const std::string& line : *lines) {
        const Columns columns = columnsOf(line);
        EXPECT_EQ(columns.secure, columns.name == "plain" ? "FALSE" : "TRUE") << line;
    }
}

TEST(EngineCookieLines, LeavesToTheHeaderWhatTheEngineWouldNotSendAsGiven) {
    std::vector<Cookie> atLimit;
    for (int i = 0; i < 150; ++i) {
        atLimit.push_back({"c" + std::to_string(i), "v"});
    }
    std::vector<Cookie> overLimit = atLimit;
    overLimit.push_back({"one", "more"});

    struct Case {
        const char* name;
        std::vector<Cookie> cookies;
        std::string url;
        bool engine;
    };
    const std::vector<Case> cases = {
        {"plain", {{"a", "1"}}, "http://127.0.0.1:1/", true},
        {"ACE host", {{"a", "1"}}, "http://xn--caf-dma.example/", true},
        {"secure prefix over http", {{"__Secure-a", "1"}}, "http://example.com/", false},
        {"host prefix over http", {{"__HOST-a", "1"}}, "http://example.com/", false},
        {"prefix without its dash", {{"__Secure", "1"}}, "http://example.com/", true},
        {"empty name", {{"", "anonymous"}}, "http://example.com/", false},
        {"cookies the engine still sends", atLimit, "http://example.com/", true},
        {"more cookies than it sends", overLimit, "http://example.com/", false},
        {"a field it still sends", {{"a", std::string(8000, 'x')}}, "http://example.com/", true},
        {"a longer field than it sends",
         {{"a", std::string(8190, 'x')}},
         "http://example.com/",
         false},
        {"host with a trailing dot", {{"a", "1"}}, "http://example.com./", false},
        {"international host", {{"a", "1"}}, "http://caf\xc3\xa9.example/", false},
        // Read as "exAmple.com", as the transfer reads it.
        {"percent-escaped host", {{"a", "1"}}, "http://ex%41mple.com/", true},
        {"no URL libcurl reads", {{"a", "1"}}, "not a url", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engineCookieLines(c.cookies, c.url).has_value(), c.engine) << c.name;
    }
}

}  // namespace
