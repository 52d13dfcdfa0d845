#include <Networking/Http/Detail/ResponseConversion.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Velgar::Networking {
namespace {

std::runtime_error unknownCode() { return std::runtime_error("Uknown cpr::ErrorCode provided"); }

}  // namespace

// Taken by value: the client hands over a response it discards, so the body
// and the fields are moved rather than copied.
Response convertResponse(Transport::Response source) {
    Response response;
    response.statusCode = static_cast<std::int32_t>(source.status_code);
    response.statusLine = std::move(source.status_line);
    response.reason = std::move(source.reason);
    response.text = std::move(source.text);
    // Both maps order names by the same comparator, so the source already
    // holds one entry per name: taking it over keeps what inserting each
    // entry would keep.
    response.headers = std::move(source.header);
    for (Transport::Cookie& cookie : source.cookies) {
        // The first cookie of a name stays.
        response.cookies.emplace(std::move(cookie.name), std::move(cookie.value));
    }
    response.error = Error();
    response.error.code = convertErrorCode(source.error.code);
    response.error.message = std::move(source.error.message);
    return response;
}

ErrorCode convertErrorCode(Transport::ErrorCode code) {
    using Transport::ErrorCode;
    const auto value = static_cast<std::int32_t>(code);
    if (value > 1000) {
        throw unknownCode();
    }
    if (code == ErrorCode::UNKNOWN_ERROR) {
        return Networking::ErrorCode::UnknownError;
    }
    if (value < 0 || value > 17) {
        throw unknownCode();
    }
    switch (code) {
        case ErrorCode::OK: return Networking::ErrorCode::Ok;
        case ErrorCode::CONNECTION_FAILURE: return Networking::ErrorCode::ConnectionFailure;
        case ErrorCode::EMPTY_RESPONSE: return Networking::ErrorCode::EmptyResponse;
        case ErrorCode::HOST_RESOLUTION_FAILURE: return Networking::ErrorCode::HostResolutionFailure;
        case ErrorCode::INTERNAL_ERROR: return Networking::ErrorCode::InternalError;
        case ErrorCode::INVALID_URL_FORMAT: return Networking::ErrorCode::InvalidUrlFormat;
        case ErrorCode::NETWORK_RECEIVE_ERROR: return Networking::ErrorCode::NetworkReceiveError;
        case ErrorCode::NETWORK_SEND_FAILURE: return Networking::ErrorCode::NetworkSendFailure;
        case ErrorCode::OPERATION_TIMEDOUT: return Networking::ErrorCode::OperationTimedOut;
        case ErrorCode::PROXY_RESOLUTION_FAILURE: return Networking::ErrorCode::ProxyResolutionFailure;
        case ErrorCode::SSL_CONNECT_ERROR: return Networking::ErrorCode::SslConnectError;
        case ErrorCode::SSL_LOCAL_CERTIFICATE_ERROR:
            return Networking::ErrorCode::SslLocalCertificateError;
        case ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR:
            return Networking::ErrorCode::SslRemoteCertificateError;
        case ErrorCode::SSL_CACERT_ERROR: return Networking::ErrorCode::SslError;
        case ErrorCode::GENERIC_SSL_ERROR: return Networking::ErrorCode::SslError;
        case ErrorCode::UNSUPPORTED_PROTOCOL: return Networking::ErrorCode::UnsupportedProtocol;
        case ErrorCode::REQUEST_CANCELLED: return Networking::ErrorCode::RequestCancelled;
        case ErrorCode::TOO_MANY_REDIRECTS: return Networking::ErrorCode::TooManyRedirects;
        case ErrorCode::UNKNOWN_ERROR: break;
    }
    throw unknownCode();
}

}  // namespace Velgar::Networking
