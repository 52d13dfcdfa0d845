// Session: one call carried out to its end on the calling thread: the hop
// chain (HopChain.h) says what each exchange is, and the exchange layer
// (Networking/Transport/Exchange.h) runs it on one leased libcurl handle.
// Internal to the library.
//
//   detail::SessionSetup setup;
//   setup.target = detail::readRequestTarget(request.url);
//   detail::Session session(context, options, std::move(setup));
//   detail::TransferResult result = session.perform("GET", nullptr, nullptr);
//   if (std::exception_ptr failure = session.failure()) { /* rethrow after cleanup */ }
//
// Every exchange carries the transport defaults (ClientContext.h lists them)
// and the client's settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Networking/CookieJar/CookieJar.h>
#include <Networking/Http/Detail/ProxyChoice.h>
#include <Networking/Http/Request.h>
#include <Networking/Http/Response.h>
#include <Networking/Transport/ClientContext.h>
#include <Networking/Transport/Exchange.h>
#include <Networking/Transport/RequestTarget.h>
#include <Networking/Transport/TransportError.h>

namespace Velgar::Networking::detail {

// Everything a session needs of the request, decided once per call.
struct SessionSetup {
    RequestTarget target;
    // The request URL as the caller gave it (the cookie engine's URL of the
    // first hop); must outlive the session.
    const Url* requestUrl = nullptr;
    // "Name: value" lines (or "Name;", libcurl's form of an empty value),
    // without any Cookie field or field meant for the proxy.
    std::vector<std::string> headerLines;
    // Fields for the proxy alone (Proxy-Authorization): sent to it with a
    // request it forwards or a CONNECT, never through a tunnel.
    std::vector<std::string> proxyHeaderLines;
    // The request's cookies, or the caller's own Cookie field (the request's
    // header value, which outlives the session); sent only to the origin of
    // the request URL. Null: none.
    const std::map<std::string, std::string>* cookies = nullptr;
    const std::string* ownCookieField = nullptr;
    // The store every hop's cookies come from and go to; null: the call's
    // own engine.
    std::shared_ptr<ICookieJar> cookieJar;
    // 0: no limit.
    std::chrono::milliseconds timeout{0};
    bool followRedirects = true;
    // -1: no limit; 0: the first redirect is an error.
    std::int32_t maxRedirects = 50;
    ProxyChoice proxy;
    std::int32_t lowSpeedLimit = 0;
    std::int32_t lowSpeedTime = 0;
    // 0: no limit on the body collected into Response::text.
    std::uint64_t maxBodyBytes = 0;
};

// What one call produced: the response with everything but its error, and
// the transport's outcome.
struct TransferResult {
    Response response;
    TransportError error = TransportError::Ok;
    // libcurl's (or this library's) text; empty on success.
    std::string message;
    // The CURLcode when libcurl ended the transfer, or the one curl gives
    // for a redirect it refuses; 0 otherwise.
    std::int32_t curlCode = 0;
    // Not empty: nothing was sent, and this says why.
    std::string refusal;
};

// The settings every exchange of a session runs with.
ExchangeSettings exchangeSettingsOf(const SessionSetup& setup);

class Session {
public:
    // Refers to `context` and `options`, which must outlive the session.
    Session(const ClientContext& context, const Options& options, SessionSetup setup);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the call to its end. `body` (may be null) is sent from the
    // caller's buffer, which must outlive the call; `parts` (may be null)
    // make a multipart form instead.
    TransferResult perform(const std::string& method, const std::string* body,
                           const std::vector<MultipartPart>* parts);

    // The exception a callback threw during perform, if any.
    std::exception_ptr failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking::detail
