// The conversion of the transport's result and its error-code table.
#include <Networking/Http/Detail/ResponseConversion.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using namespace Velgar::Networking;
using TransportCode = Transport::ErrorCode;

TEST(ConvertErrorCode, MapsEveryTransportClass) {
    struct Case {
        std::int32_t transport;
        std::int32_t library;
    };
    // Transport value to library value; from 15 on the library is one lower,
    // because both CA and generic TLS failures are SslError.
    const std::vector<Case> table = {
        {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},
        {7, 7},   {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13},
        {14, 13}, {15, 14}, {16, 15}, {17, 16}, {1000, 1000},
    };
    for (const Case& c : table) {
        EXPECT_EQ(static_cast<std::int32_t>(convertErrorCode(static_cast<TransportCode>(c.transport))),
                  c.library)
            << c.transport;
    }
    EXPECT_EQ(convertErrorCode(TransportCode::OPERATION_TIMEDOUT), ErrorCode::OperationTimedOut);
    EXPECT_EQ(convertErrorCode(TransportCode::SSL_CACERT_ERROR), ErrorCode::SslError);
    EXPECT_EQ(convertErrorCode(TransportCode::GENERIC_SSL_ERROR), ErrorCode::SslError);
    EXPECT_EQ(convertErrorCode(TransportCode::UNSUPPORTED_PROTOCOL), ErrorCode::UnsupportedProtocol);
    EXPECT_EQ(convertErrorCode(TransportCode::REQUEST_CANCELLED), ErrorCode::RequestCancelled);
    EXPECT_EQ(convertErrorCode(TransportCode::TOO_MANY_REDIRECTS), ErrorCode::TooManyRedirects);
    EXPECT_EQ(convertErrorCode(TransportCode::UNKNOWN_ERROR), ErrorCode::UnknownError);
}

TEST(ConvertErrorCode, ThrowsOutsideTheTable) {
    for (const std::int32_t value : {18, 19, 500, 999, 1001, 1002, INT32_MAX, -1, -17, INT32_MIN}) {
        try {
            convertErrorCode(static_cast<TransportCode>(value));
            ADD_FAILURE() << value << " did not throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Uknown cpr::ErrorCode provided") << value;
        }
    }
}

TEST(ErrorCodeFromCurl, ClassifiesLibcurlResults) {
    struct Case {
        int curl;
        TransportCode expected;
    };
    const std::vector<Case> table = {
        {CURLE_OK, TransportCode::OK},
        {CURLE_UNSUPPORTED_PROTOCOL, TransportCode::UNSUPPORTED_PROTOCOL},
        {CURLE_URL_MALFORMAT, TransportCode::INVALID_URL_FORMAT},
        {CURLE_COULDNT_RESOLVE_PROXY, TransportCode::PROXY_RESOLUTION_FAILURE},
        {CURLE_COULDNT_RESOLVE_HOST, TransportCode::HOST_RESOLUTION_FAILURE},
        {CURLE_COULDNT_CONNECT, TransportCode::CONNECTION_FAILURE},
        {CURLE_OPERATION_TIMEDOUT, TransportCode::OPERATION_TIMEDOUT},
        {CURLE_SSL_CONNECT_ERROR, TransportCode::SSL_CONNECT_ERROR},
        {CURLE_PEER_FAILED_VERIFICATION, TransportCode::SSL_REMOTE_CERTIFICATE_ERROR},
        {CURLE_ABORTED_BY_CALLBACK, TransportCode::REQUEST_CANCELLED},
        {CURLE_WRITE_ERROR, TransportCode::REQUEST_CANCELLED},
        {CURLE_GOT_NOTHING, TransportCode::EMPTY_RESPONSE},
        {CURLE_SEND_ERROR, TransportCode::NETWORK_SEND_FAILURE},
        {CURLE_RECV_ERROR, TransportCode::NETWORK_RECEIVE_ERROR},
        {CURLE_SSL_CERTPROBLEM, TransportCode::SSL_LOCAL_CERTIFICATE_ERROR},
        {CURLE_SSL_ENGINE_NOTFOUND, TransportCode::GENERIC_SSL_ERROR},
        {CURLE_SSL_ENGINE_SETFAILED, TransportCode::GENERIC_SSL_ERROR},
        {CURLE_SSL_CIPHER, TransportCode::GENERIC_SSL_ERROR},
        {CURLE_USE_SSL_FAILED, TransportCode::GENERIC_SSL_ERROR},
        {CURLE_SSL_ENGINE_INITFAILED, TransportCode::GENERIC_SSL_ERROR},
        {CURLE_SSL_SHUTDOWN_FAILED, TransportCode::GENERIC_SSL_ERROR},
        {CURLE_SSL_CACERT_BADFILE, TransportCode::SSL_CACERT_ERROR},
        {CURLE_SSL_CRL_BADFILE, TransportCode::SSL_CACERT_ERROR},
        {CURLE_SSL_ISSUER_ERROR, TransportCode::SSL_CACERT_ERROR},
        {CURLE_TOO_MANY_REDIRECTS, TransportCode::TOO_MANY_REDIRECTS},
        {CURLE_FAILED_INIT, TransportCode::INTERNAL_ERROR},
        {CURLE_PARTIAL_FILE, TransportCode::INTERNAL_ERROR},
        {CURLE_HTTP2, TransportCode::INTERNAL_ERROR},
        {CURLE_BAD_CONTENT_ENCODING, TransportCode::INTERNAL_ERROR},
        {CURLE_OUT_OF_MEMORY, TransportCode::INTERNAL_ERROR},
        {9999, TransportCode::INTERNAL_ERROR},
        {-1, TransportCode::INTERNAL_ERROR},
    };
    for (const Case& c : table) {
        EXPECT_EQ(Transport::errorCodeFromCurl(c.curl), c.expected) << c.curl;
    }
}

Transport::Response sampleTransportResponse() {
    Transport::Response source;
    source.status_code = 500;
    source.text = "body";
    source.header.emplace("Content-Type", "text/plain");
    source.header.emplace("Link", "</a>, </b>");
    source.cookies = {{"b", "2"}, {"a", "first"}, {"a", "second"}};
    source.status_line = "HTTP/1.1 500 Internal Server Error";
    source.reason = "Internal Server Error";
    return source;
}

TEST(ConvertResponse, CarriesEveryFieldAndKeepsTheFirstCookieOfAName) {
    const Response response = convertResponse(sampleTransportResponse());
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(response.text, "body");
    EXPECT_EQ(response.headers.size(), 2u);
    EXPECT_EQ(response.headers.at("content-type"), "text/plain");
    EXPECT_EQ(response.headers.at("LINK"), "</a>, </b>");
    const std::map<std::string, std::string> cookies = {{"a", "first"}, {"b", "2"}};
    EXPECT_EQ(response.cookies, cookies);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(response.reason, "Internal Server Error");
    EXPECT_EQ(response.error.code, ErrorCode::Ok);
    EXPECT_TRUE(response.error.message.empty());
}

TEST(ConvertResponse, CarriesTheErrorAndWhatArrivedBeforeIt) {
    Transport::Response source = sampleTransportResponse();
    source.error = {TransportCode::REQUEST_CANCELLED, "Callback aborted"};
    const Response response = convertResponse(source);
    EXPECT_EQ(response.error.code, ErrorCode::RequestCancelled);
    EXPECT_EQ(response.error.message, "Callback aborted");
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(response.text, "body");
}

TEST(ConvertResponse, ThrowsForACodeOutsideTheTable) {
    Transport::Response source = sampleTransportResponse();
    source.error.code = static_cast<TransportCode>(18);
    EXPECT_THROW(convertResponse(source), std::runtime_error);
}

}  // namespace
