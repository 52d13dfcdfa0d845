#include <Networking/Transport/Encoding.h>

#include <cctype>
#include <cstring>

namespace Velgar::Networking::detail {
namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void appendEscape(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

template <typename Keep>
std::string encodeExcept(const std::string& text, Keep keep) {
    // Most text needs no escape: it is copied whole.
    std::size_t first = 0;
    while (first < text.size() && keep(text, first)) {
        ++first;
    }
    if (first == text.size()) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + 8);
    out.append(text, 0, first);
    for (std::size_t i = first; i < text.size(); ++i) {
        if (keep(text, i)) {
            out += text[i];
        } else {
            appendEscape(out, static_cast<unsigned char>(text[i]));
        }
    }
    return out;
}

bool isQueryByte(const std::string& text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= 0x20 || byte >= 0x7f) {
        return false;
    }
    if (byte == '%') {
        return i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
    }
    return std::strchr("\"<>\\^`{|}[]#", byte) == nullptr;
}

bool isTokenByte(const std::string& text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0 || byte >= 0x80) {
        return false;
    }
    return std::isalnum(byte) != 0 || std::strchr("!#$%&'*+-.^_`|~", byte) != nullptr;
}

bool isCookieOctet(const std::string& text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    return byte == 0x21 || (byte >= 0x23 && byte <= 0x2b) || (byte >= 0x2d && byte <= 0x3a) ||
           (byte >= 0x3c && byte <= 0x5b) || (byte >= 0x5d && byte <= 0x7e);
}

}  // namespace

std::string encodeQueryText(const std::string& text) { return encodeExcept(text, isQueryByte); }

std::string encodeCookieName(const std::string& text) { return encodeExcept(text, isTokenByte); }

std::string encodeCookieValue(const std::string& text) {
    const std::size_t size = text.size();
    if (size >= 2 && text.front() == '"' && text.back() == '"') {
        bool quotedOctets = true;
        for (std::size_t i = 1; i + 1 < size && quotedOctets; ++i) {
            quotedOctets = isCookieOctet(text, i);
        }
        if (quotedOctets) {
            return text;
        }
    }
    return encodeExcept(text, isCookieOctet);
}

}  // namespace Velgar::Networking::detail
