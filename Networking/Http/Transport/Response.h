// What one transfer of a Session produced. Internal to the library.
#pragma once

#include <string>
#include <vector>

#include <Networking/Http/CaseInsensitiveCompare.h>
#include <Networking/Http/Transport/ErrorCode.h>

namespace Velgar::Networking::Transport {

struct Error {
    ErrorCode code = ErrorCode::OK;
    // libcurl's own text; empty on success, never empty otherwise.
    std::string message;
};

struct Cookie {
    std::string name;
    std::string value;
};

struct Response {
    long status_code = 0;
    std::string text;
    // Fields of the final response; a repeated name holds every value in
    // arrival order, joined by ", ".
    HeaderMap header;
    // In the order of the cookie engine's list.
    std::vector<Cookie> cookies;
    Error error;
    // "HTTP/1.1 200 OK" without trailing white space, and its "OK".
    std::string status_line;
    std::string reason;
};

}  // namespace Velgar::Networking::Transport
