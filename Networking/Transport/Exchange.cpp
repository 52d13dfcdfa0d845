#include <Networking/Transport/Exchange.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <chrono>
#include <utility>

#include <Networking/Http/Detail/RequestCallbacks.h>
#include <Networking/Transport/LibcurlGlobal.h>

namespace Velgar::Networking::detail {
namespace {

// Larger than libcurl's 16 KiB, so a streamed body reaches the caller in
// fewer, larger chunks.
constexpr long receiveBufferBytes = 256 * 1024;
constexpr long defaultReceiveBufferBytes = CURL_MAX_WRITE_SIZE;
// At most this much is reserved for a body from its announced length: the
// announcement is the peer's word, and the body grows with what arrives.
constexpr curl_off_t largestReserve = curl_off_t{4} * 1024 * 1024;

long clampToLong(long long value) {
    if (value > LONG_MAX) {
        return LONG_MAX;
    }
    return value < 0 ? 0 : static_cast<long>(value);
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist listOf(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* extended = curl_slist_append(list, line.c_str());
        if (extended == nullptr) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = extended;
    }
    return Slist(list);
}

// Options an exchange may leave away from libcurl's defaults on a kept
// handle; the handle's notes say which ones the last call left so.
enum LeftSet : unsigned {
    ProxySet = 1u << 0,
    BufferSet = 1u << 1,
    ProgressSet = 1u << 2,
    LowSpeedSet = 1u << 3,
    TimeoutSet = 1u << 4,
    MethodSet = 1u << 5,  // anything but a GET without a body
    HeadersSet = 1u << 6,
    CookieSet = 1u << 7,
};

// Halted: the exchange was ended from outside while libcurl still holds it;
// no callback of the caller's runs any more.
enum class BodyFate { Pending, Deliver, Discard, Halted };

const std::string getMethod = "GET";

// libcurl's figures for the exchange that just ran on `handle`.
TransferInfo figuresOf(CURL* handle) {
    TransferInfo figures;
    curl_off_t value = 0;
    for (const auto& [info, field] :
         {std::pair{CURLINFO_CONNECT_TIME_T, &TransferInfo::connect},
          std::pair{CURLINFO_STARTTRANSFER_TIME_T, &TransferInfo::startTransfer},
          std::pair{CURLINFO_TOTAL_TIME_T, &TransferInfo::total}}) {
        if (curl_easy_getinfo(handle, info, &value) == CURLE_OK) {
            figures.*field = std::chrono::microseconds(value);
        }
    }
    if (curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &value) == CURLE_OK) {
        figures.uploadedBytes = value;
    }
    return figures;
}

// What a caller's read callback gave; more than there was room for is the
// caller's fault, thrown back to it.
std::size_t readInto(const std::function<std::size_t(char*, std::size_t)>& callback, char* buffer,
                     std::size_t room, const char* name) {
    const std::size_t given = callback(buffer, room);
    if (given > room) {
        throw std::length_error(std::string(name) + " returned " + std::to_string(given) +
                                " bytes for a buffer of " + std::to_string(room));
    }
    return given;
}

}  // namespace

struct Exchange::Impl {
    Impl(const ClientContext& context, const Options& options, ExchangeSettings settings,
         bool onLoop)
        : context(context),
          options(options),
          settings(std::move(settings)),
          closesConnections(!context.settings().reuseConnections),
          onLoop(onLoop) {}

    const ClientContext& context;
    const Options& options;
    const ExchangeSettings settings;

    CURL* handle = nullptr;
    // Built from the parts it was made of, once: a 307 sends it again.
    curl_mime* form = nullptr;
    const std::vector<MultipartPart>* formParts = nullptr;
    // What libcurl hands the read callback of a form's streamed part.
    struct PartSource {
        Impl* impl;
        const MultipartPart* part;
    };
    std::vector<PartSource> partSources;
    Slist headers;
    Slist proxyHeaders;
    std::string method;
    // Within the exchange, which stays small enough for the allocator's
    // quick path (glibc's thread cache ends at 1032 bytes).
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string setupProblem;

    // Without connection reuse every exchange closes its connection, unless
    // the layer above keeps it for the next.
    const bool closesConnections;
    // On a TransferLoop's multi handle, which other clients' transfers
    // share: no lease, and a handle of its own for the call.
    const bool onLoop;
    // The multi handle the exchanges run on, which holds a connection
    // between them, and lends `handle` when the client keeps easy handles.
    std::optional<MultiHandlePool::Lease> lease;
    bool connectionKept = false;
    // LeftSet bits: what the handle's last call left set, and what this one
    // has set so far.
    unsigned leftByLast = 0;
    unsigned setByThis = 0;
    unsigned exchanges = 0;

    // The running exchange.
    HeadListener* listener = nullptr;
    BodyFate fate = BodyFate::Pending;
    ResponseHead head;
    std::string text;
    ProgressThrottle throttle;
    UploadThrottle uploadThrottle;
    // A streamed body sent chunked: libcurl's upload count includes the
    // chunks' framing, so progress counts what readCallback gave.
    bool chunkedUpload = false;
    std::int64_t bodyRead = 0;
    bool bodyTooLarge = false;
    // The collected body ran out of memory after this many bytes (0: it did
    // not).
    std::size_t outOfMemoryAfter = 0;
    bool stopped = false;
    std::exception_ptr failure;

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                          curl_off_t uploadTotal, curl_off_t uploaded);
    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* self);
    static int onSeek(void* self, curl_off_t offset, int origin);
    static std::size_t onPartRead(char* buffer, std::size_t size, std::size_t count, void* source);

    bool needs(unsigned option, bool used);
    void configure(bool newHandle);
    bool detach();
    bool endOfHead();
    void collect(const char* data, std::size_t length);
    void buildForm(const std::vector<MultipartPart>& parts);
    void applyMethod(const ExchangeRequest& request);
};

// Whether `option` must be set: when this exchange uses it, or when the
// handle's last call left it set and it must go back to its default.
bool Exchange::Impl::needs(unsigned option, bool used) {
    if (used) {
        setByThis |= option;
        return true;
    }
    return (leftByLast & option) != 0;
}

// What holds for every exchange of the call. Every option here (and each one
// run() sets) is set to this call's value, or back to libcurl's default when
// the handle's last call left it set, so that nothing of an earlier call
// stays on a kept handle.
void Exchange::Impl::configure(bool newHandle) {
    if (newHandle) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    }
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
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
    const bool progress =
        options.progressCallback || options.isCancelled || options.uploadProgressCallback;
    if (needs(ProgressSet, progress)) {
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, progress ? this : nullptr);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, progress ? 0L : 1L);
    }
    const bool lowSpeed = settings.lowSpeedLimit > 0 && settings.lowSpeedTime > 0;
    if (needs(LowSpeedSet, lowSpeed)) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT,
                         lowSpeed ? static_cast<long>(settings.lowSpeedLimit) : 0L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         lowSpeed ? static_cast<long>(settings.lowSpeedTime) : 0L);
    }
}

// Leaves the handle holding no pointer that libcurl follows outside a
// transfer or before its next options are set.
bool Exchange::Impl::detach() {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
    if ((setByThis & HeadersSet) != 0) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    }
    if ((setByThis & MethodSet) != 0) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(handle, CURLOPT_READDATA, nullptr);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, nullptr);
    }
    if ((setByThis & CookieSet) != 0) {
        curl_easy_setopt(handle, CURLOPT_COOKIE, nullptr);
    }
    if ((setByThis & ProxySet) != 0) {
        curl_easy_setopt(handle, CURLOPT_PROXYHEADER, nullptr);
    }
    return true;
}

std::size_t Exchange::Impl::onWrite(char* data, std::size_t size, std::size_t count, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const std::size_t length = size * count;
    try {
        if (impl->fate != BodyFate::Deliver) {
            return length;  // the body of a response nobody reads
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
        return impl->bodyTooLarge || impl->outOfMemoryAfter != 0 ? 0 : length;
    } catch (...) {
        impl->failure = std::current_exception();
        return 0;
    }
}

void Exchange::Impl::collect(const char* data, std::size_t length) {
    const std::uint64_t limit = settings.maxBodyBytes;
    if (limit != 0 && (text.size() + length > limit || text.size() + length < text.size())) {
        bodyTooLarge = true;
        return;
    }
    try {
        if (text.empty()) {
            curl_off_t announced = -1;
            if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                    CURLE_OK &&
                announced > 0) {
                text.reserve(static_cast<std::size_t>(std::min(announced, largestReserve)));
            }
        }
        text.append(data, length);
    } catch (const std::bad_alloc&) {
        // A body without end and without maxBodyBytes: the request fails,
        // the caller's process goes on with the memory given back.
        outOfMemoryAfter = std::max<std::size_t>(text.size(), 1);
        std::string().swap(text);
    }
}

std::size_t Exchange::Impl::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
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

// Hands a head that just ended to the listener; false aborts the exchange.
bool Exchange::Impl::endOfHead() {
    const std::int32_t status = head.status();
    if (fate == BodyFate::Halted) {
        return false;
    }
    if (status >= 100 && status < 200) {
        return true;  // an interim answer; the real one follows
    }
    switch (listener->onHead(head)) {
        case HeadVerdict::Deliver:
            fate = BodyFate::Deliver;
            return true;
        case HeadVerdict::DiscardKeepingConnection:
            if (closesConnections) {
                // Only this flag, which libcurl reads once the exchange is
                // done: the next one then finds the connection in the multi
                // handle.
                curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 0L);
                connectionKept = true;
            }
            fate = BodyFate::Discard;
            return true;
        case HeadVerdict::Discard:
            fate = BodyFate::Discard;
            return true;
        case HeadVerdict::Stop:
            break;
    }
    stopped = true;
    return false;
}

int Exchange::Impl::onProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                               curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* impl = static_cast<Impl*>(self);
    if (impl->fate == BodyFate::Halted) {
        return 1;
    }
    try {
        if (impl->fate == BodyFate::Deliver) {
            impl->throttle.offer(impl->options, downloadTotal, downloaded);
        }
        impl->uploadThrottle.offer(impl->options, uploadTotal,
                                   impl->chunkedUpload ? std::min(uploaded, impl->bodyRead)
                                                       : uploaded);
        return cancelled(impl->options) ? 1 : 0;
    } catch (...) {
        impl->failure = std::current_exception();
        return 1;
    }
}

std::size_t Exchange::Impl::onRead(char* buffer, std::size_t size, std::size_t count,
                                   void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (impl == nullptr || impl->fate == BodyFate::Halted) {
        return CURL_READFUNC_ABORT;
    }
    const std::size_t room = size * count;
    try {
        const std::size_t given =
            readInto(impl->options.readCallback, buffer, room, "Options::readCallback");
        impl->bodyRead += static_cast<std::int64_t>(given);
        return given;
    } catch (...) {
        impl->failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

// libcurl rewinds a body it must send again on its own (a reused connection
// that turned out closed).
int Exchange::Impl::onSeek(void* self, curl_off_t offset, int origin) {
    auto* impl = static_cast<Impl*>(self);
    if (impl == nullptr || offset != 0 || origin != SEEK_SET || !impl->options.rewindCallback ||
        impl->fate == BodyFate::Halted) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    try {
        return impl->options.rewindCallback() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    } catch (...) {
        impl->failure = std::current_exception();
        return CURL_SEEKFUNC_FAIL;
    }
}

std::size_t Exchange::Impl::onPartRead(char* buffer, std::size_t size, std::size_t count,
                                       void* source) {
    const auto* from = static_cast<const PartSource*>(source);
    const std::size_t room = size * count;
    if (from->impl->fate == BodyFate::Halted) {
        return CURL_READFUNC_ABORT;
    }
    try {
        return readInto(from->part->readCallback, buffer, room, "MultipartPart::readCallback");
    } catch (...) {
        from->impl->failure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

void Exchange::Impl::buildForm(const std::vector<MultipartPart>& parts) {
    form = curl_mime_init(handle);
    if (form == nullptr) {
        throw std::bad_alloc();
    }
    formParts = &parts;
    partSources.clear();
    partSources.reserve(parts.size());  // libcurl keeps pointers into it
    for (const MultipartPart& part : parts) {
        curl_mimepart* field = curl_mime_addpart(form);
        CURLcode content = CURLE_OK;
        if (field == nullptr) {
            throw std::bad_alloc();
        }
        if (!part.filePath.empty()) {
            content = curl_mime_filedata(field, part.filePath.c_str());
        } else if (part.readCallback) {
            partSources.push_back(PartSource{this, &part});
            content = curl_mime_data_cb(field, std::max<std::int64_t>(part.readLength, -1),
                                        &Impl::onPartRead, nullptr, nullptr,
                                        &partSources.back());
        } else {
            // With an explicit size the value is taken byte for byte, NULs included.
            content = curl_mime_data(field, part.value.data(), part.value.size());
        }
        if (curl_mime_name(field, part.name.c_str()) != CURLE_OK || content != CURLE_OK ||
            (!part.contentType.empty() &&
             curl_mime_type(field, part.contentType.c_str()) != CURLE_OK)) {
            throw std::bad_alloc();
        }
    }
}

// The method on the wire is always the one asked for: a body never turns a
// GET (or any other method) into a POST.
void Exchange::Impl::applyMethod(const ExchangeRequest& request) {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
    if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        return;
    }
    const std::string* body = request.body;
    bool sendsBody = true;
    if (request.parts != nullptr) {
        if (form == nullptr || formParts != request.parts) {
            curl_mime_free(form);
            form = nullptr;
            buildForm(*request.parts);
        }
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
    } else if (request.streamed) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Impl::onRead);
        curl_easy_setopt(handle, CURLOPT_READDATA, this);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, &Impl::onSeek);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, this);
        // -1: libcurl sends it chunked.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(std::max<std::int64_t>(options.readLength, -1)));
    } else if (body != nullptr &&
               (!body->empty() || method == "POST" || method == "PUT" || method == "PATCH")) {
        // Sent from the caller's buffer, which outlives the call.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
    } else {
        sendsBody = false;
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    if (sendsBody ? method != "POST" : method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

Exchange::Exchange(const ClientContext& context, const Options& options, ExchangeSettings settings,
                   bool onLoop)
    : impl_(std::make_unique<Impl>(context, options, std::move(settings), onLoop)) {
    initialiseLibcurl();
    Impl& impl = *impl_;
    if (!onLoop) {
        impl.lease.emplace(impl.context.lease());
        impl.handle = impl.lease->takeEasy();
        impl.leftByLast = impl.lease->easyNotes();
    }
    const bool newHandle = impl.handle == nullptr;
    try {
        if (newHandle) {
            impl.handle = impl.context.newHandle(impl.setupProblem);
            if (impl.handle == nullptr) {
                throw std::bad_alloc();
            }
        }
        impl.configure(newHandle);
    } catch (...) {
        curl_easy_cleanup(impl.handle);
        throw;
    }
}

Exchange::~Exchange() {
    Impl& impl = *impl_;
    if (impl.connectionKept && impl.lease) {
        // The call ended between exchanges (its time ran out, a callback
        // threw): no later call may use the connection left for the next.
        impl.lease->discard();
    }
    curl_mime_free(impl.form);  // which also takes it off the handle
    impl.form = nullptr;
    // Only a handle whose settings all took, and whose transfers ended as
    // libcurl meant (no callback threw), serves another call.
    const bool reusable = !impl.failure && impl.setupProblem.empty() && impl.lease &&
                          impl.lease->keepsEasyHandles() && impl.detach();
    if (reusable) {
        impl.lease->giveBack(impl.handle, impl.setByThis);
    } else {
        curl_easy_cleanup(impl.handle);
    }
}

const std::string& Exchange::setupProblem() const { return impl_->setupProblem; }

std::exception_ptr Exchange::failure() const { return impl_->failure; }

ExchangeResult Exchange::run(const ExchangeRequest& request, HeadListener& listener) {
    CURL* handle = begin(request, listener);
    // libcurl calls the progress function, which asks isCancelled, only
    // when it runs: a quiet connection would leave the caller's
    // cancellation unseen for up to a second.
    const CURLcode code = impl_->lease->perform(
        handle, impl_->options.isCancelled ? cancellationPoll : std::chrono::milliseconds(1000));
    return end(code);
}

void Exchange::halt() { impl_->fate = BodyFate::Halted; }

CURL* Exchange::begin(const ExchangeRequest& request, HeadListener& listener) {
    Impl& impl = *impl_;
    CURL* handle = impl.handle;
    // A later exchange sets everything: it may differ from the one before.
    const bool later = impl.exchanges++ > 0;
    impl.method = request.method != nullptr ? *request.method : getMethod;

    // The URL text libcurl reports. Without one it writes it from the URL
    // handle itself, which changes the handle's host in libcurl 7.88 (see
    // writtenOf) before it copies the handle to connect; and on a kept
    // handle it would keep reporting its first transfer's text.
    const std::string* text = request.urlText;
    curl_easy_setopt(handle, CURLOPT_URL,
                     text == nullptr || text->empty() ? nullptr : text->c_str());
    curl_easy_setopt(handle, CURLOPT_CURLU, request.url);
    if (request.proxy != nullptr) {
        putProxyRoute(handle, *request.proxy);
    } else {
        curl_easy_setopt(handle, CURLOPT_PROXY, nullptr);
        curl_easy_setopt(handle, CURLOPT_NOPROXY, nullptr);
    }
    impl.proxyHeaders =
        request.proxyHeaderLines != nullptr ? listOf(*request.proxyHeaderLines) : Slist();
    if (impl.needs(ProxySet, impl.proxyHeaders != nullptr || later)) {
        curl_easy_setopt(handle, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
        curl_easy_setopt(handle, CURLOPT_PROXYHEADER, impl.proxyHeaders.get());
    }
    impl.headers = request.headerLines != nullptr ? listOf(*request.headerLines) : Slist();
    if (impl.needs(HeadersSet, impl.headers != nullptr || later)) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, impl.headers.get());
    }
    const bool cookies = request.cookieField != nullptr && !request.cookieField->empty();
    if (impl.needs(CookieSet, cookies || later)) {
        curl_easy_setopt(handle, CURLOPT_COOKIE, cookies ? request.cookieField->c_str() : nullptr);
    }
    const bool limited = request.timeLimit.count() > 0;
    if (impl.needs(TimeoutSet, limited || later)) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                         limited ? clampToLong(request.timeLimit.count()) : 0L);
    }
    const bool plainGet = impl.method == "GET" && request.parts == nullptr && !request.streamed &&
                          (request.body == nullptr || request.body->empty());
    if (impl.needs(MethodSet, !plainGet || later)) {
        impl.applyMethod(request);
    }
    if (impl.onLoop && impl.closesConnections) {
        // Never a connection another client's transfer left on the loop's
        // multi handle; only the one the last hop kept for this one.
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, impl.connectionKept ? 0L : 1L);
    } else if (impl.onLoop) {
        // Many transfers to one host start at once on a loop: over TLS (where
        // the handshake says whether HTTP/2 multiplexes) or with HTTP/2 asked
        // for, they wait for the first connection rather than each opening
        // one. Not over plain HTTP/1.1, which says so only with its first
        // response: the others would wait for that.
        const bool mayMultiplex = (text != nullptr && text->compare(0, 6, "https:") == 0) ||
                                  impl.context.settings().httpVersion == HttpVersion::Http2;
        curl_easy_setopt(handle, CURLOPT_PIPEWAIT, mayMultiplex ? 1L : 0L);
    }
    if (impl.connectionKept) {
        // The last exchange's connection is this one's; this one closes it
        // unless it is kept again.
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        impl.connectionKept = false;
    }

    impl.listener = &listener;
    impl.fate = BodyFate::Pending;
    impl.head = ResponseHead();
    impl.text.clear();
    impl.bodyTooLarge = false;
    impl.outOfMemoryAfter = 0;
    impl.stopped = false;
    impl.uploadThrottle = UploadThrottle();
    impl.chunkedUpload = request.streamed && impl.options.readLength < 0;
    impl.bodyRead = 0;
    impl.errorBuffer[0] = '\0';
    return handle;
}

ExchangeResult Exchange::end(CURLcode code) {
    Impl& impl = *impl_;
    CURL* handle = impl.handle;
    impl.listener = nullptr;
    if (code == CURLE_OK && !impl.failure && impl.options.uploadProgressCallback) {
        curl_off_t total = -1;
        curl_off_t sent = 0;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &total) == CURLE_OK &&
            curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK) {
            try {
                impl.uploadThrottle.offer(impl.options, total,
                                          impl.chunkedUpload ? impl.bodyRead : sent, true);
            } catch (...) {
                impl.failure = std::current_exception();
            }
        }
    }

    ExchangeResult result;
    result.code = code;
    result.figures = figuresOf(handle);
    long requestBytes = 0;
    if (impl.outOfMemoryAfter != 0) {
        result.code = CURLE_OUT_OF_MEMORY;
        result.message = "The response body did not fit in memory after " +
                         std::to_string(impl.outOfMemoryAfter) +
                         " bytes; ClientSettings::maxBodyBytes limits a collected body, "
                         "Options::writeCallback streams it";
    } else if (code == CURLE_OUT_OF_MEMORY && impl.fate == BodyFate::Pending &&
               impl.errorBuffer[0] == '\0' &&
               curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK &&
               requestBytes > 0) {
        // What libcurl says of a head line past its limit, while waiting for
        // the head of a request it sent.
        result.message = "response head over " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
    } else if (code != CURLE_OK) {
        result.message = impl.errorBuffer[0] != '\0' ? std::string(impl.errorBuffer)
                                                     : std::string(curl_easy_strerror(code));
        // libcurl keeps a transfer's first text: that of a kept connection it
        // found reset and replaced outlives the time-out it then reports.
        if (code == CURLE_OPERATION_TIMEDOUT && result.message.find("timed out") == std::string::npos &&
            result.message.find("Timeout") == std::string::npos) {
            result.message = curl_easy_strerror(code);
        }
    }
    result.head = std::move(impl.head);
    result.bodyTooLarge = impl.bodyTooLarge;
    result.stopped = impl.stopped;
    if (!impl.bodyTooLarge) {
        result.text = std::move(impl.text);
    }
    impl.text = std::string();
    // libcurl keeps a pointer to the URL handle, which may die after this.
    curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
    return result;
}

}  // namespace Velgar::Networking::detail
