// orbfetch's exit statuses; --help lists them, scripts compare them. Those a
// curl user scripts against have curl's numbers.
#pragma once

#include <Networking/Http/Response.h>

namespace Orbfetch {

enum ExitCode : int {
    // Every transfer completed, whatever its HTTP status (unless --fail).
    Success = 0,
    // Something unexpected inside orbfetch itself.
    InternalFailure = 1,
    // A bad option, URL, header, form field or --data file.
    InvalidInput = 2,
    // Any other transport failure: proxy, too many redirects, a broken answer...
    TransportFailure = 3,
    // A resumed download that the server would not continue.
    ResumeRefused = 4,
    HostResolutionFailure = 6,
    ConnectionFailure = 7,
    // The connection ended before the whole body announced had come.
    PartialBody = 18,
    // With --fail, a response with HTTP status 400 or above.
    HttpFailure = 22,
    // The body (or the cookie jar) could not be written, or the output file
    // not created.
    OutputFailure = 23,
    TimedOut = 28,
    TlsFailure = 35,
    SendFailure = 55,
    ReceiveFailure = 56,
    // The --cacert or --capath certificates could not be read.
    BadCaFile = 77,
    // Ctrl-C stopped the transfer (128 + SIGINT, as shells report it);
    // SIGTERM gives 143 and SIGHUP 129.
    Cancelled = 130,
};

// The status for a transfer that ended with `error` (its code not Ok).
inline int exitCodeFor(const Velgar::Networking::Error& error) {
    using Velgar::Networking::ErrorCode;
    // libcurl's own numbers, where ErrorCode puts several in one class.
    switch (error.transportCode) {
        case PartialBody:
        case SendFailure:
        case ReceiveFailure:
        case BadCaFile: return error.transportCode;
        default: break;
    }
    switch (error.code) {
        case ErrorCode::HostResolutionFailure: return HostResolutionFailure;
        case ErrorCode::ConnectionFailure: return ConnectionFailure;
        case ErrorCode::OperationTimedOut: return TimedOut;
        case ErrorCode::NetworkSendFailure: return SendFailure;
        case ErrorCode::NetworkReceiveError: return ReceiveFailure;
        case ErrorCode::SslConnectError:
        case ErrorCode::SslLocalCertificateError:
        case ErrorCode::SslRemoteCertificateError:
        case ErrorCode::SslError: return TlsFailure;
        case ErrorCode::RequestCancelled: return Cancelled;
        default: return TransportFailure;
    }
}

}  // namespace Orbfetch
