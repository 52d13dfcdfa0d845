#include <Networking/Http/Detail/ResponseConversion.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Velgar::Networking::detail {
namespace {

std::runtime_error unknownCode() { return std::runtime_error("Uknown cpr::ErrorCode provided"); }

}  // namespace

// The client hands over a result it discards, so the body and the fields are
// moved rather than copied, and the response moved once.
Response convertResponse(TransferResult&& source) {
    if (!source.refusal.empty()) {
        Response refused;
        refused.error.message = std::move(source.refusal);
        return refused;
    }
    Response response = std::move(source.response);
    response.error = Error();
    response.error.code = convertErrorCode(source.error);
    response.error.message = std::move(source.message);
    response.error.transportCode = source.curlCode;
    return response;
}

Response convertResponse(const TransferResult& source) {
    TransferResult copy = source;
    return convertResponse(std::move(copy));
}

ErrorCode convertErrorCode(TransportError code) {
    const auto value = static_cast<std::int32_t>(code);
    // The range tests work on the number, because an enum can hold values that no enumerator
    // names. For example, 1001 throws here, while 18 passes this test, is not UnknownError, and
    // throws at the next range test.
    if (value > 1000) {
        throw unknownCode();
    }
    // Has to come before the 0 to 17 test, which would otherwise reject this code as out of range.
    if (code == TransportError::UnknownError) {
        return ErrorCode::UnknownError;
    }
    if (value < 0 || value > 17) {
        throw unknownCode();
    }
    switch (code) {
        case TransportError::Ok: return ErrorCode::Ok;
        case TransportError::ConnectionFailure: return ErrorCode::ConnectionFailure;
        case TransportError::EmptyResponse: return ErrorCode::EmptyResponse;
        case TransportError::HostResolutionFailure: return ErrorCode::HostResolutionFailure;
        case TransportError::InternalError: return ErrorCode::InternalError;
        case TransportError::InvalidUrlFormat: return ErrorCode::InvalidUrlFormat;
        case TransportError::NetworkReceiveError: return ErrorCode::NetworkReceiveError;
        case TransportError::NetworkSendFailure: return ErrorCode::NetworkSendFailure;
        case TransportError::OperationTimedOut: return ErrorCode::OperationTimedOut;
        case TransportError::ProxyResolutionFailure: return ErrorCode::ProxyResolutionFailure;
        case TransportError::SslConnectError: return ErrorCode::SslConnectError;
        case TransportError::SslLocalCertificateError: return ErrorCode::SslLocalCertificateError;
        case TransportError::SslRemoteCertificateError: return ErrorCode::SslRemoteCertificateError;
        // This code and GenericSslError both become SslError, so the caller can tell them apart
        // only by the message.
        case TransportError::SslCaCertificateError: return ErrorCode::SslError;
        case TransportError::GenericSslError: return ErrorCode::SslError;
        case TransportError::UnsupportedProtocol: return ErrorCode::UnsupportedProtocol;
        case TransportError::RequestCancelled: return ErrorCode::RequestCancelled;
        case TransportError::TooManyRedirects: return ErrorCode::TooManyRedirects;
        // Already returned above; listed so that the switch names every enumerator and, with no
        // default, a compiler can warn when a new one is left out.
        case TransportError::UnknownError: break;
    }
    // Ends the function for a value that passed the range test but matched no returning case, so a
    // gap in the table throws instead of yielding a wrong code.
    throw unknownCode();
}

}  // namespace Velgar::Networking::detail
