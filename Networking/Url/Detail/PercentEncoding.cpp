/*
 * Encodes byte by byte, with no regard to characters: a two-byte UTF-8 "é" (C3 A9) becomes
 * "%C3%A9".
 */
#include <Networking/Url/Detail/PercentEncoding.h>

namespace Velgar::Networking::detail {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

void appendPercentEncoded(std::string& out, std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and index before the start
        // of digits.
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
        }
    }
}

}  // namespace Velgar::Networking::detail
