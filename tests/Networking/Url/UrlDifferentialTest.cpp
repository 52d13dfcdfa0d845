// The parser must give exactly the captures of ECMAScript matching. This test
// runs a reference parser built on std::regex (ECMAScript | optimize, the
// grammar the pattern texts are written for) next to Url over a seeded corpus
// of short strings, and compares validity and every field. The strings are kept
// short because libstdc++'s std::regex recurses per character.
#include <Networking/Url/Url.h>

#include <gtest/gtest.h>

#include <Support/StdRegexUrl.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using Velgar::Networking::Url;

namespace {

using Parsed = Velgar::Testing::ParsedUrl;

Parsed parsedBy(const Url& url) {
    Parsed result;
    result.matched = url.isValid();
    result.protocol = url.protocol();
    result.user = url.userInfo().user;
    result.password = url.userInfo().password;
    result.host = url.host();
    result.port = url.port();
    result.path = url.path();
    result.anchor = url.anchor();
    result.parameters = url.parameters();
    return result;
}

std::string describe(const Parsed& p) {
    std::string out = p.matched ? "matched" : "no match";
    out += " protocol='" + p.protocol + "' user='" + p.user + "' password='" + p.password +
           "' host='" + p.host + "' port='" + p.port + "' path='" + p.path + "' anchor='" +
           p.anchor + "' parameters={";
    for (const auto& [name, value] : p.parameters) {
        out += " '" + name + "'='" + value + "'";
    }
    return out + " }";
}

bool same(const Parsed& a, const Parsed& b) {
    return a.matched == b.matched && a.protocol == b.protocol && a.user == b.user &&
           a.password == b.password && a.host == b.host && a.port == b.port &&
           a.path == b.path && a.anchor == b.anchor && a.parameters == b.parameters;
}

// Short strings from URL metacharacters, word characters and a few odd bytes.
// Most are put together from small pieces behind a scheme, so that a good share
// parse and reach every component; the rest are plain random bytes.
class Corpus {
public:
    explicit Corpus(std::uint32_t seed) : random_(seed) {}

    std::string next() {
        std::string text;
        const unsigned shape = pick(10);
        if (shape < 7) {
            text = schemes_[pick(static_cast<unsigned>(schemes_.size()))];
            if (pick(2) == 0) {
                text += authorities_[pick(static_cast<unsigned>(authorities_.size()))];
            }
            const unsigned pieces = pick(9);
            for (unsigned i = 0; i < pieces; ++i) {
                text += pieces_[pick(static_cast<unsigned>(pieces_.size()))];
            }
        } else {
            const unsigned length = pick(24);
            for (unsigned i = 0; i < length; ++i) {
                text += characters_[pick(static_cast<unsigned>(characters_.size()))];
            }
        }
        return text;
    }

private:
    unsigned pick(unsigned bound) {
        return std::uniform_int_distribution<unsigned>(0, bound - 1)(random_);
    }

    std::mt19937 random_;
    const std::vector<std::string> schemes_{"http://", "https://", "a://", "H_1://", "x+y://",
                                            "http:/", "://", ""};
    const std::vector<std::string> authorities_{"host", "ab", "u@host", "u:p@ab", "a@b@cd", "h@",
                                                "host:80", "ab:1"};
    const std::vector<std::string> pieces_{
        "a", "b", "Z", "_", "0", "9", "ab", "host", "u", ":", ":", "80", ":8", "/", "/", "//",
        "?", "?a=", "?b=1", "=", "1", "&", "&b=", ";", ";c=2", "#", "#f", "@", "@", "u@",
        "u:p@", ".", "-", "%", " ", "+", "[", "\xe9", "\n", "\x7f", std::string(1, '\0')};
    const std::string characters_{std::string("aabbhZ_0019") + ":::///???###@@&&;;==.-% +[]" +
                                  "\xe9\x80\n\t\x7f" + std::string(1, '\0')};
};

TEST(UrlDifferential, MatchesEcmaScriptReferenceOnGeneratedCorpus) {
    Corpus corpus(20260101u);
    constexpr int total = 200000;
    int matched = 0;
    int withUserInfo = 0;
    int withParameters = 0;
    int withPort = 0;
    int withAnchor = 0;
    int mismatches = 0;
    for (int i = 0; i < total; ++i) {
        const std::string text = corpus.next();
        const Parsed expected = Velgar::Testing::parseWithStdRegex(text);
        const Parsed actual = parsedBy(Url(text));
        if (!same(expected, actual)) {
            if (++mismatches <= 20) {
                ADD_FAILURE() << "text '" << text << "'\n  reference: " << describe(expected)
                              << "\n  Url:       " << describe(actual);
            }
            continue;
        }
        matched += expected.matched ? 1 : 0;
        withUserInfo += expected.user.empty() ? 0 : 1;
        withParameters += expected.parameters.empty() ? 0 : 1;
        withPort += expected.port.empty() ? 0 : 1;
        withAnchor += expected.anchor.empty() ? 0 : 1;
    }
    EXPECT_EQ(mismatches, 0);
    // The comparison means little unless the corpus reaches every component.
    EXPECT_GT(matched, total / 20);
    EXPECT_GT(withUserInfo, 500);
    EXPECT_GT(withParameters, 500);
    EXPECT_GT(withPort, 500);
    EXPECT_GT(withAnchor, 500);
    RecordProperty("matched", matched);
    RecordProperty("withUserInfo", withUserInfo);
    RecordProperty("withParameters", withParameters);
    RecordProperty("withPort", withPort);
    RecordProperty("withAnchor", withAnchor);
    std::printf("corpus %d: matched %d, user %d, parameters %d, port %d, anchor %d\n", total,
                matched, withUserInfo, withParameters, withPort, withAnchor);
}

// The edge cases whose captures hinge on backtracking order, through both.
TEST(UrlDifferential, MatchesReferenceOnPriorityCases) {
    for (const std::string text :
         {"http://a@b@host", "http://u@host@x/", "http://u:p@host@x/", "http://user:pa@ss@host/",
          "http://h@/", "http://user:@host/", "http://a:b@c@d:1/e?f=g#h", "http://host?a=1?b=2",
          "http://host;x=1", "http://host/p;x=1?y=2;z=3", "http://host:1", "http://ab",
          "http://x@@yy", "http://ab:1@cd:2@ef"}) {
        const Parsed expected = Velgar::Testing::parseWithStdRegex(text);
        const Parsed actual = parsedBy(Url(text));
        EXPECT_TRUE(same(expected, actual)) << "text '" << text << "'\n  reference: "
                                            << describe(expected) << "\n  Url:       "
                                            << describe(actual);
    }
}

}  // namespace
