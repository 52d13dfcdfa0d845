/*
 * Sorts libcurl's result codes into the transport's own, coarser classes with a single switch,
 * several codes sharing a class where they are not told apart.
 */
#include <Networking/Transport/TransportError.h>

#include <curl/curl.h>

namespace Velgar::Networking::detail {

TransportError transportErrorFromCurl(int curlCode) {
    // Switched on as int: a value outside CURLcode's range is no CURLcode.
    switch (curlCode) {
        case CURLE_OK:
            return TransportError::Ok;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return TransportError::UnsupportedProtocol;
        case CURLE_URL_MALFORMAT:
            return TransportError::InvalidUrlFormat;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TransportError::ProxyResolutionFailure;
        case CURLE_COULDNT_RESOLVE_HOST:
            return TransportError::HostResolutionFailure;
        case CURLE_COULDNT_CONNECT:
            return TransportError::ConnectionFailure;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportError::OperationTimedOut;
        case CURLE_SSL_CONNECT_ERROR:
            return TransportError::SslConnectError;
        // Newer libcurl headers define CURLE_SSL_CACERT as an alias of this code, so a case of its
        // own would be a duplicate label there.
        case CURLE_PEER_FAILED_VERIFICATION:
            return TransportError::SslRemoteCertificateError;
        case CURLE_ABORTED_BY_CALLBACK:
        // libcurl reports this when a write callback accepts fewer bytes than it was given, which
        // is how such a callback stops a transfer; hence the same class as an abort from a
        // callback.
        case CURLE_WRITE_ERROR:
            return TransportError::RequestCancelled;
        case CURLE_GOT_NOTHING:
            return TransportError::EmptyResponse;
        case CURLE_SEND_ERROR:
            return TransportError::NetworkSendFailure;
        case CURLE_RECV_ERROR:
            return TransportError::NetworkReceiveError;
        case CURLE_SSL_CERTPROBLEM:
            return TransportError::SslLocalCertificateError;
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return TransportError::GenericSslError;
        // Trouble with the CA file, the revocation list or the issuer check, kept apart from a
        // rejected peer certificate and from the local certificate.
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return TransportError::SslCaCertificateError;
        case CURLE_TOO_MANY_REDIRECTS:
            return TransportError::TooManyRedirects;
        // Also takes codes that newer libcurl releases add. CURLE_PARTIAL_FILE, for one, ends
        // here; UnknownError is never returned.
        default:
            return TransportError::InternalError;
    }
}

}  // namespace Velgar::Networking::detail
