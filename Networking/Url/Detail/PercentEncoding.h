// Percent-encoding of a value that must reach a decoder exactly as given.
// Internal to the library.
//
//   std::string out;
//   detail::appendPercentEncoded(out, "p&w");   // out == "p%26w"
#pragma once

#include <string>
#include <string_view>

namespace Velgar::Networking::detail {

// Appends `text` with every byte but the RFC 3986 unreserved ones (letters,
// digits, "-", ".", "_", "~") written as "%" and two upper-case hex digits:
// "+", "%", "/" and "=" included, so that no form decoder reads them as
// anything but themselves.
void appendPercentEncoded(std::string& out, std::string_view text);

}  // namespace Velgar::Networking::detail
