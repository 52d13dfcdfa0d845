// The current user's proxy configuration as the system query delivers it, and
// the two platform operations that fill and release it.
//
//   ProxyQueryRecord record;
//   if (queryCurrentUserProxy(record)) {
//       use(record.proxy);  // may be null
//       releaseProxyText(record.proxy);
//   }
//
// Windows implements the operations with WinHTTP (NativeProxyProvider_win.cpp);
// Linux fills the record from the desktop's settings (Linux/). Internal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Velgar::Networking::detail {

// A unit of the 16-bit strings the query delivers.
#if defined(_WIN32)
using ProxyChar = wchar_t;
#else
using ProxyChar = char16_t;
#endif

// Field for field what WinHTTP's WINHTTP_CURRENT_USER_IE_PROXY_CONFIG holds.
// The strings are NUL-terminated, null when not configured, and belong to the
// caller once delivered: each one goes back through releaseProxyText.
struct ProxyQueryRecord {
    bool autoDetect = false;
    ProxyChar* autoConfigUrl = nullptr;
    ProxyChar* proxy = nullptr;
    ProxyChar* proxyBypass = nullptr;
    // What a Linux desktop adds. Its settings decided, so whatever they leave
    // unproxied goes direct:
    bool directOtherwise = false;
    // The credentials its settings give, by proxy "host:port".
    std::map<std::string, std::pair<std::string, std::string>> credentials;
};

// Fills `record` for the current user; false means nothing was delivered and
// `record` is untouched.
bool queryCurrentUserProxy(ProxyQueryRecord& record);

// Releases one non-null string that queryCurrentUserProxy delivered.
void releaseProxyText(ProxyChar* text);

#if defined(_WIN32)
// WinHTTP's own answer for `url` through automatic detection or the script
// at `scriptUrl` (WinHttpGetProxyForUrl, auto-logon off): a proxy list, ""
// for a direct connection, nullopt when WinHTTP found no answer.
std::optional<std::string> automaticProxyForUrl(bool autoDetect, const std::string& scriptUrl,
                                                const std::string& url);
#endif

}  // namespace Velgar::Networking::detail
