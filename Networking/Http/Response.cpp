#include <Networking/Http/Response.h>

#include <utility>

namespace Velgar::Networking {

Response::Response() = default;
Response::Response(const Response& other) = default;

// Written out so that the moved-from side is left empty whatever the
// standard library's moves leave behind.
Response::Response(Response&& other) noexcept
    : statusCode(other.statusCode),
      text(std::move(other.text)),
      headers(std::move(other.headers)),
      cookies(std::move(other.cookies)),
      error(std::move(other.error)),
      statusLine(std::move(other.statusLine)),
      reason(std::move(other.reason)) {
    other.text.clear();
    other.headers.clear();
    other.cookies.clear();
    other.error.message.clear();
    other.statusLine.clear();
    other.reason.clear();
}

Response& Response::operator=(const Response& other) = default;

Response& Response::operator=(Response&& other) noexcept {
    if (this != &other) {
        statusCode = other.statusCode;
        text = std::move(other.text);
        headers = std::move(other.headers);
        cookies = std::move(other.cookies);
        error = std::move(other.error);
        statusLine = std::move(other.statusLine);
        reason = std::move(other.reason);
        other.text.clear();
        other.headers.clear();
        other.cookies.clear();
        other.error.message.clear();
        other.statusLine.clear();
        other.reason.clear();
    }
    return *this;
}

Response::~Response() = default;

}  // namespace Velgar::Networking
