/*
 * Pins down how a proxy list in text form is read, in tables of input and expected result.
 * splitEntries cuts a list into entries and splitParts cuts an entry into scheme, host and port;
 * both are tested alone first, since their treatment of empty pieces decides what selectProxy
 * sees. The selectProxy tests then cover which entry is chosen for a protocol, how its port is
 * converted, and when a bad port throws instead of giving no proxy.
 */
#include <Networking/NativeProxyProvider/SelectProxy.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Velgar::Networking::IProxyProvider;
using Velgar::Networking::detail::selectProxy;
using Velgar::Networking::detail::splitEntries;
using Velgar::Networking::detail::splitParts;
using Type = IProxyProvider::ProxyType;
using Segments = std::vector<std::string>;

// A run of whitespace is one separator, but each ";" is one of its own, so "a; b" has an empty
// entry between the two. A separator at the end adds no entry, while one at the start does, and an
// empty list still gives one empty entry.
TEST(SplitProxyList, EntriesFollowTheSegmentRules) {
    struct Case {
        std::string list;
        Segments entries;
    };
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {";a", {"", "a"}},
        {"a;", {"a"}},
        {";", {""}},
        {"a;;b", {"a", "", "b"}},
        {"a; b", {"a", "", "b"}},
        {"a \t\r\n b", {"a", "b"}},
        {"a\vb\fc", {"a", "b", "c"}},
        {"a=b:1;c=d:2", {"a=b:1", "c=d:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("list \"" + c.list + "\"");
        EXPECT_EQ(splitEntries(c.list), c.entries);
    }
}

// "://" is a single separator where it occurs whole; otherwise ":" and "=" each separate, as does
// whitespace. So "http:/alpha" keeps its slash, and ":///" splits after three characters and
// leaves "/". As with entries, a separator at the end adds no part.
TEST(SplitProxyList, PartsTakeSchemePrefixWhole) {
    struct Case {
        std::string entry;
        Segments parts;
    };
    const Case cases[] = {
        {"", {""}},
        {"http=alpha:80", {"http", "alpha", "80"}},
        {"http://alpha:80", {"http", "alpha", "80"}},
        {"http:/alpha", {"http", "/alpha"}},
        {":///", {"", "/"}},
        {"http==alpha", {"http", "", "alpha"}},
        {"alpha:", {"alpha"}},
        {"=", {""}},
        {"http\v alpha\t80", {"http", "alpha", "80"}},
        {"http=http://alpha:80", {"http", "http", "alpha", "80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("entry \"" + c.entry + "\"");
        EXPECT_EQ(splitParts(c.entry), c.parts);
    }
}

TEST(SelectProxy, ChoosesTheFirstEntryForTheProtocol) {
    struct Case {
        std::string list;
        std::string protocol;
        Type type;
        std::string host;
        // A plain int, since the port is not limited to the range of real ports: -1 and 2147483647
        // both come through.
        int port;
    };
    const std::string worked = "http=alpha:80;https=beta:443;socks=gamma:999";
    // Names are compared exactly, with case. The empty protocol also follows this rule: in
    // ";=alpha:80" the first entry is empty, so its name equals the empty protocol; it is chosen,
    // has no host, and alpha is never reached. The type depends on the protocol alone, so
    // "ftp=delta:21" gives NoProxy with host and port filled in.
    const Case cases[] = {
        {worked, "https", Type::Https, "beta", 443},
        {worked, "http", Type::Http, "alpha", 80},
        {worked, "socks", Type::Socks, "gamma", 999},
        {worked, "ftp", Type::NoProxy, "", 0},
        {"https://beta:443", "https", Type::Https, "beta", 443},
        {"http=alpha:80;https://beta:443", "https", Type::Https, "beta", 443},
        // An entry without a scheme name serves every protocol that no entry
        // names, typed by the protocol; the first such entry wins.
        {"alpha:80", "http", Type::Http, "alpha", 80},
        {"alpha:80", "https", Type::Https, "alpha", 80},
        {"alpha:80;beta:81", "https", Type::Https, "alpha", 80},
        {"alpha:80;https=beta:443", "https", Type::Https, "beta", 443},
        {"alpha:80;https=beta:443", "http", Type::Http, "alpha", 80},
        {"https=beta:443 alpha:80", "http", Type::Http, "alpha", 80},
        {"alpha:80", "ftp", Type::NoProxy, "alpha", 80},
        // Not host ":" port: a lone name, or a scheme prefix with its host.
        {"alpha;beta:81", "http", Type::Http, "beta", 81},
        {"alpha:80:;beta:81", "http", Type::Http, "beta", 81},
        {"https://beta:443", "http", Type::NoProxy, "", 0},
        {"socks=gamma:1", "http", Type::NoProxy, "", 0},
        {"http=alpha:80 https=beta:443", "https", Type::Https, "beta", 443},
        {"http=alpha:80\vhttps=beta:443", "https", Type::Https, "beta", 443},
        {"http=first:1;http=second:2", "http", Type::Http, "first", 1},
        {"HTTP=alpha:80", "http", Type::NoProxy, "", 0},
        {"HTTP=alpha:80", "HTTP", Type::NoProxy, "alpha", 80},
        {"http=alpha:80", "HTTP", Type::NoProxy, "", 0},
        {"http=alpha:80", "htt", Type::NoProxy, "", 0},
        {"ftp=delta:21", "ftp", Type::NoProxy, "delta", 21},
        // Port read as std::stoi reads it.
        {"http=alpha:80x", "http", Type::Http, "alpha", 80},
        {"http=alpha:-1", "http", Type::Http, "alpha", -1},
        {"http=alpha:+8080", "http", Type::Http, "alpha", 8080},
        {"http=alpha:0080", "http", Type::Http, "alpha", 80},
        {"http=alpha:2147483647", "http", Type::Http, "alpha", 2147483647},
        {"http=alpha:-2147483648", "http", Type::Http, "alpha", -2147483647 - 1},
        {"http=alpha:80:90", "http", Type::Http, "alpha", 80},
        {"http=:80", "http", Type::Http, "", 80},
        // The empty protocol of a URL that did not parse.
        {"=alpha:80", "", Type::NoProxy, "alpha", 80},
        {":alpha:80", "", Type::NoProxy, "alpha", 80},
        {"http=alpha:80", "", Type::NoProxy, "", 0},
        {";=alpha:80", "", Type::NoProxy, "", 0},
        // Empty entries are passed over; a trailing ";" adds none.
        {"; ;;http=alpha:80;", "http", Type::Http, "alpha", 80},
        {"", "http", Type::NoProxy, "", 0},
        {";", "http", Type::NoProxy, "", 0},
        // A chosen entry without host or port ends the walk with no proxy.
        {"http", "http", Type::NoProxy, "", 0},
        {"http=alpha", "http", Type::NoProxy, "", 0},
        {"http=alpha:", "http", Type::NoProxy, "", 0},
        {"http=alpha;http=beta:2", "http", Type::NoProxy, "", 0},
        // Bytes beyond ASCII pass through untouched.
        {"http=\xC3\xA9t\xC3\xA9:80", "http", Type::Http, "\xC3\xA9t\xC3\xA9", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("list \"" + c.list + "\", protocol \"" + c.protocol + "\"");
        const IProxyProvider::Proxy proxy = selectProxy(c.list, c.protocol);
        // All three fields are checked, because NoProxy does not imply an empty host.
        EXPECT_EQ(proxy.type, c.type);
        EXPECT_EQ(proxy.host, c.host);
        EXPECT_EQ(proxy.port, c.port);
    }
}

// A chosen entry with a port part that cannot be converted throws to the caller; ProxyLookup is
// where this becomes a log record. The limits are those of a 32-bit int: 2147483648 and
// -2147483649 are each one step outside.
TEST(SelectProxy, UnreadablePortsThrowTheStoiErrors) {
    struct Case {
        std::string list;
        bool outOfRange;
    };
    // "http==alpha:80" splits into http, an empty host, alpha and 80, so the conversion is tried
    // on alpha and fails as it does with the doubled scheme.
    const Case cases[] = {
        {"http=alpha:x80", false},
        {"http=alpha:-", false},
        {"http=alpha:+-1", false},
        // Scheme twice: the host lands where the port belongs.
        {"http=http://alpha:80", false},
        {"http==alpha:80", false},
        {"http=alpha:2147483648", true},
        {"http=alpha:-2147483649", true},
        {"http=alpha:99999999999999999999999", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("list \"" + c.list + "\"");
        try {
            selectProxy(c.list, "http");
            // Reached only if selectProxy returns, so a port that is accepted fails the test too.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            // The handler that runs shows which error was thrown; the flag then checks that it is
            // the expected kind.
            EXPECT_FALSE(c.outOfRange);
            EXPECT_STREQ(error.what(), "invalid stoi argument");
        } catch (const std::out_of_range& error) {
            EXPECT_TRUE(c.outOfRange);
            EXPECT_STREQ(error.what(), "stoi argument out of range");
        }
    }
}

TEST(SelectProxy, LaterEntriesAreNotReadOnceOneIsChosen) {
    // The second port would throw if it were converted, so the call returning 80 shows that the
    // walk stopped at the first match.
    EXPECT_EQ(selectProxy("http=alpha:80;http=beta:x", "http").port, 80);
    // In the reverse order the bad port belongs to the chosen entry, and the good one after it is
    // no fallback.
    EXPECT_THROW(selectProxy("http=alpha:x;http=beta:80", "http"), std::invalid_argument);
}

}  // namespace
