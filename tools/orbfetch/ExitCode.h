// orbfetch's exit statuses; --help lists them, scripts compare them. The
// transport failures a script most often tells apart have curl's numbers.
#pragma once

#include <Networking/Http/Response.h>

namespace Orbfetch {

enum ExitCode : int {
    // Every transfer completed, whatever its HTTP status (unless --fail).
    Success = 0,
    // Something unexpected inside orbfetch itself.
    InternalFailure = 1,
    // A bad option, URL, header, form field, --data file or output path.
    InvalidInput = 2,
    // Any other transport failure: proxy, too many redirects, a broken answer...
    TransportFailure = 3,
    // With --fail, a response with HTTP status 400 or above; or a resumed
    // download that the server would not continue.
    HttpFailure = 4,
    // The body could not be written to the output.
    OutputFailure = 5,
    HostResolutionFailure = 6,
    ConnectionFailure = 7,
    TimedOut = 28,
    TlsFailure = 35,
    // Ctrl-C stopped the transfer (128 + SIGINT, as shells report it);
    // SIGTERM gives 143 and SIGHUP 129.
    Cancelled = 130,
};

// The status for a transfer that ended with `code` (not Ok).
inline int exitCodeFor(Velgar::Networking::ErrorCode code) {
    using Velgar::Networking::ErrorCode;
    switch (code) {
        case ErrorCode::HostResolutionFailure: return HostResolutionFailure;
        case ErrorCode::ConnectionFailure: return ConnectionFailure;
        case ErrorCode::OperationTimedOut: return TimedOut;
        case ErrorCode::SslConnectError:
        case ErrorCode::SslLocalCertificateError:
        case ErrorCode::SslRemoteCertificateError:
        case ErrorCode::SslError: return TlsFailure;
        case ErrorCode::RequestCancelled: return Cancelled;
        default: return TransportFailure;
    }
}

}  // namespace Orbfetch
