// Auto-config scripts by address: fetched once, kept for a few minutes, and
// run for each URL.
//
//   AutoConfigScriptCache cache;
//   std::string script = cache.script("http://config.corp/proxy.pac");
//
//   // Without blocking: the GET to make, if one is needed, and then keep().
//   if (auto fetch = cache.pendingFetch("http://config.corp/proxy.pac")) { ... }
//
//   auto automatic = autoConfigScriptRunner();   // for ProxyQuery::automatic
//   automatic(false, "http://config.corp/proxy.pac", "https://example.com/");  // "proxy.corp:8080"
//
// Internal.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <Networking/NativeProxyProvider/ProxyLookup.h>

namespace Velgar::Networking::detail {

// A fetched script is kept this long; a failed fetch is remembered for less,
// so that a server that comes back is noticed soon, but a server that never
// answers costs its time-out only now and then.
constexpr std::chrono::minutes autoConfigScriptLifetime{5};
constexpr std::chrono::seconds autoConfigFailureLifetime{30};
constexpr std::chrono::seconds autoConfigFetchTimeout{5};

// The script at `url`: "http" and "https" through this library's client
// (without a proxy, within autoConfigFetchTimeout), "file" from the disk.
// Throws std::runtime_error whose text begins with ": " and says why; the
// address itself is left out, as it may carry credentials.
std::string fetchAutoConfigScript(const std::string& url);

class AutoConfigScriptCache {
public:
    using Clock = std::chrono::steady_clock;
    using Fetch = std::function<std::string(const std::string& url)>;

    explicit AutoConfigScriptCache(Fetch fetch = &fetchAutoConfigScript,
                                   std::function<Clock::time_point()> now = &Clock::now);
    ~AutoConfigScriptCache();
    AutoConfigScriptCache(const AutoConfigScriptCache&) = delete;
    AutoConfigScriptCache& operator=(const AutoConfigScriptCache&) = delete;

    // The script at `url`, fetched when not cached or when the cached answer
    // is too old; a remembered failure is thrown again. Safe for overlapping
    // calls; a fetch does not hold up calls for other addresses' cached
    // scripts.
    std::string script(const std::string& url);

    // The fetch script(url) would make over the network now, for a caller
    // that makes it without blocking; what that fetch is given to keep goes
    // into this cache as script()'s own fetch would. Null when the script,
    // or its failure, is at hand, or the address is no http or https URL.
    std::unique_ptr<AutoConfigFetch> pendingFetch(const std::string& url);

    // A run of the script at `url` that failed for `key` (the URL and host
    // it was run for, or "" for a failure that any URL meets) is remembered
    // as long as a failed fetch, and while the script is the same.
    void rememberRunFailure(const std::string& url, const std::string& key,
                            const std::string& failure);
    // The remembered failure for `key`, or for "".
    std::optional<std::string> runFailure(const std::string& url, const std::string& key);

private:
    struct Impl;
    // Shared with the fetches pendingFetch hands out.
    std::shared_ptr<Impl> impl_;
};

// The answer of the script at `scriptUrl` for `url` as a proxy list, with a
// cache of its own, failed runs included. nullopt without a script address:
// automatic detection is not attempted.
std::function<std::optional<std::string>(bool autoDetect, const std::string& scriptUrl,
                                         const std::string& url)>
autoConfigScriptRunner(std::shared_ptr<AutoConfigScriptCache> cache =
                           std::make_shared<AutoConfigScriptCache>());

}  // namespace Velgar::Networking::detail
