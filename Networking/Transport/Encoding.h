// Percent-encoding of what the session puts into the query and the Cookie
// header. Internal to the library.
//
// Each encoder escapes only what may not stand where the text goes, or would
// change the structure around it, and leaves every other byte (including
// escapes already present) as it is: texts arrive as URL or cookie text, and
// escaping them again would change them.
#pragma once

#include <string>

namespace Velgar::Networking::detail {

// For the query text of a request: space, controls, bytes of 0x80 and up,
// `"` `<` `>` `\` `^` backquote `{` `|` `}` `[` `]`, "#", and a "%" that does
// not start an escape of two hex digits. "&" and "=" are the query's own.
std::string encodeQueryText(const std::string& text);

// Every byte that is not a token character (RFC 9110).
std::string encodeCookieName(const std::string& text);

// Every byte that is not a cookie-octet (RFC 6265 section 4.1.1). A value of
// cookie-octets in double quotes, which the same grammar allows, is kept as
// it is, quotes included.
std::string encodeCookieValue(const std::string& text);

}  // namespace Velgar::Networking::detail
