// Which request headers are refused before any transfer.
#include <Networking/Http/Detail/HeaderCheck.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Velgar::Networking;
using namespace Velgar::Networking::detail;

// Calls refusedHeaderMessage directly, with no client or server, and reads an empty string as
// acceptance. The first test passes maps that have to be accepted, the empty map among them; the
// second adds one bad header to a good one and expects a message that quotes the bad name with its
// control bytes escaped.
TEST(RefusedHeaderMessage, AcceptsOrdinaryHeaders) {
    const HeaderMap headers = {{"Accept", "*/*"},
                               {"X-Empty", ""},
                               {"X-Tab", "a\tb"},
                               {"X-Bytes", "\xc3\xa9"},
                               {"X-Mixed", "a: b; c=\"d\", e"}};
    EXPECT_EQ(refusedHeaderMessage(headers), "");
    EXPECT_EQ(refusedHeaderMessage(HeaderMap()), "");
}

TEST(RefusedHeaderMessage, NamesTheHeaderThatWouldBreakTheHead) {
    struct Case {
        std::string name;
        std::string value;
        std::string named;  // how the message names it
    };
    const std::vector<Case> table = {
        {"X-A", "v\r\nX-B: 1", "\"X-A\""},
        {"X-A", "v\n", "\"X-A\""},
        {"X-A", "v\r", "\"X-A\""},
        {"X-A", std::string("v\0w", 3), "\"X-A\""},
        {"X-A\r\nX-B", "v", "\"X-A\\x0D\\x0AX-B\""},
        {std::string("X\0A", 3), "v", "\"X\\x00A\""},
        {"X-A:", "v", "\"X-A:\""},
        {"X A", "v", "\"X A\""},
        {"X\tA", "v", "\"X\\x09A\""},
        {"", "v", "\"\""},
    };
    for (const Case& c : table) {
        // The good entry stays in the map, so the message has to pick the bad one out of two.
        HeaderMap headers = {{"Accept", "*/*"}};
        headers[c.name] = c.value;
        const std::string message = refusedHeaderMessage(headers);
        EXPECT_NE(message.find(c.named), std::string::npos) << message;
        // The explicit length 3 keeps the NUL in the search set. A raw CR, LF or NUL must not
        // survive into the message, which may end up in a log line.
        EXPECT_EQ(message.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << message;
    }
}

}  // namespace
