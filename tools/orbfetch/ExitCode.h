// orbfetch's exit statuses; --help lists them, scripts compare them.
#pragma once

namespace Orbfetch {

enum ExitCode : int {
    // Every transfer completed, whatever its HTTP status (unless --fail).
    Success = 0,
    // Something unexpected inside orbfetch itself.
    InternalFailure = 1,
    // A bad option, URL, header, form field, --data file or output path.
    InvalidInput = 2,
    // The transport failed: connection, time-out, TLS, too many redirects...
    TransportFailure = 3,
    // With --fail, a response with HTTP status 400 or above.
    HttpFailure = 4,
    // The body could not be written to the output.
    OutputFailure = 5,
    // Ctrl-C stopped the transfer (128 + SIGINT, as shells report it).
    Cancelled = 130,
};

}  // namespace Orbfetch
