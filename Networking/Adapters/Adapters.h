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
//
// Started on a TransferLoop (IHttpClient::start), every adapter does the same
// job without blocking: it starts its call below on the same loop, waits
// between attempts on timers of the loop, and fetches a proxy auto-config
// script as a transfer of the loop. TransferLoop::cancel of the id start()
// returned cancels the attempt under way, or ends a wait at once. An adapter
// must outlive the transfers started through it.
//
//   TransferLoop loop;
//   client->start(loop, request, "GET", "", options, [](Response response) { use(response); });
//   loop.run();
#pragma once

#include <chrono>
#include <cstdint>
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

// How a retry policy adapter repeats a request (see addRetryPolicyAdapter).
struct RetryPolicy {
    // Attempts in all, the first included; at least 1.
    std::int32_t maxAttempts = 3;
    // Back-off before retry n (from 1): initialDelay * multiplier^(n-1), at
    // most maxDelay; with jitter a uniformly random part of it ("full jitter").
    std::chrono::milliseconds initialDelay{1000};
    std::chrono::milliseconds maxDelay{30000};
    double multiplier = 2.0;
    bool jitter = true;
    // Answers and transport failures that are worth another attempt.
    std::vector<std::int32_t> retryStatuses = {429, 502, 503, 504};
    std::vector<ErrorCode> retryErrors = {ErrorCode::ConnectionFailure, ErrorCode::EmptyResponse,
                                          ErrorCode::NetworkReceiveError,
                                          ErrorCode::NetworkSendFailure,
                                          ErrorCode::OperationTimedOut};
    // Wait as a retried answer's Retry-After says (seconds or an HTTP date),
    // at most maxDelay, instead of the back-off.
    bool honourRetryAfter = true;
    // Methods other than the idempotent ones of RFC 9110 section 9.2.2 (GET,
    // HEAD, OPTIONS, TRACE, PUT, DELETE, as written: names are
    // case-sensitive) are repeated only when the request cannot have reached
    // the server (connection, host or proxy resolution failures), unless set.
    bool retryUnsafeMethods = false;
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

// Makes one attempt per Retry, the next only after ErrorCode::OperationTimedOut,
// at once. A body streamed to Options::writeCallback reaches it exactly once:
// an attempt cut off after N bytes is followed by a request for the rest
// ("Range: bytes=N-" with If-Range on the ETag or Last-Modified; for a
// request's own "bytes=S-", "bytes=(S+N)-"). Only a 206 of that entity whose
// Content-Range starts there and names its complete length continues it;
// otherwise the timed-out attempt is returned, its message saying why. A
// continued body that ends short of the entity, or runs past its range, ends
// with ErrorCode::NetworkReceiveError, never Ok.
// Throws std::runtime_error("Empty vector of retries provided") for no retries.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> addRetriesAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    const std::vector<Retry>& retries);

// Repeats a request after the answers and failures `policy` names, waiting
// between attempts on the caller's thread, or on a timer of the loop the call
// was started on (polling Options::isCancelled at least every 50 ms either
// way; a cancelled wait gives ErrorCode::RequestCancelled). Only
// the returned attempt's body reaches Options::writeCallback, and a streamed
// body cut off mid-way continues as with addRetriesAdapter. A body cut short
// by the server's close (Error::transportCode 18, whatever its ErrorCode) is
// retried as a NetworkReceiveError. Throws
// std::invalid_argument when policy.maxAttempts is below 1.
//
//   RetryPolicy policy;                 // 3 attempts, 1 s then 2 s, jittered
//   policy.maxAttempts = 5;
//   client = addRetryPolicyAdapter(Velgar::NotNull(client), policy);
ORB_NETWORKING_API std::unique_ptr<IHttpClient> addRetryPolicyAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client, const RetryPolicy& policy);

// Rewrites every request URL's protocol to "http" or "https"; any other value
// passes requests through unchanged.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> addForceProtocolAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client,
    ForceProtocolSettings settings);

// Routes every request through the user's proxy for its protocol, when one is
// configured (see NativeProxyProvider); otherwise the caller's Options::proxy stays.
// On Linux, an auto-config script the settings name and the adapter has not
// kept is fetched first (without a proxy), as a transfer of the loop when
// the call was started on one. On Windows WinHTTP fetches scripts inside its
// own lookup, which blocks the loop's thread while it runs.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> addSystemProxyAdapter(
    const Velgar::NotNull<std::shared_ptr<IHttpClient>>& client);

}  // namespace Velgar::Networking
