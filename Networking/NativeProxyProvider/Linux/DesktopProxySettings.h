// The proxy settings of the Linux desktop the user is in, source by source,
// in the shape the provider reads (a WinHTTP-style list, a bypass list in the
// no_proxy syntax, the address of an auto-config script).
//
//   ProxySettings settings = currentDesktopProxySettings();
//   if (!settings.autoConfigUrl.empty()) { /* run the script */ }
//   else if (settings.list) { selectProxy(*settings.list, "https"); }
//
// Internal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Velgar::Networking::detail {

struct ProxySettings {
    // Address of a PAC script; when set, the script decides.
    std::string autoConfigUrl;
    // "http=host:port;https=host:port" or "host:port" for every protocol;
    // nullopt: no manual proxy.
    std::optional<std::string> list;
    std::optional<std::string> bypass;
    // The desktop decided: what these settings leave unproxied goes direct.
    // False for the environment, which libcurl reads the same way itself.
    bool directOtherwise = false;
    // User and password by proxy "host:port".
    std::map<std::string, std::pair<std::string, std::string>> credentials;
};

struct GioLibrary;

// GNOME's org.gnome.system.proxy schema through GSettings; nullopt when the
// session is no GNOME-schema desktop, GIO cannot be loaded (GioLibrary.h) or
// the schema is not installed.
std::optional<ProxySettings> gnomeProxySettings();
// The same schema read through `gio`, whatever the session; nullopt when
// `gio` is null or the schema is not installed.
std::optional<ProxySettings> gnomeProxySettings(const GioLibrary* gio);

// KDE's kioslaverc, group [Proxy Settings]; nullopt when the session is no
// KDE session or no proxy type is configured there.
std::optional<ProxySettings> kdeProxySettings();

// http_proxy, https_proxy, all_proxy and no_proxy (ProxyEnvironment.h).
ProxySettings environmentProxySettings();

// The first source of the three that applies.
ProxySettings currentDesktopProxySettings();

// Whether the colon-separated desktop names in `currentDesktop` (the value of
// XDG_CURRENT_DESKTOP) include one of `names`, ASCII case ignored, an "X-"
// prefix ignored.
bool desktopNamed(const char* currentDesktop, std::initializer_list<const char*> names);

}  // namespace Velgar::Networking::detail
