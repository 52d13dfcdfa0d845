// Adapters: decorators stacked over any IHttpClient, one job each.
//
//   using namespace Velgar::Networking;
//   std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
//   client = addSystemProxyAdapter(Velgar::NotNull(client));
//   client = addRetriesAdapter(Velgar::NotNull(client), {{std::chrono::seconds(5), nullptr},
//                                                         {std::chrono::seconds(30), nullptr}});
//   client = addCookieJarAdapter(Velgar::NotNull(client), nullptr);  // private jar
//   client->get(request, options);  // cookies, then retries, then proxy, then network
//
// The adapter made last is outermost and runs first. Each adapter calls the
// same operation below, never changes the caller's records (it copies what it
// changes) and co-owns the client it wraps.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <Networking/CookieJar/CookieJar.h>
#include <Networking/Export.h>
#include <Networking/Http/HttpClient.h>
#include <Utility/NotNull.h>

namespace Velgar::Networking {

// One attempt of a retries adapter.
struct Retry {
    // Whole-request timeout of this attempt.
    std::chrono::seconds timeout{0};
    // Client that makes this attempt; null means the wrapped client.
    std::shared_ptr<IHttpClient> client;
};

enum class ForceProtocolSettings : int {
    ForceHttp = 0,
    ForceHttps = 1,
};

// Sends the jar's cookies for the request URL and stores every cookie of the
// response under the host that set it (the request URL itself for the request
// host's own). A null jar gives the adapter a private CookieJar.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> addCookieJarAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    const std::shared_ptr<ICookieJar>& cookieJar);

// Makes one attempt per Retry, the next only after ErrorCode::OperationTimedOut.
// Throws std::runtime_error("Empty vector of retries provided") for no retries.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> addRetriesAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    const std::vector<Retry>& retries);

// Rewrites every request URL's protocol to "http" or "https"; any other value
// passes requests through unchanged.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> addForceProtocolAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    ForceProtocolSettings settings);

// Routes every request through the user's proxy for its protocol, when one is
// configured (see NativeProxyProvider); otherwise the caller's Options::proxy stays.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> addSystemProxyAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client);

}  // namespace Velgar::Networking
