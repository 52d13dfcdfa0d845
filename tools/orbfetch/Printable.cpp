/*
 * Copies text byte by byte and escapes the control bytes; other bytes from 0x80 up pass unchanged,
 * so ordinary UTF-8 text stays readable.
 */
#include "Printable.h"

#include <cstdio>

namespace Orbfetch {

std::string printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F, the C1 controls, in UTF-8: some terminals obey
        // them as they obey ESC.
        const bool c1 = byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if (byte >= 0x20 && byte != 0x7f && !c1) {
            shown += text[i];
            continue;
        }
        switch (byte) {
            case '\r': shown += "\\r"; break;
            case '\n': shown += "\\n"; break;
            case '\t': shown += "\\t"; break;
            default: {
                char escape[16];
                if (c1) {
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[++i]));
                } else {
                    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                }
                shown += escape;
            }
        }
    }
    return shown;
}

bool hasControlByte(const std::string& text) {
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative and pass for
    // control bytes.
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

}  // namespace Orbfetch
