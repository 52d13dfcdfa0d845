/*
 * Vets text from the caller that ends up in a request head or in the head of a multipart part. The
 * checks return an empty string to let the text pass, or a message that names the first offender.
 * CR, LF and NUL are refused, not stripped, because they could end a line early and turn the rest
 * of the text into fields of its own. The messages quote names through printable(), so they hold
 * no raw control bytes either.
 */
#include <Networking/Http/Detail/HeaderCheck.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Velgar::Networking::detail {
namespace {

bool breaksLine(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The cast is needed: isspace() is undefined for negative values, which a plain char may have for
// a UTF-8 byte.
bool isBadNameByte(char c) {
    return breaksLine(c) || c == ':' || std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool isTokenByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The bound keeps the test to ASCII, since isalnum() may accept higher bytes in some locales.
    if (std::isalnum(byte) != 0 && byte < 0x80) {
        return true;
    }
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that text holding the four characters \x0A is not
        // mistaken for a line feed: the line feed shows as \x0A, the backslash itself as \x5C.
        if (byte < 0x20 || byte == 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string refusedMethodMessage(const std::string& method) {
    // Starts false for an empty method, which the loop would otherwise let through. "GET /x" fails
    // at its space.
    bool token = !method.empty();
    for (const char c : method) {
        token = token && isTokenByte(c);
    }
    if (token) {
        return "";
    }
    return "HTTP method \"" + printable(method) +
           "\" is not a token (RFC 9110 section 5.6.2); the request was not sent";
}

std::string refusedHeaderMessage(const HeaderMap& headers) {
    for (const auto& [name, value] : headers) {
        bool badName = name.empty();
        for (const char c : name) {
            badName = badName || isBadNameByte(c);
        }
        if (badName) {
            return "Request header \"" + printable(name) +
                   "\" refused: a header name must be non-empty and hold no ':', white space, "
                   "CR, LF or NUL";
        }
        // memchr's vectorised scans: a value may be a Cookie field of many KiB.
        const std::size_t size = value.size();
        // Searched by length, not as a C string, so a NUL in the middle is found. An empty value
        // passes.
        if (std::memchr(value.data(), '\r', size) != nullptr ||
            std::memchr(value.data(), '\n', size) != nullptr ||
            std::memchr(value.data(), '\0', size) != nullptr) {
            return "Request header \"" + printable(name) +
                   "\" refused: its value holds CR, LF or NUL";
        }
    }
    return {};
}

std::string refusedPartMessage(const std::vector<MultipartPart>& parts) {
    for (const MultipartPart& part : parts) {
        // Looser than for header names: an empty part name passes, as do ':' and spaces.
        for (const char c : part.name) {
            if (breaksLine(c)) {
                return "Multipart part \"" + printable(part.name) +
                       "\" refused: its name holds CR, LF or NUL";
            }
        }
        for (const char c : part.contentType) {
            if (breaksLine(c)) {
                return "Multipart part \"" + printable(part.name) +
                       "\" refused: its content type holds CR, LF or NUL";
            }
        }
    }
    return {};
}

}  // namespace Velgar::Networking::detail
