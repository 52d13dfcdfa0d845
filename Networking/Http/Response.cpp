#include <Networking/Http/Response.h>

#include <utility>

namespace Velgar::Networking {
namespace {

// Whatever the standard library's moves leave behind, a moved-from Response
// holds empty strings and maps.
void leaveEmpty(Response& movedFrom) {
    movedFrom.text.clear();
    movedFrom.headers.clear();
    movedFrom.cookies.clear();
    movedFrom.error.message.clear();
    movedFrom.statusLine.clear();
    movedFrom.reason.clear();
}

}  // namespace

Response::Response() = default;
Response::Response(const Response& other) = default;

Response::Response(Response&& other) noexcept
    : statusCode(other.statusCode),
      text(std::move(other.text)),
      headers(std::move(other.headers)),
      cookies(std::move(other.cookies)),
      error(std::move(other.error)),
      statusLine(std::move(other.statusLine)),
      reason(std::move(other.reason)) {
    leaveEmpty(other);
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
        leaveEmpty(other);
    }
    return *this;
}

Response::~Response() = default;

}  // namespace Velgar::Networking
