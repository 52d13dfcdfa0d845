// Exchange: one request and its one response on a libcurl easy handle leased,
// with its multi handle, from the client for the whole of a call. libcurl
// follows no redirect and keeps no cookie here: the layer above decides both,
// and hands each exchange the Cookie field it is to send. Internal to the
// library.
//
//   detail::Exchange exchange(context, options, settings);
//   detail::ExchangeRequest request;
//   request.url = target.url.get();
//   request.urlText = target.written.get();
//   detail::ExchangeResult result = exchange.run(request, listener);
//   // listener.onHead() said what becomes of the body once the head arrived.
//
// On a TransferLoop (constructed `onLoop`), begin() gives the handle set up
// for the exchange, the loop runs it on its own multi handle, and end() takes
// its outcome; run() is begin(), the transfer, end().
//
// Exchanges of one call run one after the other on the same handle and multi
// handle, so a connection one leaves open serves the next. Transfers run on
// the calling thread, callbacks included; an exception from a callback (the
// caller's or the library's) is caught at libcurl's boundary, ends the
// exchange, and is kept for the caller (failure()).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include <Networking/Http/Detail/ProxyChoice.h>
#include <Networking/Http/Request.h>
#include <Networking/Http/Response.h>
#include <Networking/Transport/ClientContext.h>
#include <Networking/Transport/ResponseHead.h>

namespace Velgar::Networking::detail {

// What becomes of an exchange once its response head (not an interim 1xx
// one) is complete.
enum class HeadVerdict {
    // The body goes to Options::writeCallback, or is collected.
    Deliver,
    // The body is read and dropped.
    Discard,
    // The same, and the connection stays open for the next exchange even on
    // a client that does not reuse connections.
    DiscardKeepingConnection,
    // The exchange ends now.
    Stop,
};

class HeadListener {
public:
    virtual HeadVerdict onHead(const ResponseHead& head) = 0;

protected:
    ~HeadListener() = default;
};

// Settings that hold for every exchange of one call.
struct ExchangeSettings {
    std::int32_t lowSpeedLimit = 0;
    std::int32_t lowSpeedTime = 0;
    // 0: no limit on a collected body.
    std::uint64_t maxBodyBytes = 0;
};

// One exchange. Everything pointed to must outlive run().
struct ExchangeRequest {
    // libcurl's reading of the URL, never written by it, and the URL text as
    // libcurl writes that reading back (empty: libcurl fails the exchange).
    CURLU* url = nullptr;
    const std::string* urlText = nullptr;
    // Sent as given, letter case kept; null: GET.
    const std::string* method = nullptr;
    // Either may be null; a form is sent instead of a body.
    const std::string* body = nullptr;
    const std::vector<MultipartPart>* parts = nullptr;
    // The body comes from Options::readCallback instead of `body`.
    bool streamed = false;
    // "Name: value" lines (or "Name;", libcurl's form of an empty value);
    // may be null.
    const std::vector<std::string>* headerLines = nullptr;
    // The Cookie field's value; null or empty: no Cookie field.
    const std::string* cookieField = nullptr;
    // The proxy this exchange goes through (or none); null: libcurl reads
    // the environment.
    const ProxyRoute* proxy = nullptr;
    // Fields for the proxy alone (Proxy-Authorization): sent with a request
    // it forwards or with a CONNECT, never through a tunnel. May be null.
    const std::vector<std::string>* proxyHeaderLines = nullptr;
    // 0: no limit.
    std::chrono::milliseconds timeLimit{0};
};

struct ExchangeResult {
    CURLcode code = CURLE_OK;
    // libcurl's text when `code` is not CURLE_OK.
    std::string message;
    ResponseHead head;
    // A delivered, collected body.
    std::string text;
    // The collected body passed ExchangeSettings::maxBodyBytes; `text` is
    // then empty.
    bool bodyTooLarge = false;
    // The listener said Stop.
    bool stopped = false;
    // libcurl's times and upload count of this exchange alone.
    TransferInfo figures;
};

class Exchange {
public:
    // How often isCancelled is asked at the least while a transfer waits.
    static constexpr std::chrono::milliseconds cancellationPoll{50};

    // Refers to `context` and `options`, which must outlive the exchange.
    // `onLoop`: the exchanges run on a TransferLoop's multi handle (begin()
    // and end()), not with run().
    Exchange(const ClientContext& context, const Options& options, ExchangeSettings settings,
             bool onLoop = false);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Why no exchange can run ("" when they can): a setting the client needs
    // was refused.
    const std::string& setupProblem() const;
    // One exchange to its end on the calling thread: begin(), the
    // transfer on the client's leased multi handle, end().
    ExchangeResult run(const ExchangeRequest& request, HeadListener& listener);
    // The same in two halves, for a caller that runs the transfer itself:
    // the handle set up for it, and, once libcurl ended it with `code` (and
    // it is off any multi handle), its outcome.
    CURL* begin(const ExchangeRequest& request, HeadListener& listener);
    ExchangeResult end(CURLcode code);
    // The running exchange is being ended from outside (a cancellation):
    // from now on no callback of the caller's is called, and libcurl is
    // told to stop at its next call.
    void halt();
    // The exception a callback threw during run, if any; no exchange may run
    // after one.
    std::exception_ptr failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking::detail
