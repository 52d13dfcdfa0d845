#include <Networking/Url/Url.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

using Velgar::Networking::Url;

namespace {

using Parameters = std::map<std::string, std::string>;

Url httpHost() {
    Url url;
    url.setProtocol("http");
    url.setHost("host");
    return url;
}

struct SerialiseCase {
    const char* name;
    std::function<void(Url&)> edit;
    std::string expected;
};

void PrintTo(const SerialiseCase& c, std::ostream* out) { *out << c.name; }

class UrlToString : public testing::TestWithParam<SerialiseCase> {};

// Every case starts from protocol "http" and host "host".
TEST_P(UrlToString, WritesComponentsAsStored) {
    Url url = httpHost();
    GetParam().edit(url);
    EXPECT_EQ(url.toString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Components, UrlToString,
    testing::Values(
        SerialiseCase{"bare", [](Url&) {}, "http://host"},
        SerialiseCase{"oneCharacterHost", [](Url& u) { u.setHost("h"); }, "http://h"},
        SerialiseCase{"pathWithoutSlash", [](Url& u) { u.setPath("x"); }, "http://hostx"},
        SerialiseCase{"path", [](Url& u) { u.setPath("/x"); }, "http://host/x"},
        SerialiseCase{"user", [](Url& u) { u.setUserInfo({"user", ""}); }, "http://user@host"},
        SerialiseCase{"userAndPassword", [](Url& u) { u.setUserInfo({"user", "pw"}); },
                      "http://user:pw@host"},
        SerialiseCase{"passwordWithoutUser", [](Url& u) { u.setUserInfo({"", "pw"}); }, ""},
        SerialiseCase{"noProtocol", [](Url& u) { u.setProtocol(""); }, ""},
        SerialiseCase{"noHost", [](Url& u) { u.setHost(""); }, ""},
        SerialiseCase{"portAndAnchor", [](Url& u) { u.setPort("8080"); u.setAnchor("top"); },
                      "http://host:8080#top"},
        SerialiseCase{"emptyValueWritesEquals",
                      [](Url& u) { u.setParameters(Parameters{{"b", "2"}, {"a", ""}}); },
                      "http://host?a=&b=2"},
        SerialiseCase{"byteOrderOfNames",
                      [](Url& u) { u.addParameter("a", "2"); u.addParameter("B", "1"); },
                      "http://host?B=1&a=2"},
        SerialiseCase{"noEscaping", [](Url& u) { u.addParameter("k", "x&y"); }, "http://host?k=x&y"},
        SerialiseCase{"emptyName", [](Url& u) { u.addParameter("", "v"); }, "http://host?=v"},
        SerialiseCase{"portWithLetters", [](Url& u) { u.setPort("abc"); }, "http://host:abc"},
        SerialiseCase{"everything",
                      [](Url& u) {
                          u.setUserInfo({"u@x", "p w"});
                          u.setPort("1");
                          u.setPath("/a b/\xe9");
                          u.addParameter("q", "#?");
                          u.setAnchor("f/g");
                      },
                      "http://u@x:p w@host:1/a b/\xe9?q=#?#f/g"}));

TEST(UrlToString, DefaultUrlIsEmptyText) { EXPECT_EQ(Url().toString(), ""); }

TEST(UrlToString, PasswordSerialisesOnceUserIsSet) {
    Url url = httpHost();
    url.setUserInfo({"", "pw"});
    ASSERT_EQ(url.toString(), "");
    url.setUserInfo({"me", "pw"});
    EXPECT_EQ(url.toString(), "http://me:pw@host");
}

TEST(UrlToString, OneCharacterHostFromScratch) {
    Url url;
    url.setProtocol("http");
    url.setHost("h");
    EXPECT_EQ(url.toString(), "http://h");
}

// Parsing then serialising: parameters sorted and joined with "&", the first of
// a repeated name kept, a lone "#" and a ":" before an empty password dropped.
class UrlRoundTrip : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(UrlRoundTrip, GivesCanonicalText) {
    EXPECT_EQ(Url(GetParam().first).toString(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Parsed, UrlRoundTrip,
    testing::Values(std::pair<std::string, std::string>{"http://host?b=1;a=2#", "http://host?a=2&b=1"},
                    std::pair<std::string, std::string>{"http://user:@host/", "http://user@host/"},
                    std::pair<std::string, std::string>{"http://host/a/b?x=1&x=2", "http://host/a/b?x=1"},
                    std::pair<std::string, std::string>{
                        "https://user@host.a:8080/a/b/c.txt?x=1&y=2;z=#top",
                        "https://user@host.a:8080/a/b/c.txt?x=1&y=2&z=#top"},
                    std::pair<std::string, std::string>{"http://u:p@host@x:0080//a;b?k=v#f",
                                                        "http://u:p@host@x:0080//a;b?k=v#f"},
                    std::pair<std::string, std::string>{"not a url", ""}));

// toString() escapes nothing, so edited components may read back as other
// fields, or not at all.
TEST(UrlRoundTrip, EditedTextNeedNotParseBack) {
    for (const auto& edit : std::initializer_list<std::function<void(Url&)>>{
             [](Url& u) { u.addParameter("k", "x&y"); },   // k=x and a bare y
             [](Url& u) { u.addParameter("k", "x#y"); },   // an anchor
             [](Url& u) { u.setPort("abc"); },             // no URL at all
             [](Url& u) { u.setHost("h"); },
         }) {
        Url url = httpHost();
        edit(url);
        const std::string text = url.toString();
        ASSERT_FALSE(text.empty());
        EXPECT_NE(Url(text), url) << text;
    }
}

TEST(UrlSetters, TouchOnlyTheirOwnField) {
    Url url("https://u:p@host.a:8080/p?x=1#top");
    const Url original = url;

    url.setProtocol("http");
    EXPECT_EQ(url.protocol(), "http");
    EXPECT_EQ(url.port(), "8080");
    url.setProtocol(original.protocol());
    EXPECT_EQ(url, original);

    url.setUserInfo({"v", ""});
    EXPECT_EQ(url.userInfo().user, "v");
    EXPECT_EQ(url.userInfo().password, "");
    EXPECT_EQ(url.host(), "host.a");
    url.setUserInfo(original.userInfo());
    EXPECT_EQ(url, original);

    url.setHost("other");
    url.setPort("1");
    url.setPath("/q");
    url.setAnchor("a");
    EXPECT_EQ(url.toString(), "https://u:p@other:1/q?x=1#a");
    url.setHost(url.host());
    url.setPath(url.path());
    EXPECT_EQ(url.toString(), "https://u:p@other:1/q?x=1#a");
}

TEST(UrlParameters, AddInsertsOrOverwrites) {
    Url url = httpHost();
    url.addParameter("a", "1");
    url.addParameter("a", "2");
    url.addParameter("b", "");
    EXPECT_EQ(url.parameters(), (Parameters{{"a", "2"}, {"b", ""}}));
}

TEST(UrlParameters, AddOverwritesAParsedParameter) {
    Url url("http://host?a=1&a=9");
    url.addParameter("a", "2");
    EXPECT_EQ(url.parameters(), (Parameters{{"a", "2"}}));
}

TEST(UrlParameters, RemoveReportsWhetherTheNameWasPresent) {
    Url url("http://host?a=1&b=2");
    EXPECT_FALSE(url.removeParameter("c"));
    EXPECT_FALSE(url.removeParameter("A"));
    EXPECT_EQ(url.parameters(), (Parameters{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(url.removeParameter("a"));
    EXPECT_EQ(url.parameters(), (Parameters{{"b", "2"}}));
    EXPECT_FALSE(url.removeParameter("a"));
}

TEST(UrlParameters, CopyingSetLeavesArgumentUnchanged) {
    Url url("http://host?old=1");
    const Parameters replacement{{"x", "1"}, {"y", "2"}};
    Parameters argument = replacement;
    url.setParameters(argument);
    EXPECT_EQ(argument, replacement);
    EXPECT_EQ(url.parameters(), replacement);
}

TEST(UrlParameters, MovingSetLeavesArgumentEmpty) {
    Url url("http://host?old=1");
    Parameters argument{{"x", "1"}, {"y", "2"}};
    url.setParameters(std::move(argument));
    EXPECT_TRUE(argument.empty());  // NOLINT(bugprone-use-after-move): the contract
    EXPECT_EQ(url.parameters(), (Parameters{{"x", "1"}, {"y", "2"}}));
}

TEST(UrlParameters, GetterReturnsACopy) {
    Url url("http://host?a=1");
    Parameters copy = url.parameters();
    copy["b"] = "2";
    EXPECT_EQ(url.parameters(), (Parameters{{"a", "1"}}));
}

struct EqualityCase {
    std::string a;
    std::string b;
    bool equal;
};

void PrintTo(const EqualityCase& c, std::ostream* out) { *out << "'" << c.a << "' vs '" << c.b << "'"; }

class UrlEquality : public testing::TestWithParam<EqualityCase> {};

TEST_P(UrlEquality, ComparesEveryFieldExactly) {
    const Url a(GetParam().a);
    const Url b(GetParam().b);
    EXPECT_EQ(a == b, GetParam().equal);
    EXPECT_EQ(b == a, GetParam().equal);
    EXPECT_EQ(a != b, !GetParam().equal);
    EXPECT_EQ(b != a, !GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(
    Parsed, UrlEquality,
    testing::Values(EqualityCase{"http://host?a=1&b=2", "http://host?b=2&a=1", true},
                    EqualityCase{"http://host#", "http://host", true},
                    EqualityCase{"http://user:@host", "http://user@host", true},
                    EqualityCase{"http://Host", "http://host", false},
                    EqualityCase{"HTTP://host", "http://host", false},
                    EqualityCase{"http://host:080", "http://host:80", false},
                    EqualityCase{"http://u@host", "http://host", false},
                    EqualityCase{"http://u:p@host", "http://u:q@host", false},
                    EqualityCase{"http://host/", "http://host", false},
                    EqualityCase{"http://host#a", "http://host#b", false},
                    EqualityCase{"http://host?a=1", "http://host?a=2", false},
                    EqualityCase{"http://host?a=1", "http://host?A=1", false},
                    EqualityCase{"http://host?a=1", "http://host?a=1&b=", false},
                    EqualityCase{"junk", "", true}));

TEST(UrlEquality, SeesFieldsTheParserNeverSets) {
    Url a = httpHost();
    Url b = httpHost();
    b.setUserInfo({"", "pw"});
    EXPECT_NE(a, b);
    a.setUserInfo({"", "pw"});
    EXPECT_EQ(a, b);
}

TEST(UrlValue, CopiesAndMovesAreMemberwise) {
    const Url original("https://u:p@host.a:8080/p?x=1&y=#top");
    Url copy(original);
    EXPECT_EQ(copy, original);
    Url assigned;
    assigned = original;
    EXPECT_EQ(assigned, original);
    Url moved(std::move(copy));
    EXPECT_EQ(moved, original);
    Url moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned, original);
    EXPECT_EQ(moveAssigned.toString(), "https://u:p@host.a:8080/p?x=1&y=#top");

    Url& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned, original);
}

}  // namespace
