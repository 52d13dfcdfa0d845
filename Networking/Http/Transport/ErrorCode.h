// The transport's classes of failure, and how libcurl results fall into them.
// Internal to the library.
#pragma once

#include <cstdint>

namespace Velgar::Networking::Transport {

// The values are fixed: the client's conversion table is written against them.
enum class ErrorCode : std::int32_t {
    OK = 0,
    CONNECTION_FAILURE = 1,
    EMPTY_RESPONSE = 2,
    HOST_RESOLUTION_FAILURE = 3,
    INTERNAL_ERROR = 4,
    INVALID_URL_FORMAT = 5,
    NETWORK_RECEIVE_ERROR = 6,
    NETWORK_SEND_FAILURE = 7,
    OPERATION_TIMEDOUT = 8,
    PROXY_RESOLUTION_FAILURE = 9,
    SSL_CONNECT_ERROR = 10,
    SSL_LOCAL_CERTIFICATE_ERROR = 11,
    SSL_REMOTE_CERTIFICATE_ERROR = 12,
    SSL_CACERT_ERROR = 13,
    GENERIC_SSL_ERROR = 14,
    UNSUPPORTED_PROTOCOL = 15,
    REQUEST_CANCELLED = 16,
    TOO_MANY_REDIRECTS = 17,
    UNKNOWN_ERROR = 1000,
};

// `curlCode` is a CURLcode; every result without a class of its own is
// INTERNAL_ERROR.
ErrorCode errorCodeFromCurl(int curlCode);

}  // namespace Velgar::Networking::Transport
