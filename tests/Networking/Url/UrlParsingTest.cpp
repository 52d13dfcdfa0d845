#include <Networking/Url/Url.h>

#include <Networking/Http/Request.h>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

using Velgar::Networking::Url;

namespace {

using Parameters = std::map<std::string, std::string>;

// The fields a parse must give; anything not set is expected empty.
struct Fields {
    std::string protocol;
    std::string user;
    std::string password;
    std::string host;
    std::string port;
    std::string path;
    std::string anchor;
    Parameters parameters;
};

Fields fieldsOf(const Url& url) {
    return {url.protocol(), url.userInfo().user, url.userInfo().password, url.host(),
            url.port(),     url.path(),          url.anchor(),            url.parameters()};
}

bool operator==(const Fields& a, const Fields& b) {
    return a.protocol == b.protocol && a.user == b.user && a.password == b.password &&
           a.host == b.host && a.port == b.port && a.path == b.path && a.anchor == b.anchor &&
           a.parameters == b.parameters;
}

std::ostream& operator<<(std::ostream& out, const Fields& f) {
    out << "{protocol '" << f.protocol << "', user '" << f.user << "', password '" << f.password
        << "', host '" << f.host << "', port '" << f.port << "', path '" << f.path
        << "', anchor '" << f.anchor << "', parameters {";
    for (const auto& [name, value] : f.parameters) {
        out << " '" << name << "'='" << value << "'";
    }
    return out << " }}";
}

struct ParseCase {
    std::string text;
    Fields expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << "'" << c.text << "'"; }

class UrlParses : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParses, IntoItsFields) {
    const Url url(GetParam().text);
    EXPECT_EQ(fieldsOf(url), GetParam().expected);
    EXPECT_TRUE(url.isValid());
}

Fields http(std::string host) {
    Fields f;
    f.protocol = "http";
    f.host = std::move(host);
    return f;
}

Fields with(Fields f, void (*edit)(Fields&)) {
    edit(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, UrlParses,
    testing::Values(
        ParseCase{"https://user@host.a:8080/a/b/c.txt?x=1&y=2;z=#top",
                  {"https", "user", "", "host.a", "8080", "/a/b/c.txt", "top",
                   {{"x", "1"}, {"y", "2"}, {"z", ""}}}},
        ParseCase{"ftp://alice:s3cret@files.example/", {"ftp", "alice", "s3cret", "files.example", "", "/", "", {}}},
        ParseCase{"http://user@host/p", with(http("host"), [](Fields& f) { f.user = "user"; f.path = "/p"; })},
        ParseCase{"http://user:@host/", with(http("host"), [](Fields& f) { f.user = "user"; f.path = "/"; })},
        // The split falls on the last "@" after which the rest still parses.
        ParseCase{"http://user:pa@ss@host/", with(http("host"), [](Fields& f) {
                      f.user = "user"; f.password = "pa@ss"; f.path = "/"; })},
        ParseCase{"http://a@b@host", with(http("host"), [](Fields& f) { f.user = "a@b"; })},
        // A split at the later "@" would leave a one-character host.
        ParseCase{"http://u@host@x/", with(http("host@x"), [](Fields& f) { f.user = "u"; f.path = "/"; })},
        ParseCase{"http://u:p@host@x/", with(http("host@x"), [](Fields& f) {
                      f.user = "u"; f.password = "p"; f.path = "/"; })},
        ParseCase{"http://h@/", with(http("h@"), [](Fields& f) { f.path = "/"; })},
        ParseCase{"HTTP://HOST/Path", {"HTTP", "", "", "HOST", "", "/Path", "", {}}},
        ParseCase{"http://ab/", with(http("ab"), [](Fields& f) { f.path = "/"; })},
        ParseCase{"http://host:0080/", with(http("host"), [](Fields& f) { f.port = "0080"; f.path = "/"; })},
        ParseCase{"http://host:65536/", with(http("host"), [](Fields& f) { f.port = "65536"; f.path = "/"; })},
        ParseCase{"http://host:8080", with(http("host"), [](Fields& f) { f.port = "8080"; })},
        ParseCase{"http://host:1?a=1", with(http("host"), [](Fields& f) { f.port = "1"; f.parameters = {{"a", "1"}}; })},
        ParseCase{"http://host:1#x", with(http("host"), [](Fields& f) { f.port = "1"; f.anchor = "x"; })},
        ParseCase{"http://host//x", with(http("host"), [](Fields& f) { f.path = "//x"; })},
        ParseCase{"http://host/a b", with(http("host"), [](Fields& f) { f.path = "/a b"; })},
        ParseCase{"http://host/a%2Fb?x=%41", with(http("host"), [](Fields& f) {
                      f.path = "/a%2Fb"; f.parameters = {{"x", "%41"}}; })},
        ParseCase{"http://host/a+b?q=a+b", with(http("host"), [](Fields& f) {
                      f.path = "/a+b"; f.parameters = {{"q", "a+b"}}; })},
        ParseCase{"http://host;x=1", http("host;x=1")},
        ParseCase{"http://host/p;x=1", with(http("host"), [](Fields& f) { f.path = "/p;x=1"; })},
        ParseCase{"http://my host%20&=@x", with(http("my host%20&=@x"), [](Fields&) {})},
        ParseCase{"http://host?a=1?b=2", with(http("host"), [](Fields& f) { f.parameters = {{"a", "1"}, {"b", "2"}}; })},
        ParseCase{"http://host/p?a=1;b=2&c=3", with(http("host"), [](Fields& f) {
                      f.path = "/p"; f.parameters = {{"a", "1"}, {"b", "2"}, {"c", "3"}}; })},
        // The parser keeps the first occurrence of a name.
        ParseCase{"http://host?b=2&a=1&b=3", with(http("host"), [](Fields& f) { f.parameters = {{"a", "1"}, {"b", "2"}}; })},
        ParseCase{"http://host/p?b=&b=2", with(http("host"), [](Fields& f) { f.path = "/p"; f.parameters = {{"b", ""}}; })},
        ParseCase{"http://host?a=", with(http("host"), [](Fields& f) { f.parameters = {{"a", ""}}; })},
        ParseCase{"http://host?Name=1&name=2", with(http("host"), [](Fields& f) { f.parameters = {{"Name", "1"}, {"name", "2"}}; })},
        // A host cut short at ";" or "&" lets the query begin there, which
        // may hold ":" where a port could not.
        ParseCase{"http://host;a=1:x", with(http("host"), [](Fields& f) { f.parameters = {{"a", "1:x"}}; })},
        ParseCase{"http://a;b=1;c=2:x", with(http("a;b=1"), [](Fields& f) { f.parameters = {{"c", "2:x"}}; })},
        // After a port, nothing swallows ";" or "&", so the query may begin with one.
        ParseCase{"http://host:80;a=1&b=2", with(http("host"), [](Fields& f) {
                      f.port = "80"; f.parameters = {{"a", "1"}, {"b", "2"}}; })},
        ParseCase{"http://host#", http("host")},
        ParseCase{"http://host?a=1#", with(http("host"), [](Fields& f) { f.parameters = {{"a", "1"}}; })},
        ParseCase{"http://host/#top", with(http("host"), [](Fields& f) { f.path = "/"; f.anchor = "top"; })},
        ParseCase{"a_1://x_", {"a_1", "", "", "x_", "", "", "", {}}},
        // Bytes outside ASCII are matched one by one and kept as written.
        ParseCase{"http://h\xc3\xa9te/\xff?k=\xe9#\x80", with(http("h\xc3\xa9te"), [](Fields& f) {
                      f.path = "/\xff"; f.parameters = {{"k", "\xe9"}}; f.anchor = "\x80"; })}));

class UrlRejects : public testing::TestWithParam<std::string> {};

TEST_P(UrlRejects, AsAnEmptyUrl) {
    const Url url(GetParam());
    EXPECT_EQ(fieldsOf(url), Fields{});
    EXPECT_FALSE(url.isValid());
    EXPECT_EQ(url, Url());
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, UrlRejects,
    testing::Values("", "http://a/", "http://a", "http://host:/", "http://host:abc/", "http://host:80x",
                    "http://host?a=1#x/y", "http://host/#a#b", "http://host/p#a?b", "http://host#a:b",
                    "http://host?flag#x/y", "svn+ssh://host/", "my-app://host/", "a.b://host/",
                    "http://-host/", "http://.host/", "http://", "://host", "host/path", "http:/host",
                    "http://:pass@host/", "http://user:pa:ss@host/", "http://@host/",
                    " http://host/", "http://host:8080:90/", "http://host:80;a=1&b",
                    // Not RFC 3986 IPv6 literals, or no zone IDs.
                    "http://[::1", "http://[]/", "http://[1::2::3]/", "http://[12345::]/",
                    "http://[1:2:3:4:5:6:7]/", "http://[1:2:3:4:5:6:7:8:9]/", "http://[::1.2.3.04]/",
                    "http://[::1.2.3]/", "http://[1.2.3.4]/", "http://[:1::]/", "http://[1::2:]/",
                    "http://[fe80::1%25eth0]/", "http://[v1.x]/", "http://[::1]x/", "http://[::1]:/",
                    "http://[::1]:8080:1/", "http://u@[::1]@x/"));

// Texts the original grammar refuses that RFC 3986 allows: values holding
// "/", "?" or "=", bare names, IPv6 literals. Each reads into these fields and
// writes back as `written`.
struct WidenedCase {
    std::string text;
    Fields expected;
    std::string written;
};

void PrintTo(const WidenedCase& c, std::ostream* out) { *out << "'" << c.text << "'"; }

class UrlParsesWidened : public testing::TestWithParam<WidenedCase> {};

TEST_P(UrlParsesWidened, IntoItsFields) {
    const Url url(GetParam().text);
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(fieldsOf(url), GetParam().expected);
    EXPECT_EQ(url.toString(), GetParam().written);
    EXPECT_EQ(Url(url.toString()), url);
}

Fields withQuery(Fields f, std::string path, Parameters parameters) {
    f.path = std::move(path);
    f.parameters = std::move(parameters);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Rfc3986, UrlParsesWidened,
    testing::Values(
        WidenedCase{"https://example.com/login?next=/home",
                    {"https", "", "", "example.com", "", "/login", "", {{"next", "/home"}}},
                    "https://example.com/login?next=/home"},
        WidenedCase{"http://host/path?flag", withQuery(http("host"), "/path", {{"flag", ""}}),
                    "http://host/path?flag"},
        WidenedCase{"http://host/path?a=1&b", withQuery(http("host"), "/path", {{"a", "1"}, {"b", ""}}),
                    "http://host/path?a=1&b"},
        WidenedCase{"http://host?a=1=2", withQuery(http("host"), "", {{"a", "1=2"}}), "http://host?a=1=2"},
        WidenedCase{"http://host?redirect=/cb?x=1&y=2",
                    withQuery(http("host"), "", {{"redirect", "/cb?x=1"}, {"y", "2"}}),
                    "http://host?redirect=/cb?x=1&y=2"},
        WidenedCase{"http://host?sig=ab/c+d==", withQuery(http("host"), "", {{"sig", "ab/c+d=="}}),
                    "http://host?sig=ab/c+d=="},
        WidenedCase{"http://host?x=1/", withQuery(http("host"), "", {{"x", "1/"}}), "http://host?x=1/"},
        // Empty items carry nothing; an empty name is a name.
        WidenedCase{"http://host?a=1&&b=2;", withQuery(http("host"), "", {{"a", "1"}, {"b", "2"}}),
                    "http://host?a=1&b=2"},
        WidenedCase{"http://host?=1", withQuery(http("host"), "", {{"", "1"}}), "http://host?=1"},
        WidenedCase{"http://host/?", withQuery(http("host"), "/", {}), "http://host/"},
        // The first occurrence of a name wins here too, bare or not.
        WidenedCase{"http://host?b=1&flag;b=2&flag=x", withQuery(http("host"), "", {{"b", "1"}, {"flag", ""}}),
                    "http://host?b=1&flag"},
        // "?" separates items only where the original grammar reads the
        // whole query; here it is part of a value.
        WidenedCase{"http://host?a=1?b=2&c", withQuery(http("host"), "", {{"a", "1?b=2"}, {"c", ""}}),
                    "http://host?a=1?b=2&c"},
        WidenedCase{"http://host;x=1?flag", withQuery(http("host;x=1"), "", {{"flag", ""}}),
                    "http://host;x=1?flag"},
        WidenedCase{"http://[::1]:8080/", with(http("[::1]"), [](Fields& f) { f.port = "8080"; f.path = "/"; }),
                    "http://[::1]:8080/"},
        WidenedCase{"http://u:p@[2001:DB8::7]/x?y", with(http("[2001:DB8::7]"), [](Fields& f) {
                        f.user = "u"; f.password = "p"; f.path = "/x"; f.parameters = {{"y", ""}}; }),
                    "http://u:p@[2001:DB8::7]/x?y"},
        WidenedCase{"http://a@b@[::]", with(http("[::]"), [](Fields& f) { f.user = "a@b"; }), "http://a@b@[::]"},
        WidenedCase{"http://[::ffff:192.0.2.1]", http("[::ffff:192.0.2.1]"), "http://[::ffff:192.0.2.1]"},
        WidenedCase{"http://[1:2:3:4:5:6:7:8]#top", with(http("[1:2:3:4:5:6:7:8]"), [](Fields& f) { f.anchor = "top"; }),
                    "http://[1:2:3:4:5:6:7:8]#top"},
        WidenedCase{"http://[1:2:3:4:5:6:7::]?", http("[1:2:3:4:5:6:7::]"), "http://[1:2:3:4:5:6:7::]"}));

TEST(UrlParsing, FromCharPointerAsFromString) {
    Velgar::Networking::Request request;
    request.url = "https://u:p@example.com:8443/a?x=1#top";
    EXPECT_EQ(request.url, Url(std::string("https://u:p@example.com:8443/a?x=1#top")));
    EXPECT_EQ(request.url.host(), "example.com");

    const char* const malformed = "http://a/";
    EXPECT_EQ(Url(malformed), Url());
    const char* const null = nullptr;
    EXPECT_EQ(Url(null), Url());
    EXPECT_FALSE(Url(null).isValid());
}

TEST(UrlParsing, EmptyUrlIsInvalidAndEmpty) {
    const Url url;
    EXPECT_EQ(fieldsOf(url), Fields{});
    EXPECT_FALSE(url.isValid());
}

// Validity looks only at protocol, host and the user/password pairing.
struct ValidityCase {
    std::string protocol;
    std::string host;
    std::string user;
    std::string password;
    bool valid;
};

void PrintTo(const ValidityCase& c, std::ostream* out) {
    *out << "protocol '" << c.protocol << "' host '" << c.host << "' user '" << c.user
         << "' password '" << c.password << "'";
}

class UrlValidity : public testing::TestWithParam<ValidityCase> {};

TEST_P(UrlValidity, FollowsProtocolHostAndUserInfo) {
    const ValidityCase& c = GetParam();
    Url url;
    url.setProtocol(c.protocol);
    url.setHost(c.host);
    url.setUserInfo({c.user, c.password});
    url.setPort("x");
    url.setPath("nonsense");
    EXPECT_EQ(url.isValid(), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Fields, UrlValidity,
                         testing::Values(ValidityCase{"http", "h", "", "", true},
                                         ValidityCase{"", "h", "", "", false},
                                         ValidityCase{"http", "", "", "", false},
                                         ValidityCase{"http", "h", "u", "", true},
                                         ValidityCase{"http", "h", "u", "p", true},
                                         ValidityCase{"http", "h", "", "p", false}));

}  // namespace
