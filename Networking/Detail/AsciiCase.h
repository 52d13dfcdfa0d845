// Comparisons of protocol text (field names, host names) without regard to
// ASCII letter case. Internal to the library.
#pragma once

#include <string>
#include <string_view>

namespace Velgar::Networking::detail {

// ASCII only, whatever the process's locale (std::tolower reads it on every
// call, and may fold bytes above 0x7f).
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline std::string asciiLowered(std::string text) {
    for (char& c : text) {
        c = asciiLower(c);
    }
    return text;
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// Orders as CaseInsensitiveCompare does for ASCII text.
inline bool lessIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const auto left = static_cast<unsigned char>(asciiLower(a[i]));
        const auto right = static_cast<unsigned char>(asciiLower(b[i]));
        if (left != right) {
            return left < right;
        }
    }
    return a.size() < b.size();
}

inline bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace Velgar::Networking::detail
