// The transport's classes of failure, and how libcurl results fall into them.
// Internal to the library.
#pragma once

#include <cstdint>

namespace Velgar::Networking::detail {

// The values are fixed: the client's conversion table (convertErrorCode) is
// written against them.
enum class TransportError : std::int32_t {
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
    SslCaCertificateError = 13,
    GenericSslError = 14,
    UnsupportedProtocol = 15,
    RequestCancelled = 16,
    TooManyRedirects = 17,
    UnknownError = 1000,
};

// `curlCode` is a CURLcode; every result without a class of its own is
// InternalError.
TransportError transportErrorFromCurl(int curlCode);

}  // namespace Velgar::Networking::detail
