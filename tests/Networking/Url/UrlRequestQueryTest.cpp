// The query a request sends for a Url: every item in order, written text as
// written, given names and values percent-encoded, edits where they belong.
#include <Networking/Url/Detail/RequestQuery.h>
#include <Networking/Url/FormEncoding.h>
#include <Networking/Url/Url.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using Velgar::Networking::encodeForm;
using Velgar::Networking::Url;
using Velgar::Networking::detail::requestQuery;

namespace {

struct QueryCase {
    const char* label;
    std::string text;
    std::function<void(Url&)> edit;
    std::string query;
    // parameters() after the edit: the map keeps its meaning.
    std::map<std::string, std::string> parameters;
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.label; }

class RequestQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(RequestQuery, KeepsOrderRepeatsAndOrigins) {
    Url url(GetParam().text);
    ASSERT_TRUE(url.isValid()) << GetParam().text;
    if (GetParam().edit) {
        GetParam().edit(url);
    }
    EXPECT_EQ(requestQuery(url), GetParam().query);
    EXPECT_EQ(url.parameters(), GetParam().parameters);
}

const auto none = std::function<void(Url&)>();

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestQuery,
    testing::Values(
        QueryCase{"repeatsAndOrderAsWritten", "http://h.a/?q=a&q=b&b=2&a=1", none, "q=a&q=b&b=2&a=1",
                  {{"a", "1"}, {"b", "2"}, {"q", "a"}}},
        // Every separator of the original grammar is one between items.
        QueryCase{"separatorsJoinedWithAmpersand", "http://h.a/?b=1;a=2?c=3", none, "b=1&a=2&c=3",
                  {{"a", "2"}, {"b", "1"}, {"c", "3"}}},
        QueryCase{"writtenEscapesKept", "http://h.a/?q=a%20b&p=a+b&s=%2F", none, "q=a%20b&p=a+b&s=%2F",
                  {{"p", "a+b"}, {"q", "a%20b"}, {"s", "%2F"}}},
        QueryCase{"widenedItemsAsWritten", "http://h.a/?next=/home?x=1&flag;k=a=b", none,
                  "next=/home?x=1&flag&k=a=b", {{"flag", ""}, {"k", "a=b"}, {"next", "/home?x=1"}}},
        QueryCase{"givenValuesEscaped", "http://h.a/", [](Url& u) {
                      u.addParameter("q", "a+b");
                      u.addParameter("s", "a%2Fb");
                      u.addParameter("e", "alice+x@example.com");
                      u.addParameter("k y", "~-._ &=#?/");
                  },
                  "q=a%2Bb&s=a%252Fb&e=alice%2Bx%40example.com&k%20y=~-._%20%26%3D%23%3F%2F",
                  {{"e", "alice+x@example.com"}, {"k y", "~-._ &=#?/"}, {"q", "a+b"}, {"s", "a%2Fb"}}},
        // An overwritten name keeps its place and loses its repeats; a new
        // one goes last.
        QueryCase{"addOverwritesInPlace", "http://h.a/?b=1&a=2&b=3&flag", [](Url& u) {
                      u.addParameter("b", "x y");
                      u.addParameter("flag", "");
                      u.addParameter("c", "+");
                  },
                  "b=x%20y&a=2&flag=&c=%2B", {{"a", "2"}, {"b", "x y"}, {"c", "+"}, {"flag", ""}}},
        QueryCase{"removeTakesEveryRepeat", "http://h.a/?b=1&a=2&b=3", [](Url& u) {
                      EXPECT_TRUE(u.removeParameter("b"));
                      EXPECT_FALSE(u.removeParameter("b"));
                  },
                  "a=2", {{"a", "2"}}},
        QueryCase{"setParametersReplacesInMapOrder", "http://h.a/?z=1&z=2", [](Url& u) {
                      u.setParameters({{"y", "a/b"}, {"x", "1"}});
                  },
                  "x=1&y=a%2Fb", {{"x", "1"}, {"y", "a/b"}}},
        QueryCase{"emptyQuery", "http://h.a/p?", none, "", {}}));

TEST(EncodeForm, EscapesLikeGivenParameters) {
    EXPECT_EQ(encodeForm({{"user", "bob"}, {"password", "p&w"}}), "user=bob&password=p%26w");
    EXPECT_EQ(encodeForm({}), "");
    // Order and repeats as given; nothing a decoder reads as something else.
    EXPECT_EQ(encodeForm({{"b", "a+b c"}, {"a", "100%"}, {"b", "=?/#;"}, {"", ""}}),
              "b=a%2Bb%20c&a=100%25&b=%3D%3F%2F%23%3B&=");
    EXPECT_EQ(encodeForm({{"gr\xc3\xbc\xc3\x9f", std::string("\0\x7f", 2)}}), "gr%C3%BC%C3%9F=%00%7F");
    EXPECT_EQ(encodeForm({{"k", "AZaz09-._~"}}), "k=AZaz09-._~");
}

}  // namespace
