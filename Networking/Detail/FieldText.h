// The text of an HTTP field value without the blanks around it (RFC 9110
// section 5.5). Internal to the library.
#pragma once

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

}  // namespace Velgar::Networking::detail
