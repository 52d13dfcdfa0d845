// The Cookie text of a request's own cookies (Request::cookies). Internal to
// the library.
//
//   std::string text = detail::cookieFieldValue(request.cookies);   // "a=1; b=2"
#pragma once

#include <map>
#include <string>

namespace Velgar::Networking::detail {

// "a=1; b=2": names and values encoded with encodeCookieName and
// encodeCookieValue, in map order.
std::string cookieFieldValue(const std::map<std::string, std::string>& cookies);

}  // namespace Velgar::Networking::detail
