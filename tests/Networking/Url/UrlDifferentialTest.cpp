// The hand-written parser must give exactly the captures of the URL patterns:
// the original one for every text it accepts, the widened one for the rest.
// Two references run the patterns next to Url and every field and toString()
// are compared: std::regex (ECMAScript | optimize, the grammar the patterns are
// written for) on a seeded corpus of short strings, since libstdc++'s matcher
// recurses per character; RE2, linear and without recursion, on the same
// corpus and on inputs of 4 KiB to 1 MiB built from each branch of the
// grammars. The figures printed count each grammar's texts and differences.
#include <Networking/Url/Url.h>

#include <gtest/gtest.h>

#include "RepeatedText.h"

#include <Support/Re2Url.h>
#include <Support/StdRegexUrl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using Velgar::Networking::Url;
using Velgar::Testing::describe;
using Velgar::Testing::ParsedUrl;
using Velgar::Testing::parsedBy;

namespace {

using Reference = ParsedUrl (*)(const std::string&);

// Short strings from URL metacharacters, word characters and a few odd bytes.
// Most are put together from small pieces behind a scheme, so that a good share
// parse and reach every component; the rest are plain random bytes.
class Corpus {
public:
    // `widenedPieces` adds IPv6 literals and query items of the widened
    // grammar; without them the corpus is the one the original grammar was
    // checked with.
    Corpus(std::uint32_t seed, bool widenedPieces) : random_(seed) {
        if (widenedPieces) {
            authorities_.insert(authorities_.end(),
                                {"[::1]", "u@[::1]", "u:p@[::1]:80", "[1:2::3]", "[::ffff:1.2.3.4]",
                                 "[0:0:0:0:0:0:0:1]", "[::1", "[1::2::3]", "[12345::]",
                                 "[::1.2.3.04]"});
            pieces_.insert(pieces_.end(),
                           {"?next=/home", "?flag", "&flag", "=2", "/x?y", "[", "]", "[::1]", "::"});
        }
    }

    std::string next() {
        std::string text;
        const unsigned shape = pick(10);
        if (shape < 7) {
            text = pickFrom(schemes_);
            if (pick(2) == 0) {
                text += pickFrom(authorities_);
            }
            const unsigned pieces = pick(9);
            for (unsigned i = 0; i < pieces; ++i) {
                text += pickFrom(pieces_);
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

    const std::string& pickFrom(const std::vector<std::string>& from) {
        return from[pick(static_cast<unsigned>(from.size()))];
    }

    std::mt19937 random_;
    const std::vector<std::string> schemes_{"http://", "https://", "a://", "H_1://", "x+y://",
                                            "http:/", "://", ""};
    std::vector<std::string> authorities_{
        "host", "ab", "u@host", "u:p@ab", "a@b@cd", "h@", "host:80", "ab:1", "u:p@q@host",
        "u@ho@st", "u:@h@st", "ab;c=1", "ab&c="};
    std::vector<std::string> pieces_{
        "a", "b", "Z", "_", "0", "9", "ab", "host", "u", ":", ":", "80", ":8", "/", "/", "//",
        "?", "?a=", "?b=1", "=", "1", "&", "&b=", ";", ";c=2", "&a=3", "?a=1&b=2", "#", "#f", "@",
        "@", "u@", "u:p@", "p@q@", ".", "-", "%", " ", "+", "[", "\xe9", "\n", "\x7f",
        std::string(1, '\0')};
    const std::string characters_{std::string("aabbhZ_0019") + ":::///???###@@&&;;==.-% +[]" +
                                  "\xe9\x80\n\t\x7f" + std::string(1, '\0')};
};

// Where, in a text the reference matched, the host ends: after the scheme,
// "://" and the user information as written.
std::size_t hostEnd(const std::string& text, const ParsedUrl& parsed) {
    std::size_t position = parsed.protocol.size() + 3;
    if (!parsed.user.empty()) {
        position += parsed.user.size();
        if (text[position] == ':') {
            position += 1 + parsed.password.size();
        }
        position += 1;
    }
    return position + parsed.host.size();
}

// How often the corpus reaches the cases the parser has to decide as the
// pattern's backtracking order does.
struct Coverage {
    int matched = 0;
    int withUser = 0;
    int withPassword = 0;
    int passwordWithAt = 0;
    int hostWithAt = 0;
    int hostEndingAtSeparator = 0;  // a shorter host, so that the query starts at ";" or "&"
    int withPort = 0;
    int severalParameters = 0;
    int withAnchor = 0;
    int widened = 0;
    int ipv6Host = 0;
    int valueWithSlashQuestionOrEquals = 0;
    int emptyValue = 0;  // bare names among them, in widened texts

    void count(const std::string& text, const ParsedUrl& p) {
        if (!p.matched) {
            return;
        }
        ++matched;
        if (p.widened) {
            ++widened;
            ipv6Host += !p.host.empty() && p.host[0] == '[' ? 1 : 0;
            for (const auto& [name, value] : p.parameters) {
                if (value.find_first_of("/?=") != std::string::npos) {
                    ++valueWithSlashQuestionOrEquals;
                    break;
                }
            }
            for (const auto& [name, value] : p.parameters) {
                if (value.empty()) {
                    ++emptyValue;
                    break;
                }
            }
            return;
        }
        withUser += p.user.empty() ? 0 : 1;
        withPassword += p.password.empty() ? 0 : 1;
        passwordWithAt += p.password.find('@') == std::string::npos ? 0 : 1;
        hostWithAt += p.host.find('@') == std::string::npos ? 0 : 1;
        const std::size_t end = hostEnd(text, p);
        hostEndingAtSeparator += end < text.size() && (text[end] == ';' || text[end] == '&') ? 1 : 0;
        withPort += p.port.empty() ? 0 : 1;
        severalParameters += p.parameters.size() >= 2 ? 1 : 0;
        withAnchor += p.anchor.empty() ? 0 : 1;
    }
};

void compareOnCorpus(Reference reference, bool widenedPieces) {
    Corpus corpus(20260101u, widenedPieces);
    std::printf("%s corpus\n", widenedPieces ? "Widened" : "Original");
    constexpr int total = 200000;
    Coverage coverage;
    // By the reference's answer: the original grammar, the widened one, none.
    int mismatches[3] = {};
    for (int i = 0; i < total; ++i) {
        const std::string text = corpus.next();
        const ParsedUrl expected = reference(text);
        const ParsedUrl actual = parsedBy(Url(text));
        const int kind = !expected.matched ? 2 : expected.widened ? 1 : 0;
        if (expected != actual && ++mismatches[kind] <= 20) {
            ADD_FAILURE() << "text '" << text << "'\n  reference: " << describe(expected)
                          << "\n  Url:       " << describe(actual);
        }
        coverage.count(text, expected);
    }
    EXPECT_EQ(mismatches[0], 0) << "texts of the original grammar";
    EXPECT_EQ(mismatches[1], 0) << "texts of the widened grammar";
    EXPECT_EQ(mismatches[2], 0) << "refused texts";
    std::printf("%-24s %d texts, %d differences\n", "original grammar",
                coverage.matched - coverage.widened, mismatches[0]);
    std::printf("%-24s %d texts, %d differences\n", "widened grammar", coverage.widened,
                mismatches[1]);
    std::printf("%-24s %d texts, %d differences\n", "refused", total - coverage.matched,
                mismatches[2]);
    // The comparison means little unless the corpus reaches every component
    // and every choice, many times over.
    EXPECT_GT(coverage.matched, total / 10);
    std::vector<std::pair<const char*, int>> guards{
             {"user", coverage.withUser},
             {"password", coverage.withPassword},
             {"password with @", coverage.passwordWithAt},
             {"host with @", coverage.hostWithAt},
             {"host ending at ; or &", coverage.hostEndingAtSeparator},
             {"port", coverage.withPort},
             {"several parameters", coverage.severalParameters},
             {"anchor", coverage.withAnchor}};
    if (widenedPieces) {
        guards.insert(guards.end(), {{"widened", coverage.widened},
                                     {"widened, IPv6 host", coverage.ipv6Host},
                                     {"widened, value /?=", coverage.valueWithSlashQuestionOrEquals},
                                     {"widened, empty value", coverage.emptyValue}});
    }
    for (const auto& [what, count] : guards) {
        EXPECT_GT(count, 300) << what;
        std::printf("%-24s %d\n", what, count);
    }
    std::printf("%-24s %d of %d\n", "matched", coverage.matched, total);
}

TEST(UrlDifferential, MatchesEcmaScriptReferenceOnGeneratedCorpus) {
    compareOnCorpus(Velgar::Testing::parseWithStdRegex, false);
    compareOnCorpus(Velgar::Testing::parseWithStdRegex, true);
}

TEST(UrlDifferential, MatchesRe2ReferenceOnGeneratedCorpus) {
    compareOnCorpus(Velgar::Testing::parseWithRe2, false);
    compareOnCorpus(Velgar::Testing::parseWithRe2, true);
}

// The cases whose captures hinge on backtracking order, through both.
TEST(UrlDifferential, MatchesBothReferencesOnPriorityCases) {
    for (const std::string text :
         {"http://a@b@host", "http://u@host@x/", "http://u:p@host@x/", "http://user:pa@ss@host/",
          "http://h@/", "http://user:@host/", "http://a:b@c@d:1/e?f=g#h", "http://host?a=1?b=2",
          "http://host;x=1", "http://host/p;x=1?y=2;z=3", "http://host:1", "http://ab",
          "http://x@@yy", "http://ab:1@cd:2@ef", "http://host;a=1:x", "http://ho;a=1:x#f",
          "http://h;a=1:x", "http://a;b=1;c=2:3", "http://a;b=1:9;c=2", "http://host:80;a=1",
          "http://host:80&a=1?b=2", "http://u@host;a=1:x", "http://u:p@host;x=1:2/",
          "http://u:p@h@st&k=:", "http://u@@", "http://@@ab", "http://u:@ab@cd:1",
          // The widened grammar.
          "http://u@[::1]@x/", "http://u:p@[::1]:8/?a", "http://[::1]@host/?a", "http://a@b@[::1]",
          "http://u:[::1]@[::2]/", "http://host?a=1?b=2&c", "http://host;a=1?b", "http://ab?=1&=2",
          "http://ab?&&;", "http://ab/?a=b=c;d#e"}) {
        const ParsedUrl actual = parsedBy(Url(text));
        for (const Reference reference :
             {Velgar::Testing::parseWithStdRegex, Velgar::Testing::parseWithRe2}) {
            const ParsedUrl expected = reference(text);
            EXPECT_EQ(expected, actual) << "text '" << text << "'\n  reference: "
                                        << describe(expected) << "\n  Url:       "
                                        << describe(actual);
        }
    }
}

// Builds a URL whose one component is about `size` bytes long.
struct LongBranch {
    const char* name;
    std::function<std::string(std::size_t size)> build;
};

void PrintTo(const LongBranch& branch, std::ostream* out) { *out << branch.name; }

class UrlDifferentialLong : public testing::TestWithParam<LongBranch> {};

// Each text is compared as built, and with a tail that makes it fail (or
// parse differently) only at its far end.
TEST_P(UrlDifferentialLong, MatchesRe2Reference) {
    const std::vector<std::string> spoilers{"?flag", "#a#", ":", "&", "/?=", "@x"};
    std::size_t spoiler = 0;
    for (const std::size_t size : {std::size_t{4} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
        const std::string built = GetParam().build(size);
        ASSERT_GE(built.size(), size);
        const auto compare = [](const std::string& text) {
            const ParsedUrl expected = Velgar::Testing::parseWithRe2(text);
            const ParsedUrl actual = parsedBy(Url(text));
            EXPECT_EQ(expected, actual) << text.size() << " bytes\n  reference: "
                                        << describe(expected) << "\n  Url:       "
                                        << describe(actual);
            return expected.matched;
        };
        // The branch is reached at length only if the text as built parses.
        EXPECT_TRUE(compare(built)) << size;
        compare(built + spoilers[spoiler++ % spoilers.size()]);
    }
}

std::string manyParameters(std::size_t size) {
    std::string query;
    for (std::size_t i = 0; query.size() < size; ++i) {
        query += "?;&"[i % 3] + std::string("k") + std::to_string(i % 5000) + "=" + std::to_string(i);
    }
    return query;
}

INSTANTIATE_TEST_SUITE_P(
    Branches, UrlDifferentialLong,
    testing::Values(
        LongBranch{"protocol", [](std::size_t n) { return std::string(n, 'p') + "://host/"; }},
        LongBranch{"user", [](std::size_t n) { return "http://" + std::string(n, 'u') + "@host/"; }},
        LongBranch{"userOfManyAts", [](std::size_t n) { return "http://" + repeat("a@", n) + "host"; }},
        LongBranch{"passwordWithAts", [](std::size_t n) { return "http://user:" + repeat("p@", n) + "host/"; }},
        LongBranch{"host", [](std::size_t n) { return "http://" + repeat("h.", n) + "x"; }},
        LongBranch{"hostWithAtsAndSeparators", [](std::size_t n) { return "http://u@" + repeat("h@;&= ", n) + "x/"; }},
        LongBranch{"hostEndingAtSeparator", [](std::size_t n) { return "http://host" + repeat(";a=1:b", n); }},
        LongBranch{"port", [](std::size_t n) { return "http://host:" + std::string(n, '7') + "/"; }},
        LongBranch{"pathSegments", [](std::size_t n) { return "http://host" + repeat("/seg", n) + "?q=1"; }},
        LongBranch{"pathSegment", [](std::size_t n) { return "http://host/" + repeat("a;b&c=d@e:f %", n); }},
        LongBranch{"queryOfManyParameters", [](std::size_t n) { return "http://host/p" + manyParameters(n); }},
        LongBranch{"queryValue", [](std::size_t n) { return "http://host?k=" + std::string(n, 'v') + "#f"; }},
        LongBranch{"queryAfterPort", [](std::size_t n) { return "http://host:80" + repeat(";a=1", n); }},
        LongBranch{"anchor", [](std::size_t n) { return "http://host#" + repeat("f@;&= ", n); }},
        LongBranch{"widenedQueryValue", [](std::size_t n) { return "http://host/login?next=" + repeat("/a?b=c", n); }},
        LongBranch{"widenedBareNames", [](std::size_t n) { return "http://host?" + repeat("flag&;", n) + "x"; }},
        LongBranch{"widenedUserBeforeIpv6", [](std::size_t n) { return "http://" + repeat("u@", n) + "[::1]:80/"; }},
        LongBranch{"widenedPasswordBeforeIpv6", [](std::size_t n) { return "http://u:" + repeat("p@[", n) + "@[1::2]?a=/"; }}));

}  // namespace
