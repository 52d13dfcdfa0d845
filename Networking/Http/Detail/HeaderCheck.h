// Refusal of request headers, and of multipart parts, whose text would change
// the request head or the head of a part. Internal to the library.
#pragma once

#include <string>
#include <vector>

#include <Networking/Http/CaseInsensitiveCompare.h>
#include <Networking/Http/Request.h>

namespace Velgar::Networking::detail {

// "" when every header can be sent; otherwise a message naming the first
// header whose name is empty or holds ':', white space, CR, LF or NUL, or
// whose value holds CR, LF or NUL.
std::string refusedHeaderMessage(const HeaderMap& headers);

// "" when every part can be sent; otherwise a message naming the first part
// whose name or content type holds CR, LF or NUL. Values are
// sent byte for byte and never refused.
std::string refusedPartMessage(const std::vector<MultipartPart>& parts);

// `text` as a message may show it: control bytes and "\\" as \xNN.
std::string printable(const std::string& text);

// "" when `method` is an HTTP token (RFC 9110 section 5.6.2); otherwise a
// message naming it.
std::string refusedMethodMessage(const std::string& method);

}  // namespace Velgar::Networking::detail
