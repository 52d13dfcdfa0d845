// Long texts for the Url tests: `piece` repeated until at least `size` bytes.
//
//   const std::string path = repeat("/a", 1 << 20);
#pragma once

#include <cstddef>
#include <string>

inline std::string repeat(const std::string& piece, std::size_t size) {
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size) {
        text += piece;
    }
    return text;
}
