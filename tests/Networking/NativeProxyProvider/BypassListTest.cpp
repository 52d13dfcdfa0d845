/*
 * Checks the two proxy bypass list syntaxes, each by its own matching function that takes the list
 * text and a URL and tells whether the proxy is skipped. The syntaxes treat a bare name
 * differently: in the WinHTTP form it matches that host alone, in the no-proxy form its subdomains
 * too. Both are tested with tables of list, URL and answer, and a separate test covers IPv6 hosts.
 */
#include <Networking/NativeProxyProvider/BypassList.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Velgar::Networking::Url;
using Velgar::Networking::detail::bypassedByNoProxyList;
using Velgar::Networking::detail::bypassedByWinHttpList;

// The URL is kept as text and parsed in the loop, so that the trace can print it.
struct Case {
    std::string list;
    std::string url;
    bool bypassed;
};

TEST(BypassList, WinHttpSyntax) {
    const Case cases[] = {
        {"<local>", "http://intranet/", true},
        {"<local>", "http://intranet.corp/", false},
        {"<LOCAL>", "http://intranet/", true},
        {"<local>", "http://127.0.0.1/", false},
        {"example.com", "http://example.com/", true},
        {"example.com", "http://EXAMPLE.com./", true},
        {"example.com", "http://www.example.com/", false},
        {"*.example.com", "http://www.example.com/", true},
        {"*.example.com", "http://example.com/", false},
        {"*example.com", "http://example.com/", true},
        {"192.168.*", "http://192.168.1.20/", true},
        {"192.168.*", "http://10.0.0.1/", false},
        {"*", "https://anything.test/", true},
        {"a*c", "http://abbbc/", true},
        {"a*c", "http://abbbd/", false},
        // Separators: ";" and white space; empty entries are ignored.
        {"first.test;second.test", "http://second.test/", true},
        {"first.test second.test\tthird.test", "http://third.test/", true},
        {";;", "http://intranet/", false},
        {"", "http://intranet/", false},
        // Scheme and port narrow an entry.
        {"https://secure.test", "https://secure.test/", true},
        {"https://secure.test", "http://secure.test/", false},
        {"web.test:8080", "http://web.test:8080/", true},
        {"web.test:8080", "http://web.test/", false},
        {"web.test:80", "http://web.test/", true},
        {"web.test:443", "https://web.test/", true},
        {"http://web.test:81", "http://web.test:81/x", true},
        {"http://web.test:81", "https://web.test:81/x", false},
    };
    for (const Case& c : cases) {
        // Adds the list and URL to a failure message, which would otherwise show only two
        // booleans.
        SCOPED_TRACE("list \"" + c.list + "\", url " + c.url);
        EXPECT_EQ(bypassedByWinHttpList(c.list, Url(c.url)), c.bypassed);
    }
}

TEST(BypassList, NoProxySyntax) {
    const Case cases[] = {
        {"*", "http://anything.test/", true},
        // A name matches itself and its subdomains, with or without a dot.
        {"example.com", "http://example.com/", true},
        {"example.com", "http://www.example.com/", true},
        {"example.com", "http://badexample.com/", false},
        {".example.com", "http://example.com/", true},
        {".example.com", "http://a.b.example.com/", true},
        {"*.example.com", "http://a.example.com/", true},
        {"Example.COM.", "http://www.example.com/", true},
        {"example.com", "http://example.com.evil.test/", false},
        // Comma-separated, white space around entries ignored.
        {"localhost, .corp.test ,10.0.0.1", "http://host.corp.test/", true},
        {"localhost,,", "http://localhost:8080/", true},
        {"localhost", "http://localhost.test/", false},
        // IP literals, and networks in CIDR form.
        {"10.0.0.1", "http://10.0.0.1/", true},
        {"10.0.0.1", "http://10.0.0.10/", false},
        {"127.0.0.0/8", "http://127.1.2.3/", true},
        {"127.0.0.0/8", "http://128.0.0.1/", false},
        {"192.168.0.0/16", "http://192.168.200.1/", true},
        {"10.0.0.0/33", "http://10.0.0.1/", false},
        // An address entry never matches a name, nor a name an address.
        {"127.0.0.0/8", "http://localhost/", false},
        {"0.1", "http://10.0.0.1/", false},
        {"", "http://example.com/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("list \"" + c.list + "\", url " + c.url);
        EXPECT_EQ(bypassedByNoProxyList(c.list, Url(c.url)), c.bypassed);
    }
}

// Url text does not carry IPv6 literals; a host set directly does.
TEST(BypassList, NoProxySyntaxIpv6) {
    // Starts from a URL that parses and then replaces its host.
    const auto urlFor = [](const std::string& host) {
        Url url("http://placeholder/");
        url.setHost(host);
        return url;
    };
    // The host matches with its brackets on, although the entry has none.
    EXPECT_TRUE(bypassedByNoProxyList("::1", urlFor("[::1]")));
    // The first 8 bits decide: fd12 begins with fd and is inside, fe80 begins with fe and is not.
    EXPECT_TRUE(bypassedByNoProxyList("fd00::/8", urlFor("fd12::1")));
    EXPECT_FALSE(bypassedByNoProxyList("fd00::/8", urlFor("fe80::1")));
    // Both are loopback addresses, but an IPv4 entry does not match an IPv6 host.
    EXPECT_FALSE(bypassedByNoProxyList("127.0.0.1", urlFor("::1")));
}

}  // namespace
