/*
 * Folds the many libcurl result codes into the transport's smaller set of failure classes with a
 * single switch that keeps no state. Several libcurl codes may share a class, so the original code
 * cannot be recovered from the result.
 */
#include <Networking/Http/Transport/ErrorCode.h>

#include <curl/curl.h>

namespace Velgar::Networking::Transport {

ErrorCode errorCodeFromCurl(int curlCode) {
    // Switched on as int: a value outside CURLcode's range is no CURLcode.
    switch (curlCode) {
        case CURLE_OK:
            return ErrorCode::OK;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ErrorCode::UNSUPPORTED_PROTOCOL;
        case CURLE_URL_MALFORMAT:
            return ErrorCode::INVALID_URL_FORMAT;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ErrorCode::PROXY_RESOLUTION_FAILURE;
        case CURLE_COULDNT_RESOLVE_HOST:
            return ErrorCode::HOST_RESOLUTION_FAILURE;
        case CURLE_COULDNT_CONNECT:
            return ErrorCode::CONNECTION_FAILURE;
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorCode::OPERATION_TIMEDOUT;
        case CURLE_SSL_CONNECT_ERROR:
            return ErrorCode::SSL_CONNECT_ERROR;
        case CURLE_PEER_FAILED_VERIFICATION:
            return ErrorCode::SSL_REMOTE_CERTIFICATE_ERROR;
        // libcurl reports a stop requested by a callback in two ways: an aborting callback gives
        // the first code, and a write callback that accepts fewer bytes than it was handed gives
        // the second.
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_WRITE_ERROR:
            return ErrorCode::REQUEST_CANCELLED;
        case CURLE_GOT_NOTHING:
            return ErrorCode::EMPTY_RESPONSE;
        case CURLE_SEND_ERROR:
            return ErrorCode::NETWORK_SEND_FAILURE;
        case CURLE_RECV_ERROR:
            return ErrorCode::NETWORK_RECEIVE_ERROR;
        // This concerns the client's own certificate, whereas CURLE_PEER_FAILED_VERIFICATION above
        // concerns the one the server presented.
        case CURLE_SSL_CERTPROBLEM:
            return ErrorCode::SSL_LOCAL_CERTIFICATE_ERROR;
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return ErrorCode::GENERIC_SSL_ERROR;
        // These concern the material the peer is checked against: the CA file, the revocation list
        // and the issuer check.
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return ErrorCode::SSL_CACERT_ERROR;
        case CURLE_TOO_MANY_REDIRECTS:
            return ErrorCode::TOO_MANY_REDIRECTS;
        // CURLE_OUT_OF_MEMORY and CURLE_FAILED_INIT, which MultiHandlePool's perform can return
        // itself, end here. UNKNOWN_ERROR is not produced by this function.
        default:
            return ErrorCode::INTERNAL_ERROR;
    }
}

}  // namespace Velgar::Networking::Transport
