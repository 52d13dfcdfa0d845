/*
 * Checks the value behaviour of Response: its default state, copying, moving and self-assignment,
 * and the fixed numbers of ErrorCode. The tests start from one filled response and compare results
 * with a second one built the same way, since a moved-from source can no longer serve as the
 * reference. A move has to leave the source's texts and maps empty, which is stronger than what
 * the standard library promises for its own moved-from strings. The numeric fields of a moved-from
 * response are left unchecked.
 */
#include <Networking/Http/Response.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

using Velgar::Networking::Error;
using Velgar::Networking::ErrorCode;
using Velgar::Networking::Response;

namespace {

// Gives the compared fields values other than their defaults, so that a field forgotten in a copy
// or move shows up. The exception is the error message, which stays empty; tests that need one set
// it themselves.
Response filled() {
    Response response;
    response.statusCode = 404;
    // The length is given because the text holds a zero byte: 4 + 1 + 5 = 10. Built from the
    // literal alone it would end after "body".
    response.text = std::string("body\0bytes", 10);
    response.headers = {{"Content-Type", "text/plain"}, {"Last-Modified", "x"}};
    response.cookies = {{"a", "1"}, {"A", "2"}};
    response.error = {ErrorCode::Ok, ""};
    response.statusLine = "HTTP/1.1 404 Not Found";
    response.reason = "Not Found";
    response.transferInfo.connect = std::chrono::microseconds(120);
    response.transferInfo.startTransfer = std::chrono::microseconds(3400);
    response.transferInfo.total = std::chrono::microseconds(5600);
    response.transferInfo.uploadedBytes = 78;
    return response;
}

// A field added to Response has to be added here too, or the copy and move tests will not notice
// when it is lost.
void expectSame(const Response& actual, const Response& expected) {
    EXPECT_EQ(actual.statusCode, expected.statusCode);
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.headers, expected.headers);
    EXPECT_EQ(actual.cookies, expected.cookies);
    EXPECT_EQ(actual.error.code, expected.error.code);
    EXPECT_EQ(actual.error.message, expected.error.message);
    EXPECT_EQ(actual.statusLine, expected.statusLine);
    EXPECT_EQ(actual.reason, expected.reason);
    EXPECT_EQ(actual.transferInfo.connect, expected.transferInfo.connect);
    EXPECT_EQ(actual.transferInfo.startTransfer, expected.transferInfo.startTransfer);
    EXPECT_EQ(actual.transferInfo.total, expected.transferInfo.total);
    EXPECT_EQ(actual.transferInfo.uploadedBytes, expected.transferInfo.uploadedBytes);
}

// Covers texts and maps only. Status, error code and timings are left out because callers expect
// different values there, such as 200 in the move assignment test.
void expectEmptyContents(const Response& response) {
    EXPECT_TRUE(response.text.empty());
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.cookies.empty());
    EXPECT_TRUE(response.error.message.empty());
    EXPECT_TRUE(response.statusLine.empty());
    EXPECT_TRUE(response.reason.empty());
}

TEST(ErrorCode, NumbersArePartOfTheInterface) {
    // Written out as literals, so that inserting or reordering an enumerator fails here instead of
    // silently renumbering those after it. The numbers run from 0 to 16, then jump to 1000 and
    // 1001.
    const std::pair<ErrorCode, int> values[] = {
        {ErrorCode::Ok, 0},
        {ErrorCode::ConnectionFailure, 1},
        {ErrorCode::EmptyResponse, 2},
        {ErrorCode::HostResolutionFailure, 3},
        {ErrorCode::InternalError, 4},
        {ErrorCode::InvalidUrlFormat, 5},
        {ErrorCode::NetworkReceiveError, 6},
        {ErrorCode::NetworkSendFailure, 7},
        {ErrorCode::OperationTimedOut, 8},
        {ErrorCode::ProxyResolutionFailure, 9},
        {ErrorCode::SslConnectError, 10},
        {ErrorCode::SslLocalCertificateError, 11},
        {ErrorCode::SslRemoteCertificateError, 12},
        {ErrorCode::SslError, 13},
        {ErrorCode::UnsupportedProtocol, 14},
        {ErrorCode::RequestCancelled, 15},
        {ErrorCode::TooManyRedirects, 16},
        {ErrorCode::UnknownError, 1000},
        {ErrorCode::NotPerformed, 1001},
    };
    for (const auto& [code, number] : values) {
        EXPECT_EQ(static_cast<int>(code), number);
    }
    static_assert(sizeof(ErrorCode) == 4, "ErrorCode is held in 32 bits");
}

TEST(Response, DefaultIsNotPerformedAndEmpty) {
    const Response response;
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
    expectEmptyContents(response);
    EXPECT_EQ(Error().code, ErrorCode::NotPerformed);
    EXPECT_TRUE(Error().message.empty());
}

TEST(Response, CopiesAreEqualFieldByField) {
    Response source = filled();
    // A failure with a message, because filled() has none and losing it in a copy would go unseen.
    source.error = {ErrorCode::OperationTimedOut, "Operation timed out"};
    const Response copy(source);
    expectSame(copy, source);

    // Built first and assigned afterwards, so that this runs copy assignment; a declaration with
    // an initialiser would run the copy constructor again.
    Response assigned;
    assigned = source;
    expectSame(assigned, source);

    // The copies are independent of their source.
    source.headers["content-type"] = "changed";
    source.text.clear();
    // Header names ignore letter case, so the write to "content-type" above changed this very
    // entry in the source. The copy must still have the old value.
    EXPECT_EQ(copy.headers.at("Content-Type"), "text/plain");
    EXPECT_EQ(assigned.text, std::string("body\0bytes", 10));
}

TEST(Response, MovesLeaveTheSourceEmpty) {
    Response source = filled();
    // Without a message in the source, the check that the move emptied it would prove nothing.
    source.error.message = "message";
    Response expected = filled();
    expected.error.message = "message";

    Response moved(std::move(source));
    expectSame(moved, expected);
    expectEmptyContents(source);  // NOLINT(bugprone-use-after-move): the contract

    Response assigned;
    // Passes the contents on from the first move, so move construction and move assignment are
    // checked in one chain.
    assigned = std::move(moved);
    expectSame(assigned, expected);
    expectEmptyContents(moved);  // NOLINT(bugprone-use-after-move): the contract
}

TEST(Response, SelfAssignmentChangesNothing) {
    Response response = filled();
    Response& self = response;
    response = self;
    expectSame(response, filled());
    // A move assignment that empties its source without checking for itself would wipe the
    // response here.
    response = std::move(self);
    expectSame(response, filled());
}

TEST(Response, MoveAssignmentReplacesEveryField) {
    Response target = filled();
    // The source has no cookies, so this entry must vanish: assignment replaces the maps and does
    // not merge them.
    target.cookies["extra"] = "x";
    Response source;
    source.statusCode = 200;
    source.error.code = ErrorCode::Ok;
    target = std::move(source);
    EXPECT_EQ(target.statusCode, 200);
    EXPECT_EQ(target.error.code, ErrorCode::Ok);
    expectEmptyContents(target);
}

}  // namespace
