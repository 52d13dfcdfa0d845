// What the transport escapes in the query and in the Cookie header.
#include <Networking/Transport/Encoding.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Velgar::Networking::detail;

// One row for the three tables below. Inputs with a zero byte are built with an explicit length,
// as a plain literal would end there.
struct Case {
    std::string input;
    std::string expected;
};

TEST(EncodeQueryText, EscapesOnlyWhatCannotStandInTheQuery) {
    const std::vector<Case> table = {
        {"plain-text_1.2~", "plain-text_1.2~"},
        {"a%20b", "a%20b"},               // existing escape kept, not "a%2520b"
        {"%2f%C3%a9", "%2f%C3%a9"},
        {"100%", "100%25"},               // "%" without two hex digits
        {"%4", "%254"},
        {"%zz", "%25zz"},
        {"a b", "a%20b"},
        {"a=1&b=c=d#e", "a=1&b=c=d%23e"},  // the query's own separators stay
        {"\"<>\\^`{|}[]", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {std::string("\0\x01\x1f\x7f", 4), "%00%01%1F%7F"},
        {"\xc3\xa9\xff", "%C3%A9%FF"},
        {"/?:@!$'()*+,;", "/?:@!$'()*+,;"},
        {"", ""},
    };
    for (const Case& c : table) {
        EXPECT_EQ(encodeQueryText(c.input), c.expected) << c.input;
    }
}

// Surrounding quotes are kept only as a pair around nothing but permitted characters. The space in
// the quoted "a b" breaks that, so its quotes are escaped along with it, and a lone quote is
// escaped too.
TEST(EncodeCookieValue, EscapesOnlyWhatIsNoCookieOctet) {
    const std::vector<Case> table = {
        {"YWJj/ZA==", "YWJj/ZA=="},       // base64 comes back unchanged
        {"%2F%3B", "%2F%3B"},
        {"!#$%&'()*+-./:<=>?@[]^_`{|}~", "!#$%&'()*+-./:<=>?@[]^_`{|}~"},
        {"a b", "a%20b"},
        {"a;b,c", "a%3Bb%2Cc"},
        {"\"q\"\\", "%22q%22%5C"},
        // RFC 6265 section 4.1.1: DQUOTE *cookie-octet DQUOTE is sent as it is.
        {"\"abc\"", "\"abc\""},
        {"\"\"", "\"\""},
        {"\"a b\"", "%22a%20b%22"},
        {"\"", "%22"},
        {"\"abc", "%22abc"},
        {"x\r\ny", "x%0D%0Ay"},
        {std::string("\0\t\x7f", 3), "%00%09%7F"},
        {"\xc3\xa9", "%C3%A9"},
    };
    for (const Case& c : table) {
        EXPECT_EQ(encodeCookieValue(c.input), c.expected) << c.input;
    }
}

// Stricter than the value rules: "=" would end the name, and quotes, slashes and brackets are
// escaped as well. A "%" passes unchanged, as it does in a value.
TEST(EncodeCookieName, EscapesWhatIsNoTokenCharacter) {
    const std::vector<Case> table = {
        {"session_ID-2.x", "session_ID-2.x"},
        {"!#$%&'*+-.^_`|~", "!#$%&'*+-.^_`|~"},
        {"a=b", "a%3Db"},
        {"a b;c,d", "a%20b%3Bc%2Cd"},
        {"(\"/:<>?@[\\]{})", "%28%22%2F%3A%3C%3E%3F%40%5B%5C%5D%7B%7D%29"},
        {"x\r\n", "x%0D%0A"},
        {"\xc3\xa9", "%C3%A9"},
    };
    for (const Case& c : table) {
        EXPECT_EQ(encodeCookieName(c.input), c.expected) << c.input;
    }
}

}  // namespace
