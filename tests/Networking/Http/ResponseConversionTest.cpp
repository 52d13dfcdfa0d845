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
using TransportCode = detail::TransportError;
using detail::convertErrorCode;
using detail::convertResponse;

// Goes through the table by number and then checks some pairs by enumerator. The numbers catch a
// shifted value, and the names catch enumerators that were swapped on one side. For example, 13
// and 14 both give 13, 15 gives 14 and 17 gives 16, while 1000 stays 1000.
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
    EXPECT_EQ(convertErrorCode(TransportCode::OperationTimedOut), ErrorCode::OperationTimedOut);
    EXPECT_EQ(convertErrorCode(TransportCode::SslCaCertificateError), ErrorCode::SslError);
    EXPECT_EQ(convertErrorCode(TransportCode::GenericSslError), ErrorCode::SslError);
    EXPECT_EQ(convertErrorCode(TransportCode::UnsupportedProtocol), ErrorCode::UnsupportedProtocol);
    EXPECT_EQ(convertErrorCode(TransportCode::RequestCancelled), ErrorCode::RequestCancelled);
    EXPECT_EQ(convertErrorCode(TransportCode::TooManyRedirects), ErrorCode::TooManyRedirects);
    EXPECT_EQ(convertErrorCode(TransportCode::UnknownError), ErrorCode::UnknownError);
}

// The values lie just past the consecutive range (18, 19), on both sides of 1000, and at the
// limits of the 32-bit type. 1001 is the library's own number for NotPerformed; as a transport
// code it is unknown and throws like the others.
TEST(ConvertErrorCode, ThrowsOutsideTheTable) {
    for (const std::int32_t value : {18, 19, 500, 999, 1001, 1002, INT32_MAX, -1, -17, INT32_MIN}) {
        // Written out instead of using EXPECT_THROW because the message is compared too, character
        // for character. An exception of another type is not caught here, and the test framework
        // reports it as a failure.
        try {
            convertErrorCode(static_cast<TransportCode>(value));
            // Reached only if the call returned normally. ADD_FAILURE does not leave the test, so
            // the remaining values are still tried.
            ADD_FAILURE() << value << " did not throw";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Uknown cpr::ErrorCode provided") << value;
        }
    }
}

// Several libcurl results fall into one transport class, so the mapping cannot be reversed.
// CURLE_WRITE_ERROR counts as a cancellation because libcurl reports it when the write callback
// does not accept the data, just as CURLE_ABORTED_BY_CALLBACK follows from the progress callback.
// Results without a class of their own, such as CURLE_PARTIAL_FILE, become InternalError.
TEST(TransportErrorFromCurl, ClassifiesLibcurlResults) {
    struct Case {
        // A plain int rather than CURLcode, so that the table can also hold 9999 and -1. Unlike
        // convertErrorCode, this function does not throw for unknown numbers but answers
        // InternalError.
        int curl;
        TransportCode expected;
    };
    const std::vector<Case> table = {
        {CURLE_OK, TransportCode::Ok},
        {CURLE_UNSUPPORTED_PROTOCOL, TransportCode::UnsupportedProtocol},
        {CURLE_URL_MALFORMAT, TransportCode::InvalidUrlFormat},
        {CURLE_COULDNT_RESOLVE_PROXY, TransportCode::ProxyResolutionFailure},
        {CURLE_COULDNT_RESOLVE_HOST, TransportCode::HostResolutionFailure},
        {CURLE_COULDNT_CONNECT, TransportCode::ConnectionFailure},
        {CURLE_OPERATION_TIMEDOUT, TransportCode::OperationTimedOut},
        {CURLE_SSL_CONNECT_ERROR, TransportCode::SslConnectError},
        {CURLE_PEER_FAILED_VERIFICATION, TransportCode::SslRemoteCertificateError},
        {CURLE_ABORTED_BY_CALLBACK, TransportCode::RequestCancelled},
        {CURLE_WRITE_ERROR, TransportCode::RequestCancelled},
        {CURLE_GOT_NOTHING, TransportCode::EmptyResponse},
        {CURLE_SEND_ERROR, TransportCode::NetworkSendFailure},
        {CURLE_RECV_ERROR, TransportCode::NetworkReceiveError},
        {CURLE_SSL_CERTPROBLEM, TransportCode::SslLocalCertificateError},
        {CURLE_SSL_ENGINE_NOTFOUND, TransportCode::GenericSslError},
        {CURLE_SSL_ENGINE_SETFAILED, TransportCode::GenericSslError},
        {CURLE_SSL_CIPHER, TransportCode::GenericSslError},
        {CURLE_USE_SSL_FAILED, TransportCode::GenericSslError},
        {CURLE_SSL_ENGINE_INITFAILED, TransportCode::GenericSslError},
        {CURLE_SSL_SHUTDOWN_FAILED, TransportCode::GenericSslError},
        {CURLE_SSL_CACERT_BADFILE, TransportCode::SslCaCertificateError},
        {CURLE_SSL_CRL_BADFILE, TransportCode::SslCaCertificateError},
        {CURLE_SSL_ISSUER_ERROR, TransportCode::SslCaCertificateError},
        {CURLE_TOO_MANY_REDIRECTS, TransportCode::TooManyRedirects},
        {CURLE_FAILED_INIT, TransportCode::InternalError},
        {CURLE_PARTIAL_FILE, TransportCode::InternalError},
        {CURLE_HTTP2, TransportCode::InternalError},
        {CURLE_BAD_CONTENT_ENCODING, TransportCode::InternalError},
        {CURLE_OUT_OF_MEMORY, TransportCode::InternalError},
        {9999, TransportCode::InternalError},
        {-1, TransportCode::InternalError},
    };
    for (const Case& c : table) {
        EXPECT_EQ(detail::transportErrorFromCurl(c.curl), c.expected) << c.curl;
    }
}

// Builds a transfer result whose nested response is filled in, but leaves its own error, message
// and refusal at their defaults. Each test then sets just the outcome it is about.
detail::TransferResult sampleTransportResponse() {
    detail::TransferResult source;
    Response& response = source.response;
    response.statusCode = 500;
    response.text = "body";
    response.headers.emplace("Content-Type", "text/plain");
    response.headers.emplace("Link", "</a>, </b>");
    response.cookies = {{"a", "first"}, {"b", "2"}};
    response.statusLine = "HTTP/1.1 500 Internal Server Error";
    response.reason = "Internal Server Error";
    response.error.code = ErrorCode::UnknownError;  // replaced by the transport's outcome
    return source;
}

// The transfer's error was left at its default, which converts to Ok and takes the place of the
// UnknownError set in the nested response. The header lookups use other letter case than the
// sample, so they also show that the converted map still ignores case.
TEST(ConvertResponse, CarriesEveryField) {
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

// A failed transfer keeps what it had received: the status and body of the sample come through
// next to the error code and message.
TEST(ConvertResponse, CarriesTheErrorAndWhatArrivedBeforeIt) {
    detail::TransferResult source = sampleTransportResponse();
    source.error = TransportCode::RequestCancelled;
    source.message = "Callback aborted";
    const Response response = convertResponse(source);
    EXPECT_EQ(response.error.code, ErrorCode::RequestCancelled);
    EXPECT_EQ(response.error.message, "Callback aborted");
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_EQ(response.text, "body");
}

TEST(ConvertResponse, ThrowsForACodeOutsideTheTable) {
    detail::TransferResult source = sampleTransportResponse();
    // 18 is the first number past the consecutive transport codes, so the exception of
    // convertErrorCode has to pass through convertResponse instead of being turned into some
    // default code.
    source.error = static_cast<TransportCode>(18);
    EXPECT_THROW(convertResponse(source), std::runtime_error);
}

// A refusal overrides the rest of the result. Although the sample holds status 500 and a body, the
// caller gets status 0, no text and NotPerformed, with the refusal text as the error message.
TEST(ConvertResponse, ARefusalIsTheDefaultResponseWithItsReason) {
    detail::TransferResult source = sampleTransportResponse();
    source.refusal = "too large";
    const Response response = convertResponse(source);
    EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
    EXPECT_EQ(response.error.message, "too large");
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_TRUE(response.text.empty());
}

}  // namespace
