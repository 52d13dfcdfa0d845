// Refusal of request headers that would let their text change the request
// head. Internal to the library.
#pragma once

#include <string>

#include <Networking/Http/CaseInsensitiveCompare.h>

namespace Velgar::Networking {

// "" when every header can be sent; otherwise a message naming the first
// header whose name is empty or holds ':', white space, CR, LF or NUL, or
// whose value holds CR, LF or NUL.
std::string refusedHeaderMessage(const HeaderMap& headers);

}  // namespace Velgar::Networking
