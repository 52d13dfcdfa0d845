// How a request reaches the network: through the proxy Options::proxy names,
// directly, or through the proxy the environment names for each hop (read as
// curl reads it). Internal to the library.
//
//   std::string problem;
//   std::optional<ProxyChoice> choice = readProxyOption("bob:pw@proxy.example:3128", problem);
//   ProxyRoute route = choice->routeFor("https", "example.com");
//   route.address;   // "http://proxy.example:3128", credentials apart
//   route.shown;     // "http://proxy.example:3128"
//   putProxyRoute(handle, route);
#pragma once

#include <optional>
#include <string>

#include <curl/curl.h>

namespace Velgar::Networking::detail {

// What one hop goes through.
struct ProxyRoute {
    // scheme "://" host [":" port] as libcurl takes it, without credentials;
    // empty: no proxy, whatever the environment says.
    std::string address;
    bool hasCredentials = false;
    // Percent-decoded.
    std::string user;
    std::string password;
    // `address` with the port libcurl fills in; what Response::proxy shows.
    std::string shown;
};

struct ProxyChoice {
    // Each hop's route comes from the environment.
    bool fromEnvironment = true;
    // The route of every hop otherwise.
    ProxyRoute route;

    ProxyRoute routeFor(const std::string& scheme, const std::string& host) const;
};

// The text Options::proxy holds for "no proxy, whatever the environment says".
inline constexpr const char* directProxyText = "direct://";

// Reads Options::proxy: "" leaves the choice to the environment,
// "direct://" goes direct, anything else is [scheme "://"] [user [":"
// password] "@"] host [":" port] [path], an HTTP proxy whatever the scheme.
// nullopt when the text is malformed; `problem` then says why without
// repeating the text (which may hold credentials).
std::optional<ProxyChoice> readProxyOption(const std::string& text, std::string& problem);

// The proxy curl would take from the environment for a request to
// scheme://host: <scheme>_proxy (lower case, or upper case but for http),
// else all_proxy or ALL_PROXY, unless no_proxy or NO_PROXY exempts the host.
ProxyRoute environmentRoute(const std::string& scheme, const std::string& host);

// Sets the handle's proxy, its credentials and an empty no-proxy list (the
// route is decided already).
void putProxyRoute(CURL* handle, const ProxyRoute& route);

}  // namespace Velgar::Networking::detail
