// Response: what came back from one request, with the transport's outcome.
//
//   Velgar::Networking::Response response = client->get(request, options);
//   if (response.error.code != Velgar::Networking::ErrorCode::Ok) {
//       std::cerr << response.error.message << '\n';   // never empty here
//   } else if (response.statusCode == 200) {
//       use(response.text);
//       long long modified = response.getLastModified();  // 0: no header
//   }
//
// Transport failures are values in `error`, never exceptions; an HTTP error
// status (4xx, 5xx) is no failure at all: `error.code` is Ok.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Networking/Export.h>
#include <Networking/Http/CaseInsensitiveCompare.h>

namespace Velgar::Networking {

// The numbers are part of the interface: callers compare them.
enum class ErrorCode : std::int32_t {
    Ok = 0,
    ConnectionFailure = 1,
    EmptyResponse = 2,
    HostResolutionFailure = 3,
    InternalError = 4,
    InvalidUrlFormat = 5,
    NetworkReceiveError = 6,
    NetworkSendFailure = 7,
    OperationTimedOut = 8,
    ProxyResolutionFailure = 9,
    SslConnectError = 10,
    SslLocalCertificateError = 11,
    SslRemoteCertificateError = 12,
    SslError = 13,
    UnsupportedProtocol = 14,
    RequestCancelled = 15,
    TooManyRedirects = 16,
    UnknownError = 1000,
    // No transfer took place: every default Response, and an invalid Url.
    NotPerformed = 1001,
};

struct Error {
    ErrorCode code = ErrorCode::NotPerformed;
    // The transport's own text; empty on success.
    std::string message;
    // libcurl's own result (a CURLcode, the number curl's command line exits
    // with) when libcurl ended the transfer; 0 when it succeeded or when the
    // library itself ended or refused the request. Finer than `code`: a body
    // cut short (18) and a CA file that cannot be read (77) both come out of
    // the conversion as other codes.
    std::int32_t transportCode = 0;
};

// The enumerator's name ("OperationTimedOut"); "UnknownError" for a value
// that names none.
ORB_NETWORKING_API const char* toString(ErrorCode code);

// A cookie as the transport held it when the transfer ended, with the
// attributes its server gave it.
struct ResponseCookie {
    std::string name;
    std::string value;
    // The host it belongs to, without a leading dot.
    std::string domain;
    // true: sent to `domain` only; false: to its subdomains too.
    bool hostOnly = true;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    // Absent for a session cookie.
    std::optional<std::chrono::system_clock::time_point> expires;
};

// Figures of one transfer as libcurl measured them, redirects included (each
// hop's times added up, as curl's command line reports them). All 0 when no
// transfer took place.
struct TransferInfo {
    // From the start until the connection was made (TCP, before TLS).
    std::chrono::microseconds connect{0};
    // From the start until the first byte of the response arrived.
    std::chrono::microseconds startTransfer{0};
    std::chrono::microseconds total{0};
    // Request body bytes sent, by the final hop.
    std::int64_t uploadedBytes = 0;
};

struct ORB_NETWORKING_API Response {
    // statusCode 0, everything empty, error.code NotPerformed.
    Response();
    Response(const Response& other);
    // Leaves `other` with empty strings and maps.
    Response(Response&& other) noexcept;
    Response& operator=(const Response& other);
    Response& operator=(Response&& other) noexcept;
    ~Response();

    // The "Last-Modified" header as seconds since 1970-01-01 00:00:00 UTC.
    // 0 when the request failed or the header is absent; -1 when no date
    // between 1970 and the end of 3000 can be read from it.
    long long getLastModified() const;

    // Status of the final response; 0 when none was received.
    std::int32_t statusCode = 0;
    // Body as received; empty for HEAD or when Options::writeCallback was set.
    std::string text;
    // One entry per name; repeated fields joined by ", ", but Set-Cookie
    // values, which may hold commas, joined by "\n".
    HeaderMap headers;
    std::map<std::string, std::string> cookies;
    Error error;
    // "HTTP/1.1 200 OK" of the final response, and its "OK".
    std::string statusLine;
    std::string reason;
    // The URL the final response came from, after redirects.
    std::string url;
    std::int32_t redirectCount = 0;
    // The whole transfer, redirects included.
    std::chrono::milliseconds elapsed{0};
    // The final response's header fields in wire order, one entry per field
    // line, names as sent.
    std::vector<std::pair<std::string, std::string>> fields;
    // Every cookie of the transfer, with its attributes.
    std::vector<ResponseCookie> cookieList;
    TransferInfo transferInfo;
    // The proxy the final request went through, as scheme "://" host ":"
    // port ("http://proxy.example:3128"), without credentials; empty when it
    // went direct.
    std::string proxy;
};

}  // namespace Velgar::Networking
