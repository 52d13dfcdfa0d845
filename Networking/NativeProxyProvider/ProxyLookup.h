// One proxy lookup at a time over a replaceable system query: the engine of
// NativeProxyProvider, and the seam through which tests script the query.
//
//   ProxyLookup lookup(platformProxyQuery());
//   IProxyProvider::Proxy proxy = lookup.getProxy("https://example.com/");
//
//   ProxyLookup::Answer answer = lookup.getProxyOrFetch(url);  // never fetches
//   if (answer.fetchFirst) {
//       // make answer.fetchFirst->request() without blocking, then
//       answer.fetchFirst->keep(response);
//       proxy = lookup.getProxy(url);
//   }
//
// Internal.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <Networking/Http/Request.h>
#include <Networking/Http/Response.h>
#include <Networking/NativeProxyProvider/NativeProxyProvider.h>
#include <Networking/NativeProxyProvider/ProxyQueryRecord.h>
#include <Networking/Url/Url.h>

namespace Velgar::Networking::detail {

// The GET of an auto-config script that a lookup lacks, for a caller that
// must not block to make itself (on a loop, as a transfer of that loop), and
// where its answer goes.
class AutoConfigFetch {
public:
    virtual ~AutoConfigFetch();
    virtual const Request& request() const = 0;
    virtual const Options& options() const = 0;
    // Keeps what `response` gave, the script or why there is none, as the
    // lookup's own fetch would have kept it.
    virtual void keep(const Response& response) = 0;
};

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
    // The fetch `automatic` would make now for the script at `scriptUrl`;
    // null when it has that script (or its failure) at hand, or would fetch
    // nothing over the network. Empty on Windows, where WinHTTP fetches and
    // keeps scripts inside its own blocking call.
    std::function<std::unique_ptr<AutoConfigFetch>(const std::string& scriptUrl)> pendingFetch;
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

    // For a caller that must not block (an adapter's call on a loop): the
    // answer, or the fetch of the auto-config script it needs and the cache
    // lacks. Once that fetch was made and kept, getProxy(url) answers
    // without fetching. Failures are handled as by getProxy. Where the query
    // has no pendingFetch (Windows), this is getProxy: WinHTTP's automatic
    // configuration blocks while it fetches.
    struct Answer {
        IProxyProvider::Proxy proxy;
        std::unique_ptr<AutoConfigFetch> fetchFirst;
    };
    Answer getProxyOrFetch(const std::string& url);

private:
    // What the query gave, in UTF-8.
    struct Settings;
    void releaseStrings();
    // Steps that may throw: the query and the conversion under the lock, the
    // selection after it.
    Settings readSettings();
    IProxyProvider::Proxy select(const Settings& settings, const std::string& url);

    ProxyQuery query_;
    std::mutex mutex_;
    // Holds the strings of the last successful query until the next one.
    ProxyQueryRecord record_;
};

}  // namespace Velgar::Networking::detail
