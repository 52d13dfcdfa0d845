// RE2 options for the library's fixed patterns. Internal to the library.
//
//   const RE2 separator(R"(;|[ \t]+)", Velgar::Networking::detail::latin1PatternOptions());
//
// RE2 rather than std::regex: matching is linear in the text and does not
// recurse, so no input can exhaust the stack. Latin-1 makes every byte one
// character, as with char-based ECMAScript matching, and lets any byte
// sequence (UTF-8 included) through unchanged.
#pragma once

#include <re2/re2.h>

namespace Velgar::Networking::detail {

inline RE2::Options latin1PatternOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    return options;
}

}  // namespace Velgar::Networking::detail
