// One proxy lookup at a time over a replaceable system query: the engine of
// NativeProxyProvider, and the seam through which tests script the query.
//
//   ProxyLookup lookup(platformProxyQuery());
//   IProxyProvider::Proxy proxy = lookup.getProxy("https://example.com/");
//
// Internal.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <Networking/NativeProxyProvider/NativeProxyProvider.h>
#include <Networking/NativeProxyProvider/ProxyQueryRecord.h>
#include <Networking/Url/Url.h>

namespace Velgar::Networking::detail {

// The platform's operations, as values a test can replace. Only `query` and
// `release` are required.
struct ProxyQuery {
    std::function<bool(ProxyQueryRecord&)> query;
    std::function<void(ProxyChar*)> release;
    // The answer of automatic configuration for `url`, asked when the record
    // has the auto-detect flag or a script address: a proxy list ("" when the
    // answer is a direct connection), or nullopt to fall back to the manual
    // list. May throw; the lookup then logs and answers NoProxy.
    std::function<std::optional<std::string>(bool autoDetect, const std::string& scriptUrl,
                                             const std::string& url)>
        automatic;
    // Whether the record's bypass list exempts `url` from the manual list.
    std::function<bool(const std::string& bypassList, const Url& url)> bypassed;
};

// What a lookup reads of a URL text: the protocol before "://", then the
// authority up to the first "/", "?" or "#" without its user information,
// split into host (an IPv6 literal with its brackets) and port, and the path
// up to the first "?" or "#". Nothing else is read, so no query, anchor or
// odd character can make the reading fail; `readable` is false only for a
// text without "://" or without a host.
struct UrlText {
    std::string protocol;
    std::string host;
    std::string port;
    std::string path;
    bool readable = false;
};
UrlText readUrlText(const std::string& text);

// The current platform's query, its automatic configuration and its bypass
// syntax.
ProxyQuery platformProxyQuery();

// 16-bit units up to the NUL, each encoded on its own as a code point: one
// byte below 0x80, two below 0x800, three otherwise (so a surrogate, paired
// or not, becomes three bytes).
std::string unitsToUtf8(const ProxyChar* text);

class ProxyLookup {
public:
    explicit ProxyLookup(ProxyQuery query);
    // Releases the strings of the last query.
    ~ProxyLookup();
    ProxyLookup(const ProxyLookup&) = delete;
    ProxyLookup& operator=(const ProxyLookup&) = delete;

    // Queries afresh; asks automatic configuration when the record calls for
    // it, else consults the bypass list and selects the manual list's entry
    // for `url`'s protocol (read with readUrlText). What a record marked
    // directOtherwise leaves without a proxy is Direct. Never throws
    // a std::exception: failures are logged and give the empty Proxy. Calls
    // may overlap; the query record is used by one of them at a time.
    IProxyProvider::Proxy getProxy(const std::string& url);

private:
    void releaseStrings();
    // Steps that may throw: the query and the conversion under the lock, the
    // selection after it.
    IProxyProvider::Proxy lookUp(const std::string& url);

    ProxyQuery query_;
    std::mutex mutex_;
    // Holds the strings of the last successful query until the next one.
    ProxyQueryRecord record_;
};

}  // namespace Velgar::Networking::detail
