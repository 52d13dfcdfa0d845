// The Netscape cookies.txt format (as curl writes it) and the atomic write of
// a file. Internal to the library.
//
//   #HttpOnly_.example.com	TRUE	/	TRUE	1767225600	id	7
//   domain (a leading dot for a Domain cookie), include subdomains, path,
//   secure, expiry in seconds since 1970 (0: session), name, value.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <Networking/CookieJar/CookieJar.h>

namespace Velgar::Networking::detail {

// A cookie line read back: the Cookie has `url` http(s)://domain/path,
// `domain` set for a Domain cookie and empty for a host-only one.
struct CookieLine {
    Cookie cookie;
};
struct CommentLine {};
struct MalformedLine {
    std::string reason;
};
using CookieFileLine = std::variant<CookieLine, CommentLine, MalformedLine>;

// `host` is the cookie's domain, or for a host-only cookie its host.
std::string formatCookieLine(const Cookie& cookie, const std::string& host, bool hostOnly);
CookieFileLine parseCookieLine(std::string_view line);

// The header curl and Python's MozillaCookieJar look for.
extern const char* const cookieFileHeader;

// Writes `content` to a new file beside `path` (mode 0600), flushes it to
// disk and renames it to `path`; when `path` is a symbolic link, to the file
// it leads to, so that the link stays (one to nothing is refused). "" on
// success, else a message; on failure `path` is untouched and no temporary
// file is left.
std::string replaceFileAtomically(const std::string& path, const std::string& content);

// The whole content of the regular file `path` into `content`. A FIFO, a
// device or a folder is refused at once, without a read that could wait
// forever or never end. "" on success, else a message.
std::string readRegularFile(const std::string& path, std::string& content);

}  // namespace Velgar::Networking::detail
