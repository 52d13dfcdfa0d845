// Small helpers for the text of HTTP fields, whose tokens compare without
// regard to ASCII case (RFC 9110 section 5.5). Internal to the library.
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace Velgar::Networking::detail {

inline bool isFieldBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// `text` without blanks (space, tab, CR, LF) at either end.
inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isFieldBlank(text.back())) {
        text.remove_suffix(1);
    }
    while (!text.empty() && isFieldBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace Velgar::Networking::detail
