#include <Networking/Http/Transport/Session.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <Networking/Http/Detail/AsciiCase.h>
#include <Networking/Http/Detail/RequestCallbacks.h>
#include <Networking/Http/Transport/RequestCookies.h>
#include <Networking/Http/Transport/ResponseHead.h>

namespace Velgar::Networking::detail {
namespace {

void initialiseLibcurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl could not be initialised");
        }
    });
}

// Larger than libcurl's 16 KiB, so a streamed body reaches the caller in
// fewer, larger chunks.
constexpr long receiveBufferBytes = 256 * 1024;
constexpr long defaultReceiveBufferBytes = CURL_MAX_WRITE_SIZE;
// At most this much is reserved for a body from its announced length: the
// announcement is the peer's word, and the body grows with what arrives.
constexpr curl_off_t largestReserve = curl_off_t{4} * 1024 * 1024;
// libcurl 7.88 builds a request head of at most 1 MiB and fails a larger one;
// a few KiB of it are its own fields (Host, User-Agent, Content-Length...).
constexpr std::size_t largestRequestHead = 1024 * 1024 - 8 * 1024;

long clampToLong(long long value) {
    if (value > LONG_MAX) {
        return LONG_MAX;
    }
    return value < 0 ? 0 : static_cast<long>(value);
}

// Fields that belong to the origin of the request URL: they are not sent to
// another origin a redirect leads to.
bool isOriginBound(const std::string& line) {
    return startsWithIgnoringCase(line, "authorization:") ||
           startsWithIgnoringCase(line, "authorization;") ||
           startsWithIgnoringCase(line, "host:") || startsWithIgnoringCase(line, "host;");
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist listOf(const std::vector<std::string>& lines, bool crossOrigin) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        if (crossOrigin && isOriginBound(line)) {
            continue;
        }
        curl_slist* extended = curl_slist_append(list, line.c_str());
        if (extended == nullptr) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = extended;
    }
    return Slist(list);
}

// libcurl sends secure cookies over https and to loopback hosts.
bool isSecureChannel(const Origin& origin) {
    return origin.scheme == "https" || origin.host == "localhost" || origin.host == "127.0.0.1" ||
           origin.host == "[::1]";
}

enum class Hop { Pending, Redirect, Final };

// Options a request may leave away from libcurl's defaults on a kept handle;
// the handle's notes say which ones the last request left so.
enum LeftSet : unsigned {
    ProxySet = 1u << 0,  // fields for the proxy
    BufferSet = 1u << 1,
    ProgressSet = 1u << 2,
    LowSpeedSet = 1u << 3,
    TimeoutSet = 1u << 4,
    MethodSet = 1u << 5,  // anything but a GET without a body
    HeadersSet = 1u << 6,
    CookieSet = 1u << 7,
};

}  // namespace

struct Session::Impl {
    Impl(const ClientContext& context, const Options& options, SessionSetup setup)
        : context(context),
          options(options),
          setup(std::move(setup)),
          closesConnections(!context.settings().reuseConnections) {}

    const ClientContext& context;
    const Options& options;
    SessionSetup setup;

    CURL* handle = nullptr;
    curl_mime* form = nullptr;
    Slist sameOriginHeaders;
    Slist crossOriginHeaders;
    Slist proxyHeaders;
    // What Response::proxy shows: the last hop's proxy.
    std::string proxyShown;
    // Apart, so that the session stays small enough for the allocator's
    // quick path (glibc's thread cache ends at 1032 bytes).
    const std::unique_ptr<char[]> errorBuffer = std::make_unique<char[]>(CURL_ERROR_SIZE);
    // Why the handle cannot be used; the request then ends as an internal error.
    std::string setupProblem;

    // Without connection reuse every hop closes its connection, unless it
    // leads to a hop to the same origin.
    const bool closesConnections;
    // The multi handle the hops run on, which holds a connection between
    // them, and lends `handle` when the client keeps easy handles.
    std::optional<MultiHandlePool::Lease> lease;
    // The hop under way has been told to leave its connection open.
    bool connectionKept = false;
    // LeftSet bits: what the handle's last request left set, and what this
    // one has set so far.
    unsigned leftByLast = 0;
    unsigned setByThis = 0;

    // State of the running hop and of the whole transfer.
    CURLU* hopUrl = nullptr;
    Origin hopOrigin;
    std::int32_t redirectCount = 0;
    CurlUrl nextUrl;
    Hop hop = Hop::Pending;
    std::optional<std::pair<TransportError, std::string>> redirectError;
    ResponseHead head;
    HeaderMap finalHeaders;
    std::string text;
    ProgressThrottle throttle;
    bool bodyTooLarge = false;
    bool stoppedByHeadCallback = false;
    std::exception_ptr failure;

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                          curl_off_t uploadTotal, curl_off_t uploaded);

    bool needs(unsigned option, bool used);
    void configureRequest(bool newHandle);
    void applyProxy();
    bool detach();
    bool endOfHead();
    void collect(const char* data, std::size_t length);
    bool redirectLimitReached() const;
    std::string cookieText(const Origin& origin, CURLU* url) const;
    void applyMethod(const std::string& method, const std::string* body);
    TransferResult finish(CURLcode code, std::int32_t redirectCount,
                          std::chrono::steady_clock::time_point started);
};

// Whether `option` must be set: when this request uses it, or when the
// handle's last request left it set and it must go back to its default.
bool Session::Impl::needs(unsigned option, bool used) {
    if (used) {
        setByThis |= option;
        return true;
    }
    return (leftByLast & option) != 0;
}

// What belongs to this request. Every option here (and each one perform()
// sets) is set to this request's value, or back to libcurl's default when
// the handle's last request left it set, so that nothing of an earlier
// request stays on a kept handle.
void Session::Impl::configureRequest(bool newHandle) {
    if (newHandle) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    }
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer.get());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    // A larger buffer only for a stream: a fresh handle allocates it (and,
    // past 64 KiB, gives it back to the system) on every request.
    const bool streamed = static_cast<bool>(options.writeCallback);
    if (needs(BufferSet, streamed)) {
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE,
                         streamed ? receiveBufferBytes : defaultReceiveBufferBytes);
    }
    // Carries the cancellation poll as well as the reports; with neither
    // there is nothing for it to do, and libcurl is spared the calls.
    const bool progress = options.progressCallback || options.isCancelled;
    if (needs(ProgressSet, progress)) {
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, progress ? this : nullptr);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, progress ? 0L : 1L);
    }
    const bool lowSpeed = setup.lowSpeedLimit > 0 && setup.lowSpeedTime > 0;
    if (needs(LowSpeedSet, lowSpeed)) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT,
                         lowSpeed ? static_cast<long>(setup.lowSpeedLimit) : 0L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         lowSpeed ? static_cast<long>(setup.lowSpeedTime) : 0L);
    }
    // Set for each hop in perform() when the request has a limit.
    if (needs(TimeoutSet, false)) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 0L);
    }
    sameOriginHeaders = listOf(setup.headerLines, false);
    proxyHeaders = listOf(setup.proxyHeaderLines, false);
}

// The hop's proxy, decided here for every hop (a redirect may lead to a host
// the environment routes otherwise), and the fields meant for it.
void Session::Impl::applyProxy() {
    const ProxyRoute route = setup.proxy.routeFor(hopOrigin.scheme, hopOrigin.host);
    putProxyRoute(handle, route);
    proxyShown = route.shown;
    if (needs(ProxySet, proxyHeaders != nullptr)) {
        curl_easy_setopt(handle, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
        curl_easy_setopt(handle, CURLOPT_PROXYHEADER, proxyHeaders.get());
    }
}

// Leaves the handle holding no pointer that libcurl follows outside a
// transfer or before its next options are set, and no cookie. False when
// the cookies cannot be dropped.
bool Session::Impl::detach() {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
    if ((setByThis & HeadersSet) != 0) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    }
    if ((setByThis & MethodSet) != 0) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    }
    if ((setByThis & ProxySet) != 0) {
        curl_easy_setopt(handle, CURLOPT_PROXYHEADER, nullptr);
    }
    return curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL") == CURLE_OK;
}

std::size_t Session::Impl::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::size_t length = size * count;
    try {
        if (impl->hop == Hop::Redirect) {
            return length;  // the body of a hop that is followed is nobody's
        }
        const Options& options = impl->options;
        if (options.writeCallback) {
            // Anything but `length` makes libcurl abort with CURLE_WRITE_ERROR.
            if (cancelled(options)) {
                return 0;
            }
            options.writeCallback(std::string(data, length));
            return length;
        }
        impl->collect(data, length);
        return impl->bodyTooLarge ? 0 : length;
    } catch (...) {
        impl->failure = std::current_exception();
        return 0;
    }
}

void Session::Impl::collect(const char* data, std::size_t length) {
    const std::uint64_t limit = setup.maxBodyBytes;
    if (limit != 0 && (text.size() + length > limit || text.size() + length < text.size())) {
        bodyTooLarge = true;
        return;
    }
    if (text.empty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0) {
            text.reserve(static_cast<std::size_t>(std::min(announced, largestReserve)));
        }
    }
    text.append(data, length);
}

std::size_t Session::Impl::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::size_t length = size * count;
    try {
        if (impl->head.addLine(std::string_view(data, length)) && !impl->endOfHead()) {
            return 0;
        }
        return length;
    } catch (...) {
        impl->failure = std::current_exception();
        return 0;
    }
}

// Decides what the head that just ended is; false aborts the transfer.
bool Session::Impl::endOfHead() {
    const std::int32_t status = head.status();
    if (status >= 100 && status < 200) {
        return true;  // an interim answer; the real one follows
    }
    if (setup.followRedirects && status >= 300 && status < 400) {
        const std::string location = head.firstValue("Location");
        CurlUrl next(location.empty() ? nullptr : curl_url_dup(hopUrl));
        // Resolved against the hop's URL, as libcurl resolves it.
        if (next && curl_url_set(next.get(), CURLUPART_URL, location.c_str(),
                                 CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            hop = Hop::Redirect;
            const Origin origin = originOf(next.get());
            if (origin.scheme != "http" && origin.scheme != "https") {
                redirectError.emplace(TransportError::UnsupportedProtocol,
                                      "Redirect to protocol \"" + origin.scheme +
                                          "\" refused: only http and https are fetched");
                return false;
            }
            if (closesConnections && origin == hopOrigin && !redirectLimitReached()) {
                // Only this flag, which libcurl reads once the hop is done:
                // the next hop then finds the connection in the multi handle.
                curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 0L);
                connectionKept = true;
            }
            nextUrl = std::move(next);
            return true;
        }
    }
    hop = Hop::Final;
    finalHeaders = head.headerMap();
    if (options.headCallback && !options.headCallback(status, finalHeaders)) {
        stoppedByHeadCallback = true;
        return false;
    }
    return true;
}

bool Session::Impl::redirectLimitReached() const {
    return setup.maxRedirects >= 0 && redirectCount >= setup.maxRedirects;
}

int Session::Impl::onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                              curl_off_t, curl_off_t) {
    auto* impl = static_cast<Impl*>(self);
    try {
        if (impl->hop == Hop::Final) {
            impl->throttle.offer(impl->options, downloadTotal, downloaded);
        }
        return cancelled(impl->options) ? 1 : 0;
    } catch (...) {
        impl->failure = std::current_exception();
        return 1;
    }
}

// The Cookie text of a hop to `origin`: the request's cookies, only to the
// request's origin, without those that a server renewed on the way (the
// engine sends the renewed ones in the same field).
std::string Session::Impl::cookieText(const Origin& origin, CURLU* url) const {
    if (origin != setup.target.origin) {
        return {};
    }
    if (!setup.ownCookieField.empty()) {
        return setup.ownCookieField;
    }
    if (setup.cookies == nullptr) {
        return {};
    }
    std::vector<std::string> renewed;
    curl_slist* engine = nullptr;
    // Before the first hop the engine is empty: the handle is fresh.
    if (redirectCount > 0 && curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &engine) == CURLE_OK &&
        engine != nullptr) {
        const Slist owned(engine);
        const std::string path = pathOf(url);
        const std::time_t now = std::time(nullptr);
        for (const curl_slist* line = engine; line != nullptr; line = line->next) {
            const std::optional<ResponseCookie> cookie = cookieFromEngineLine(line->data);
            if (cookie && engineSends(*cookie, origin.host, path, isSecureChannel(origin), now)) {
                renewed.push_back(cookie->name);
            }
        }
    }
    return cookieFieldValue(*setup.cookies, renewed);
}

void Session::Impl::applyMethod(const std::string& method, const std::string* body) {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
    if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        return;
    }
    if (form != nullptr) {
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
    } else if (body != nullptr &&
               (!body->empty() || method == "POST" || method == "PUT" || method == "PATCH")) {
        // Sent from the caller's buffer, which outlives the call.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    if (method != "GET" && method != "POST") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

Session::Session(const ClientContext& context, const Options& options, SessionSetup setup)
    : impl_(std::make_unique<Impl>(context, options, std::move(setup))) {
    initialiseLibcurl();
    Impl& impl = *impl_;
    impl.lease.emplace(impl.context.lease());
    impl.handle = impl.lease->takeEasy();
    impl.leftByLast = impl.lease->easyNotes();
    const bool newHandle = impl.handle == nullptr;
    try {
        if (newHandle) {
            impl.handle = impl.context.newHandle(impl.setupProblem);
            if (impl.handle == nullptr) {
                throw std::bad_alloc();
            }
        }
        impl.configureRequest(newHandle);
    } catch (...) {
        curl_easy_cleanup(impl.handle);
        throw;
    }
}

Session::~Session() {
    Impl& impl = *impl_;
    if (impl.connectionKept) {
        // The request ended between hops (its time ran out, a callback
        // threw): no later request may use the connection left for the next.
        impl.lease->discard();
    }
    curl_mime_free(impl.form);  // which also takes it off the handle
    impl.form = nullptr;
    // Only a handle whose settings all took, and whose transfer ended as
    // libcurl meant (no callback threw), serves another request.
    const bool reusable = !impl.failure && impl.setupProblem.empty() &&
                          impl.lease->keepsEasyHandles() && impl.detach();
    if (reusable) {
        impl.lease->giveBack(impl.handle, impl.setByThis);
    } else {
        curl_easy_cleanup(impl.handle);
    }
}

std::exception_ptr Session::failure() const { return impl_->failure; }

TransferResult Session::perform(const std::string& method, const std::string* body,
                                const std::vector<MultipartPart>* parts) {
    Impl& impl = *impl_;
    const auto started = std::chrono::steady_clock::now();
    if (!impl.setupProblem.empty()) {
        TransferResult result;
        result.error = TransportError::InternalError;
        result.message = impl.setupProblem;
        return result;
    }
    CURL* handle = impl.handle;
    if (parts != nullptr) {
        impl.form = curl_mime_init(handle);
        if (impl.form == nullptr) {
            throw std::bad_alloc();
        }
        for (const MultipartPart& part : *parts) {
            curl_mimepart* field = curl_mime_addpart(impl.form);
            // With an explicit size the value is taken byte for byte, NULs included.
            if (field == nullptr || curl_mime_name(field, part.name.c_str()) != CURLE_OK ||
                curl_mime_data(field, part.value.data(), part.value.size()) != CURLE_OK ||
                (!part.contentType.empty() &&
                 curl_mime_type(field, part.contentType.c_str()) != CURLE_OK)) {
                throw std::bad_alloc();
            }
        }
    }

    std::string hopMethod = method;
    const std::string* hopBody = body;
    CurlUrl current;  // the URL of hops after the first
    impl.hopUrl = impl.setup.target.url.get();
    impl.hopOrigin = impl.setup.target.origin;
    impl.redirectCount = 0;
    std::string cookies = impl.cookieText(impl.hopOrigin, impl.hopUrl);
    std::size_t headSize = impl.setup.target.text.size() + cookies.size();
    for (const std::string& line : impl.setup.headerLines) {
        headSize += line.size() + 2;
    }
    if (headSize > largestRequestHead) {
        TransferResult result;
        result.refusal = "The request's URL, headers and cookies take " + std::to_string(headSize) +
                         " bytes, more than the " + std::to_string(largestRequestHead) +
                         " bytes the transport carries in one request head; the request was not "
                         "sent";
        return result;
    }
    CURLcode code = CURLE_OK;
    for (;;) {
        // The URL text libcurl reports. Without one it writes it from the
        // URL handle itself, which changes the handle's host in libcurl 7.88
        // (see writtenOf) before it copies the handle to connect; and on a
        // kept handle it would keep reporting its first transfer's text.
        const std::string* written = impl.setup.target.written.get();
        std::string hopWritten;
        if (impl.redirectCount > 0) {
            hopWritten = writtenOf(impl.hopUrl);
            written = &hopWritten;
        }
        // Empty only when libcurl cannot write it either (then it fails the
        // transfer itself).
        curl_easy_setopt(handle, CURLOPT_URL, written->empty() ? nullptr : written->c_str());
        curl_easy_setopt(handle, CURLOPT_CURLU, impl.hopUrl);
        impl.applyProxy();
        const bool sameOrigin = impl.hopOrigin == impl.setup.target.origin;
        if (!sameOrigin && !impl.crossOriginHeaders) {
            impl.crossOriginHeaders = listOf(impl.setup.headerLines, true);
        }
        // Later hops set everything: they may differ from the first.
        const bool laterHop = impl.redirectCount > 0;
        curl_slist* headers =
            sameOrigin ? impl.sameOriginHeaders.get() : impl.crossOriginHeaders.get();
        if (impl.needs(HeadersSet, headers != nullptr || laterHop)) {
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        }
        if (impl.needs(CookieSet, !cookies.empty() || laterHop)) {
            curl_easy_setopt(handle, CURLOPT_COOKIE, cookies.empty() ? nullptr : cookies.c_str());
        }
        if (impl.setup.timeout.count() > 0) {
            impl.setByThis |= TimeoutSet;
            // One limit for the whole transfer, redirects included.
            const auto left = impl.setup.timeout -
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started);
            if (left.count() <= 0) {
                code = CURLE_OPERATION_TIMEDOUT;
                std::snprintf(impl.errorBuffer.get(), CURL_ERROR_SIZE,
                              "Operation timed out after %lld milliseconds",
                              static_cast<long long>(impl.setup.timeout.count()));
                break;
            }
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, clampToLong(left.count()));
        }
        const bool plainGet = hopMethod == "GET" && impl.form == nullptr &&
                              (hopBody == nullptr || hopBody->empty());
        if (impl.needs(MethodSet, !plainGet || laterHop)) {
            impl.applyMethod(hopMethod, hopBody);
        }

        if (impl.connectionKept) {
            // The last hop's connection is this hop's; this one closes it
            // unless it leads on.
            curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
            impl.connectionKept = false;
        }
        impl.hop = Hop::Pending;
        impl.errorBuffer[0] = '\0';
        code = impl.lease->perform(handle);
        if (impl.failure || impl.redirectError || impl.hop != Hop::Redirect || code != CURLE_OK) {
            break;
        }
        if (impl.redirectLimitReached()) {
            impl.redirectError.emplace(TransportError::TooManyRedirects,
                                       "Maximum (" + std::to_string(impl.setup.maxRedirects) +
                                           ") redirects followed");
            break;
        }
        ++impl.redirectCount;
        // RFC 9110 section 15.4.4: a 303 is followed with GET (HEAD stays).
        if (impl.head.status() == 303 && hopMethod != "HEAD") {
            hopMethod = "GET";
            hopBody = nullptr;
            curl_mime_free(impl.form);
            impl.form = nullptr;
        }
        current = std::move(impl.nextUrl);
        impl.hopUrl = current.get();
        impl.hopOrigin = originOf(impl.hopUrl);
        if (impl.hopOrigin != impl.setup.target.origin) {
            // Credentials of the request URL are for its origin only.
            curl_url_set(impl.hopUrl, CURLUPART_USER, nullptr, 0);
            curl_url_set(impl.hopUrl, CURLUPART_PASSWORD, nullptr, 0);
        }
        cookies = impl.cookieText(impl.hopOrigin, impl.hopUrl);
    }
    TransferResult result = impl.finish(code, impl.redirectCount, started);
    // libcurl keeps a pointer to the URL handle, which dies here.
    curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
    return result;
}

TransferResult Session::Impl::finish(CURLcode code, std::int32_t redirectCount,
                                     std::chrono::steady_clock::time_point started) {
    TransferResult result;
    Response& response = result.response;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = static_cast<std::int32_t>(status);
    if (!head.statusLine().empty()) {
        response.statusLine = head.statusLine();
        response.reason = head.reason();
        response.headers = hop == Hop::Final ? std::move(finalHeaders) : head.headerMap();
        response.fields = head.takeAllFields();
    }
    // The hop's own URL (libcurl's effective URL stays that of the URL handle
    // it first read), without credentials or fragment, which are not sent.
    char* url = nullptr;
    if (hopUrl == setup.target.url.get() && setup.target.plain) {
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
            response.url = url;
        }
        url = nullptr;
    }
    const CurlUrl shown(response.url.empty() ? curl_url_dup(hopUrl) : nullptr);
    if (shown && curl_url_set(shown.get(), CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
        curl_url_set(shown.get(), CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
        curl_url_set(shown.get(), CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK &&
        curl_url_get(shown.get(), CURLUPART_URL, &url, 0) == CURLUE_OK && url != nullptr) {
        response.url = url;
        curl_free(url);
    }
    response.redirectCount = redirectCount;
    response.proxy = proxyShown;

    curl_slist* engine = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &engine) == CURLE_OK && engine != nullptr) {
        const Slist owned(engine);
        for (const curl_slist* line = engine; line != nullptr; line = line->next) {
            if (std::optional<ResponseCookie> cookie = cookieFromEngineLine(line->data)) {
                // The first cookie of a name stays.
                response.cookies.emplace(cookie->name, cookie->value);
                response.cookieList.push_back(std::move(*cookie));
            }
        }
    }

    if (bodyTooLarge) {
        result.error = TransportError::InternalError;
        result.message = "The response body is larger than the client's maxBodyBytes (" +
                         std::to_string(setup.maxBodyBytes) + " bytes); the transfer was stopped";
        text.clear();
    } else if (stoppedByHeadCallback) {
        result.error = TransportError::RequestCancelled;
        result.message = "Options::headCallback stopped the transfer";
    } else if (redirectError) {
        result.error = redirectError->first;
        result.message = redirectError->second;
    } else {
        result.error = transportErrorFromCurl(code);
        result.curlCode = static_cast<std::int32_t>(code);
        if (code != CURLE_OK) {
            result.message = errorBuffer[0] != '\0' ? std::string(errorBuffer.get())
                                                    : std::string(curl_easy_strerror(code));
        }
    }
    response.text = std::move(text);
    response.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    return result;
}

}  // namespace Velgar::Networking::detail
