// The response head as libcurl's header callback hands it over, line by line.
#include <Networking/Transport/ResponseHead.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Velgar::Networking;
using namespace Velgar::Networking::detail;

// Feeds `lines` and returns the indices of the lines that ended a head.
std::vector<std::size_t> feed(ResponseHead& head, const std::vector<std::string>& lines) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // addLine() answers true for the blank line that closes a head, so the result has one
        // index for a plain answer and two when an interim one comes first.
        if (head.addLine(lines[i])) {
            ends.push_back(i);
        }
    }
    return ends;
}

TEST(ResponseHead, AnInterimAnswerIsForgottenWhenTheFinalOneBegins) {
    ResponseHead head;
    const std::vector<std::size_t> ends =
        feed(head, {"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n",
                    "HTTP/1.1 404 Not Found \r\n", "Content-Type: text/plain\r\n", "\r\n"});
    EXPECT_EQ(ends, (std::vector<std::size_t>{2, 5}));
    EXPECT_TRUE(head.complete());
    EXPECT_EQ(head.status(), 404);
    // The space before the line end is trimmed from the status line and from the reason.
    EXPECT_EQ(head.statusLine(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(head.reason(), "Not Found");
    EXPECT_EQ(head.fields(), (FieldList{{"Content-Type", "text/plain"}}));
}

TEST(ResponseHead, StatusLinesOfEveryShape) {
    struct Case {
        std::string line;
        std::int32_t status;
        std::string reason;
    };
    // A code that is not three digits long gives status 0, yet the text after it is still taken as
    // the reason: "20 Short" gives 0 and "Short". Double spaces inside a reason are kept.
    for (const Case& c : std::vector<Case>{{"HTTP/2 200\r\n", 200, ""},
                                           {"HTTP/1.0 302 Moved  Temporarily\r\n", 302, "Moved  Temporarily"},
                                           {"HTTP/1.1 20 Short\r\n", 0, "Short"},
                                           {"HTTP/1.1\r\n", 0, ""}}) {
        ResponseHead head;
        head.addLine(c.line);
        EXPECT_EQ(head.status(), c.status) << c.line;
        EXPECT_EQ(head.reason(), c.reason) << c.line;
    }
}

TEST(ResponseHead, FieldsKeepOrderFoldsAndTrailersApart) {
    ResponseHead head;
    // The folded line " \t b" joins the value before it with one space, giving "a b". Lines
    // without a colon or without a name are dropped. Fields that come after the first blank line
    // are trailers.
    feed(head, {"HTTP/1.1 200 OK\r\n", "X-Long: a\r\n", " \t b\r\n", "no colon here\r\n",
                ": no name\r\n", "Set-Cookie: a=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT\r\n",
                "x-long: c\r\n", "set-cookie: b=2\r\n", "\r\n", "X-Checksum: abc\r\n", "\r\n"});
    EXPECT_EQ(head.fields(), (FieldList{{"X-Long", "a b"},
                                        {"Set-Cookie", "a=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT"},
                                        {"x-long", "c"},
                                        {"set-cookie", "b=2"}}));
    EXPECT_EQ(head.trailers(), (FieldList{{"X-Checksum", "abc"}}));
    const HeaderMap headers = head.headerMap();
    // Values of a repeated name are joined with a comma, whatever the letter case of the name.
    // Set-Cookie is joined with a line feed instead, because its Expires date contains a comma
    // itself.
    EXPECT_EQ(headers.at("X-LONG"), "a b, c");
    EXPECT_EQ(headers.at("Set-Cookie"), "a=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT\nb=2");
    EXPECT_EQ(headers.count("X-Checksum"), 0u);
    // firstValue() gives the first value alone, not the joined text, and empty text for a name
    // that never came.
    EXPECT_EQ(head.firstValue("SET-COOKIE"), "a=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT");
    EXPECT_EQ(head.firstValue("Location"), "");
}

// Small heads and large ones are sorted differently before the map is built;
// both must join a repeated name's values in arrival order.
TEST(ResponseHead, RepeatedNamesJoinInArrivalOrderAtEverySize) {
    for (const int names : {3, 40}) {
        ResponseHead head;
        std::vector<std::string> lines{"HTTP/1.1 200 OK\r\n"};
        for (int round = 0; round < 2; ++round) {
            // Names in descending order, the second round in other letter case.
            for (int i = names - 1; i >= 0; --i) {
                // Starting at 100 keeps the numbers at three digits. With 3 names the lines run
                // X-Name-102, 101, 100 with value 0, then x-NAME-102, 101, 100 with value 1.
                const std::string name = (round == 0 ? "X-Name-" : "x-NAME-") + std::to_string(100 + i);
                lines.push_back(name + ": " + std::to_string(round) + "\r\n");
            }
        }
        lines.push_back("\r\n");
        feed(head, lines);
        const HeaderMap headers = head.headerMap();
        ASSERT_EQ(headers.size(), static_cast<std::size_t>(names)) << names;
        for (int i = 0; i < names; ++i) {
            const auto entry = headers.find("X-NAME-" + std::to_string(100 + i));
            ASSERT_NE(entry, headers.end()) << names << " " << i;
            // The map keeps the spelling that arrived first, although the lookup used another one.
            EXPECT_EQ(entry->first, "X-Name-" + std::to_string(100 + i)) << names;
            // Value 0 came in the first round and 1 in the second; a sort that did not keep equal
            // names in order could give "1, 0".
            EXPECT_EQ(entry->second, "0, 1") << names;
        }
    }
}

}  // namespace
