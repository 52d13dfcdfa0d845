// The proxy server the current user has configured for a URL's protocol.
//
//   Velgar::Networking::NativeProxyProvider provider;
//   auto proxy = provider.getProxy("https://example.com/");
//   if (proxy.type == IProxyProvider::ProxyType::Direct) {
//       connectDirectly();                  // the desktop says: no proxy
//   } else if (proxy.type != IProxyProvider::ProxyType::NoProxy) {
//       connectThrough(proxy.host, proxy.port, proxy.user, proxy.password);
//   }
//
// On Windows the settings are the user's WinHTTP settings: WinHTTP's answer
// for the URL when automatic detection or a configuration script is on, else
// the manual list ("http=alpha:80;https=beta:443", or "proxy:8080" for every
// protocol) less the hosts of its bypass list. On Linux they come from the
// desktop (GNOME's GSettings, KDE's kioslaverc) or else from the http_proxy,
// https_proxy, all_proxy and no_proxy variables; auto-config scripts run in a
// bounded JavaScript engine. When the desktop's settings decide (a mode of
// "none", a host they exempt, a script's DIRECT), the answer is Direct: no
// proxy, not even the environment's. Failures are logged through glog and
// give NoProxy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <Networking/Export.h>

namespace Velgar::Networking {

class ORB_NETWORKING_API IProxyProvider {
public:
    enum class ProxyType : int {
        NoProxy = 0,
        Http = 1,
        Https = 2,
        Socks = 4,
        // The settings say: no proxy for this URL, whatever else says so.
        Direct = 5,
    };

    struct Proxy {
        ProxyType type = ProxyType::NoProxy;
        // Server name as written in the list, without scheme or port.
        std::string host;
        std::int32_t port = 0;
        // The proxy's credentials where the settings carry them; empty
        // otherwise.
        std::string user;
        std::string password;
    };

    virtual ~IProxyProvider();

    // The proxy for `url`'s protocol, or the empty Proxy. Protocol and host
    // are read from the text as far as it goes ("scheme://host..."), so a
    // query, user information or anything else after the host never stops
    // the lookup.
    virtual Proxy getProxy(const std::string& url) const = 0;
};

class NativeProxyProvider;

namespace detail {
class ProxyLookup;
// The provider's engine, for the library's own lookups that must not block.
ProxyLookup& lookupOf(const NativeProxyProvider& provider);
}  // namespace detail

// Reads the system configuration anew on every call. Calls may overlap.
class ORB_NETWORKING_API NativeProxyProvider : public IProxyProvider {
public:
    NativeProxyProvider();
    ~NativeProxyProvider() override;
    NativeProxyProvider(const NativeProxyProvider&) = delete;
    NativeProxyProvider& operator=(const NativeProxyProvider&) = delete;

    Proxy getProxy(const std::string& url) const override;

private:
    friend detail::ProxyLookup& detail::lookupOf(const NativeProxyProvider& provider);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking
