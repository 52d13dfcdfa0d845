/*
 * Implements the copying and moving of Response and turns an ErrorCode into its name. Both move
 * operations take the members over one by one and then run the same helper on the source. A member
 * added to Response must therefore be added to both of them, and to the helper as well if it is a
 * string or container; the defaulted copy operations pick it up by themselves.
 */
#include <Networking/Http/Response.h>

#include <utility>

namespace Velgar::Networking {
namespace {

// Whatever the standard library's moves leave behind, a moved-from Response
// holds empty strings and maps.
void leaveEmpty(Response& movedFrom) {
    // Only strings and containers are reset; the status, error code and timing figures keep their
    // values. After a move from a Response with status 200 and text "abc", the source has an empty
    // text but still says 200.
    movedFrom.text.clear();
    movedFrom.headers.clear();
    movedFrom.cookies.clear();
    movedFrom.error.message.clear();
    movedFrom.statusLine.clear();
    movedFrom.reason.clear();
    movedFrom.url.clear();
    movedFrom.fields.clear();
    movedFrom.cookieList.clear();
    movedFrom.proxy.clear();
}

}  // namespace

Response::Response() = default;
// Has to be spelled out: declaring the move operations would otherwise delete the copy operations.
Response::Response(const Response& other) = default;

Response::Response(Response&& other) noexcept
    : statusCode(other.statusCode),
      text(std::move(other.text)),
      headers(std::move(other.headers)),
      cookies(std::move(other.cookies)),
      error(std::move(other.error)),
      statusLine(std::move(other.statusLine)),
      reason(std::move(other.reason)),
      url(std::move(other.url)),
      redirectCount(other.redirectCount),
      elapsed(other.elapsed),
      fields(std::move(other.fields)),
      cookieList(std::move(other.cookieList)),
      transferInfo(other.transferInfo),
      proxy(std::move(other.proxy)) {
    leaveEmpty(other);
}

Response& Response::operator=(const Response& other) = default;

Response& Response::operator=(Response&& other) noexcept {
    // Without this test a self-move would reach leaveEmpty with `other` being this very object and
    // wipe its own text, headers and cookies.
    if (this != &other) {
        statusCode = other.statusCode;
        text = std::move(other.text);
        headers = std::move(other.headers);
        cookies = std::move(other.cookies);
        error = std::move(other.error);
        statusLine = std::move(other.statusLine);
        reason = std::move(other.reason);
        url = std::move(other.url);
        redirectCount = other.redirectCount;
        elapsed = other.elapsed;
        fields = std::move(other.fields);
        cookieList = std::move(other.cookieList);
        transferInfo = other.transferInfo;
        proxy = std::move(other.proxy);
        leaveEmpty(other);
    }
    return *this;
}

Response::~Response() = default;

const char* toString(ErrorCode code) {
    // There is no default label, so a compiler that checks enum switches can point out an
    // enumerator without a name. A number outside the enumeration, such as 18, matches no case and
    // reaches the return after the switch.
    switch (code) {
        case ErrorCode::Ok: return "Ok";
        case ErrorCode::ConnectionFailure: return "ConnectionFailure";
        case ErrorCode::EmptyResponse: return "EmptyResponse";
        case ErrorCode::HostResolutionFailure: return "HostResolutionFailure";
        case ErrorCode::InternalError: return "InternalError";
        case ErrorCode::InvalidUrlFormat: return "InvalidUrlFormat";
        case ErrorCode::NetworkReceiveError: return "NetworkReceiveError";
        case ErrorCode::NetworkSendFailure: return "NetworkSendFailure";
        case ErrorCode::OperationTimedOut: return "OperationTimedOut";
        case ErrorCode::ProxyResolutionFailure: return "ProxyResolutionFailure";
        case ErrorCode::SslConnectError: return "SslConnectError";
        case ErrorCode::SslLocalCertificateError: return "SslLocalCertificateError";
        case ErrorCode::SslRemoteCertificateError: return "SslRemoteCertificateError";
        case ErrorCode::SslError: return "SslError";
        case ErrorCode::UnsupportedProtocol: return "UnsupportedProtocol";
        case ErrorCode::RequestCancelled: return "RequestCancelled";
        case ErrorCode::TooManyRedirects: return "TooManyRedirects";
        case ErrorCode::UnknownError: return "UnknownError";
        case ErrorCode::NotPerformed: return "NotPerformed";
    }
    return "UnknownError";
}

}  // namespace Velgar::Networking
