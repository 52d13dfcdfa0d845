/*
 * Maps each ErrorCode listed here to the spelling of its enumerator, so that a transport failure
 * can be reported by a name that can be looked up in the library.
 */
#include "ErrorCodeName.h"

namespace Orbfetch {

// The result points to a string literal: it is never null, stays valid for the whole run and must
// not be freed.
const char* errorCodeName(Velgar::Networking::ErrorCode code) {
    using Velgar::Networking::ErrorCode;
    // Without a default label, compilers that check enum switches can warn when an enumerator has
    // no case.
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
    // Reached for a value outside the cases, such as a code added by a newer library loaded at run
    // time.
    return "unnamed error";
}

}  // namespace Orbfetch
