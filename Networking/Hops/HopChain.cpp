/*
 * Decides what each exchange of a request and its redirects sends, and turns the outcome into one
 * TransferResult. The calls go round in order: next() yields an exchange, onHead() judges its
 * response head, take() receives its result, until next() returns null and finish() builds the
 * answer. onHead() only records a redirect in nextUrl and nextStatus; take() follows it through
 * advance(), once the exchange has ended well. The state lives in HopChain::Impl, and the request
 * from next() points into it, so its contents hold only until the next step.
 */
#include <Networking/Hops/HopChain.h>

#include <optional>
#include <utility>

#include <Networking/Hops/HopCookies.h>
#include <Networking/Hops/Redirect.h>
#include <Networking/Http/Detail/RequestCallbacks.h>

namespace Velgar::Networking::detail {
namespace {

// libcurl 7.88 builds a request head of at most 1 MiB and fails a larger one;
// a few KiB of it are its own fields (Host, User-Agent, Content-Length...).
constexpr std::size_t largestRequestHead = 1024 * 1024 - 8 * 1024;

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

bool hasField(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        if (namesField(line, name)) {
            return true;
        }
    }
    return false;
}

// An outcome decided by the chain itself; finish() reports it in place of libcurl's code for the
// last exchange.
struct Failure {
    TransportError error;
    int curlCode;
    std::string message;
};

}  // namespace

// State of the whole call. The setup, options, body and parts are borrowed and must outlive the
// chain; the method is copied, because a redirect may change it.
struct HopChain::Impl {
    Impl(const SessionSetup& setup, const Options& options, const std::string& method,
         const std::string* body, const std::vector<MultipartPart>* parts)
        : setup(setup),
          options(options),
          method(method),
          body(body),
          parts(parts),
          streamed(options.readCallback && body != nullptr && parts == nullptr &&
                   method != "HEAD"),
          cookies(setup.cookieJar, setup.cookies, setup.ownCookieField) {}

    const SessionSetup& setup;
    const Options& options;
    // The time limit and the elapsed time both count from construction, not from the first next().
    const Clock::time_point started = Clock::now();

    // What the hop under way sends.
    std::string method;
    const std::string* body;
    const std::vector<MultipartPart>* parts;
    // The body comes from Options::readCallback.
    bool streamed;
    // The caller's fields, when this hop sends them as they are; otherwise
    // `changedLines` does.
    bool linesChanged = false;
    // The request handed out may point at this vector, so it may change only between exchanges.
    std::vector<std::string> changedLines;
    // Never reset: once a redirect has dropped the body, its content fields stay out of all later
    // hops.
    bool bodyDropped = false;
    CurlUrl current;  // the URL of hops after the first
    // Not owned: the setup's URL on the first hop, `current` after that. finish() still needs it.
    CURLU* hopUrl = nullptr;
    std::string hopWritten;
    Origin hopOrigin;
    // The parsed form of hopUrl, made on demand; advance() must clear it, or cookies would be
    // matched against the previous hop's URL.
    std::optional<Url> hopUrlValue;
    // Owned by `cookies`, until its next fieldFor.
    const std::string* cookieField = nullptr;
    std::int32_t redirectCount = 0;
    // Each exchange's times added up, as curl's command line reports a
    // redirected transfer; the body sent is the last exchange's.
    TransferInfo figures;
    // The hop's proxy, decided for every hop: a redirect may lead to a host
    // the environment routes otherwise.
    ProxyRoute proxy;
    // A single object reused for every hop; next() refills it and returns its address.
    ExchangeRequest request;

    // Decided at the head of the hop under way.
    CurlUrl nextUrl;
    int nextStatus = 0;
    bool delivered = false;
    HeaderMap finalHeaders;
    bool stoppedByHeadCallback = false;
    std::optional<Failure> failure;

    HopCookies cookies;
    bool started_ = false;
    bool done = false;
    // Not empty when the request was never sent; finish() then returns this text and nothing else.
    std::string refusal;
    ExchangeResult last;

    // The first hop uses the Url the setup already holds, if it has one; otherwise the handle is
    // converted once for each hop.
    const Url& hopUrlAsUrl() {
        if (hopUrl == setup.target.url.get() && setup.requestUrl != nullptr) {
            return *setup.requestUrl;
        }
        if (!hopUrlValue) {
            hopUrlValue = urlOf(hopUrl);
        }
        return *hopUrlValue;
    }
    bool toRequestOrigin() const { return hopOrigin == setup.target.origin; }
    void prepareFirst();
    void advance();
    void fillLines();
    bool deadlinePassed();
};

// The caller's fields as this hop sends them: those bound to the request's
// origin only there, those of a body only with it, and a streamed body or a
// body of any method but POST with no Content-Type unless the caller gave one.
void HopChain::Impl::fillLines() {
    const std::vector<std::string>& given = setup.headerLines;
    // An empty body counts only for PUT and PATCH; an empty POST body gives no reason to touch
    // Content-Type.
    const bool sendsBody = parts != nullptr || streamed || (body != nullptr && !body->empty()) ||
                           (body != nullptr && (method == "PUT" || method == "PATCH"));
    // A PUT with a body and no Content-Type gets the default removed; a POST from a string keeps
    // it.
    const bool suppressType =
        sendsBody && parts == nullptr && (method != "POST" || streamed) &&
        !hasField(given, "Content-Type");
    const bool crossOrigin = !toRequestOrigin();
    // When nothing has to change, next() passes the caller's own vector and no line is copied. Old
    // content of changedLines does no harm then, since linesChanged keeps it from being used.
    linesChanged = crossOrigin || bodyDropped || suppressType;
    if (!linesChanged) {
        return;
    }
    changedLines.clear();
    for (const std::string& line : given) {
        if ((crossOrigin && isOriginBoundField(line)) || (bodyDropped && isContentField(line))) {
            continue;
        }
        changedLines.push_back(line);
    }
    if (suppressType) {
        changedLines.emplace_back("Content-Type:");  // drops libcurl's default
    }
}

// hopOrigin has to be set before fillLines, which compares it with the request's origin.
void HopChain::Impl::prepareFirst() {
    hopUrl = setup.target.url.get();
    hopOrigin = setup.target.origin;
    request.urlText = setup.target.written.get();
    fillLines();
    cookieField = &cookies.fieldFor(hopUrlAsUrl(), true);
    // An estimate of the head: URL, cookie field, and each line with two bytes for its line end.
    // The bound is 1048576 - 8192 = 1040384 bytes.
    std::size_t headSize = setup.target.text.size() + cookieField->size();
    for (const std::string& line : setup.headerLines) {
        headSize += line.size() + 2;
    }
    if (headSize > largestRequestHead) {
        refusal = "The request's URL, headers and cookies take " + std::to_string(headSize) +
                  " bytes, more than the " + std::to_string(largestRequestHead) +
                  " bytes the transport carries in one request head; the request was not sent";
        // Makes the first next() return null, so the caller goes straight to finish().
        done = true;
    }
}

void HopChain::Impl::advance() {
    ++redirectCount;
    // Method, body, parts and streaming change together, so that next() cannot describe a GET that
    // still carries a body. bodyDropped makes fillLines leave out the fields that described it.
    if (turnsIntoGet(nextStatus, method)) {
        method = "GET";
        body = nullptr;
        parts = nullptr;
        streamed = false;
        bodyDropped = true;
    }
    // The order matters from here on. The new origin decides about credentials, header lines and
    // cookies, so it is set first; the written form is taken after carryCredentials has settled
    // the URL.
    current = std::move(nextUrl);
    hopUrl = current.get();
    hopOrigin = originOf(hopUrl);
    hopUrlValue.reset();
    // Credentials of the request URL are for its origin only, and kept
    // there however the Location is written.
    carryCredentials(setup.target.url.get(), hopUrl, !toRequestOrigin());
    hopWritten = writtenOf(hopUrl);
    request.urlText = &hopWritten;
    fillLines();
    cookieField = &cookies.fieldFor(hopUrlAsUrl(), toRequestOrigin());
    delivered = false;
    nextStatus = 0;
}

// Also sets the time limit of the coming exchange, so it must run before each one. Without a limit
// it passes on 0; with 10000 ms allowed and 7500 spent, the next exchange gets 2500.
bool HopChain::Impl::deadlinePassed() {
    if (setup.timeout.count() <= 0) {
        request.timeLimit = std::chrono::milliseconds(0);
        return false;
    }
    // One limit for the whole call, redirects included.
    const auto left = setup.timeout - since(started);
    if (left.count() <= 0) {
        // The message stays empty here; finish() words it with the elapsed time and the number of
        // exchanges.
        failure = Failure{TransportError::OperationTimedOut, CURLE_OPERATION_TIMEDOUT, std::string()};
        // The call ends with no answer to the hop it would have made.
        last = ExchangeResult();
        return true;
    }
    request.timeLimit = left;
    return false;
}

HopChain::HopChain(const SessionSetup& setup, const Options& options, const std::string& method,
                   const std::string* body, const std::vector<MultipartPart>* parts)
    : impl_(std::make_unique<Impl>(setup, options, method, body, parts)) {}

// Defaulted here because unique_ptr needs the complete Impl to destroy it.
HopChain::~HopChain() = default;

const ExchangeRequest* HopChain::next() {
    Impl& impl = *impl_;
    if (!impl.started_) {
        impl.started_ = true;
        impl.prepareFirst();
    }
    // `done` is tested first, so a refused or finished call is not turned into a timeout.
    if (impl.done || impl.deadlinePassed()) {
        impl.done = true;
        return nullptr;
    }
    ExchangeRequest& request = impl.request;
    request.url = impl.hopUrl;
    request.method = &impl.method;
    request.body = impl.body;
    request.parts = impl.parts;
    request.streamed = impl.streamed;
    request.headerLines = impl.linesChanged ? &impl.changedLines : &impl.setup.headerLines;
    request.cookieField = impl.cookieField;
    impl.proxy = impl.setup.proxy.routeFor(impl.hopOrigin.scheme, impl.hopOrigin.host);
    request.proxy = &impl.proxy;
    // Like Authorization, the caller's proxy credentials are for the
    // request's origin only.
    request.proxyHeaderLines = impl.toRequestOrigin() ? &impl.setup.proxyHeaderLines : nullptr;
    return &request;
}

// Judges the head before any body is delivered. Cookies are taken in first, whatever the status,
// so that those set by a redirect are known when advance() asks for the next hop's field.
HeadVerdict HopChain::onHead(const ResponseHead& head) {
    Impl& impl = *impl_;
    if (HopCookies::setsCookies(head)) {
        impl.cookies.received(head, impl.hopUrlAsUrl());
    }
    const std::int32_t status = head.status();
    if (impl.setup.followRedirects && isRedirectStatus(status)) {
        const std::string location = head.firstValue("Location");
        // A redirect status without a Location is treated as an ordinary answer and delivered.
        if (!location.empty()) {
            RedirectTarget target = resolveLocation(impl.hopUrl, location);
            if (!target.url) {
                impl.failure = Failure{target.error, target.curlCode, std::move(target.message)};
                return HeadVerdict::Stop;
            }
            const std::int32_t limit = impl.setup.maxRedirects;
            // A negative limit means none, and 0 stops at the first redirect. With a limit of 3,
            // the fourth redirect finds redirectCount at 3 and fails.
            if (limit >= 0 && impl.redirectCount >= limit) {
                impl.failure = Failure{TransportError::TooManyRedirects, CURLE_TOO_MANY_REDIRECTS,
                                       "Maximum (" + std::to_string(limit) +
                                           ") redirects followed"};
                return HeadVerdict::Stop;
            }
            // Compared with the present hop, not with the original request: what counts is whether
            // the next exchange could use the same connection.
            const bool sameOrigin = originOf(target.url.get()) == impl.hopOrigin;
            impl.nextUrl = std::move(target.url);
            impl.nextStatus = status;
            return sameOrigin ? HeadVerdict::DiscardKeepingConnection : HeadVerdict::Discard;
        }
    }
    impl.delivered = true;
    // Kept beyond the callback, because finish() moves this map into the response.
    impl.finalHeaders = head.headerMap();
    if (impl.options.headCallback && !impl.options.headCallback(status, impl.finalHeaders)) {
        impl.stoppedByHeadCallback = true;
        return HeadVerdict::Stop;
    }
    return HeadVerdict::Deliver;
}

void HopChain::take(ExchangeResult&& result) {
    Impl& impl = *impl_;
    impl.last = std::move(result);
    impl.figures.connect += impl.last.figures.connect;
    impl.figures.startTransfer += impl.last.figures.startTransfer;
    impl.figures.total += impl.last.figures.total;
    impl.figures.uploadedBytes = impl.last.figures.uploadedBytes;
    // A redirect is followed only if its exchange ended without error; a transfer that broke off
    // after the head ends the chain with its own error.
    if (impl.nextUrl && impl.last.code == CURLE_OK && !impl.failure) {
        std::string why;
        // A streamed body that has to be sent again must first be rewound. The method is still the
        // old one here, since advance() has not run, so a hop about to become a GET skips the
        // rewind.
        if (impl.streamed && !turnsIntoGet(impl.nextStatus, impl.method) &&
            !rewindStreamedBody(impl.options, why)) {
            impl.failure = Failure{TransportError::NetworkSendFailure, CURLE_SEND_FAIL_REWIND,
                                   "The " + std::to_string(impl.nextStatus) +
                                       " redirect was not followed: " + why};
        } else {
            impl.advance();
            return;
        }
    }
    impl.done = true;
}

// Moves texts, headers and messages out of the state, so it can be called only once.
TransferResult HopChain::finish() {
    Impl& impl = *impl_;
    TransferResult result;
    if (!impl.refusal.empty()) {
        result.refusal = std::move(impl.refusal);
        return result;
    }
    Response& response = result.response;
    ResponseHead& head = impl.last.head;
    // Status, line and fields of one response: the last one received.
    if (!head.statusLine().empty()) {
        response.statusCode = head.status();
        response.reason = head.reason();
        response.statusLine = head.takeStatusLine();
        // The map must be built before takeAllFields empties the head.
        response.headers = impl.delivered ? std::move(impl.finalHeaders) : head.headerMap();
        response.fields = head.takeAllFields();
    }
    // The hop's own URL, without credentials or fragment, which are not sent.
    if (impl.hopUrl == impl.setup.target.url.get() && impl.setup.target.plain) {
        response.url = *impl.setup.target.written;
    } else {
        // Works on a copy, because hopUrl is borrowed. If a step fails, response.url is left unset
        // rather than showing credentials.
        const CurlUrl shown(curl_url_dup(impl.hopUrl));
        char* url = nullptr;
        if (shown && curl_url_set(shown.get(), CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
            curl_url_set(shown.get(), CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
            curl_url_set(shown.get(), CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
            curl_url_get(shown.get(), CURLUPART_URL, &url, 0) == CURLUE_OK && url != nullptr) {
            response.url = url;
            curl_free(url);
        }
    }
    response.redirectCount = impl.redirectCount;
    impl.cookies.list(response);

    const CURLcode code = impl.last.code;
    // The order is one of precedence. Stops decided on this side come before libcurl's code, which
    // would say only that the transfer was cut short.
    if (impl.last.bodyTooLarge) {
        result.error = TransportError::InternalError;
        result.message = "The response body is larger than the client's maxBodyBytes (" +
                         std::to_string(impl.setup.maxBodyBytes) +
                         " bytes); the transfer was stopped";
    } else if (impl.stoppedByHeadCallback) {
        result.error = TransportError::RequestCancelled;
        result.message = "Options::headCallback stopped the transfer";
    } else if (impl.failure) {
        result.error = impl.failure->error;
        result.curlCode = impl.failure->curlCode;
        result.message = std::move(impl.failure->message);
    } else {
        result.error = transportErrorFromCurl(code);
        result.curlCode = static_cast<std::int32_t>(code);
        result.message = std::move(impl.last.message);
    }
    // Rewrites the message only if it is empty or libcurl's own timeout text, and leaves that text
    // alone when there was no redirect. After two redirects it speaks of 3 exchanges.
    if (result.error == TransportError::OperationTimedOut && impl.setup.timeout.count() > 0 &&
        (impl.redirectCount > 0 || result.message.empty()) &&
        (result.message.empty() || result.message.rfind("Operation timed out", 0) == 0 ||
         result.message == curl_easy_strerror(CURLE_OPERATION_TIMEDOUT))) {
        // libcurl counts only the last exchange's share of the limit.
        result.message = "Operation timed out after " + std::to_string(since(impl.started).count()) +
                         " milliseconds: the request's limit of " +
                         std::to_string(impl.setup.timeout.count()) + " ms covers all its " +
                         std::to_string(impl.redirectCount + 1) + " exchanges (" +
                         std::to_string(impl.redirectCount) + " redirects)";
    }
    response.text = std::move(impl.last.text);
    // Wall time of the whole call, including the gaps between exchanges, whereas `figures` adds up
    // the exchanges alone.
    response.elapsed = since(impl.started);
    response.transferInfo = impl.figures;
    response.proxy = impl.proxy.shown;
    return result;
}

}  // namespace Velgar::Networking::detail
