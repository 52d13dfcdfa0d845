// ResumableBody: keeps the body that one call streams to the caller's
// writeCallback whole across the attempts of a retrying adapter. Every byte
// reaches the caller once, in order: an attempt that ends after N bytes is
// followed, when the entity has a validator, by a range request for the rest
// ("Range: bytes=N-" with If-Range, RFC 9110 sections 14.2 and 13.1.5), and
// only a 206 that starts at N for the same entity is appended. Internal to the
// library.
//
//   ResumableBody body(call.request(), call.options());
//   for (each attempt) {
//       if (not first && !body.mayRetry()) break;
//       Options options = call.options();
//       body.route(options, willRetryAt);        // callbacks through `body`
//       Response attempt = call.with(body.request()).with(options).on(client);
//       if (body.refused()) break;               // the earlier result stands
//       body.settle(attempt);
//       result = std::move(attempt);
//       ...
//   }
//
// The caller's own headCallback sees the head of each attempt whose body is
// handed to the caller from its first byte: normally the first, again only
// when an earlier attempt ended before any body byte reached the caller. It
// never sees a continuation's 206 or the head of an attempt that will be
// retried. A continued response is returned with the status and fields of
// the head that started the body, since that is the entity the caller got.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <Networking/Http/Request.h>
#include <Networking/Http/Response.h>

namespace Velgar::Networking::detail {

class ResumableBody {
public:
    // Tells from an attempt's head that the attempt will be retried whatever
    // its body, so the body is dropped instead of handed to the caller.
    using RetryAtHead = std::function<bool(std::int32_t status, const HeaderMap& headers)>;

    // `request` and `options` are the caller's and must outlive this.
    ResumableBody(const Request& request, const Options& options);
    ~ResumableBody();
    ResumableBody(const ResumableBody&) = delete;
    ResumableBody& operator=(const ResumableBody&) = delete;

    // Before a further attempt: whether one may follow. False when body bytes
    // already reached the caller and the entity cannot be asked for the rest
    // (no strong ETag nor Last-Modified, or a content coding that makes the
    // delivered count no offset into the entity); the call then ends with the
    // attempt it has. Prepares the range request when it can.
    bool mayRetry();

    // The request of the next attempt: the caller's, with Range and If-Range
    // when it continues a body.
    const Request& request() const;

    // Routes `options`' callbacks (a copy of the caller's, per attempt)
    // through this for the next attempt. `retryAtHead` may be empty.
    void route(Options& options, RetryAtHead retryAtHead);

    // After the attempt: a continued response takes the status and fields of
    // the head that started the body.
    void settle(Response& attempt);
    // The attempt's head refused the continuation (not a 206 from the offset
    // of the same entity): the call ends with the earlier attempt's response.
    bool refused() const { return mode == Mode::Refused; }

    // Body bytes handed to the caller so far.
    std::int64_t delivered() const { return deliveredBytes; }

private:
    enum class Mode { AwaitingHead, Deliver, Continue, Drop, Refused };

    bool onHead(std::int32_t status, const HeaderMap& headers);
    void describeEntity(std::int32_t status, const HeaderMap& headers);
    bool continues(std::int32_t status, const HeaderMap& headers) const;
    void startWithoutHead();
    void onBody(std::string chunk);
    void onProgress(std::int64_t received, std::int64_t total);

    const Request& callerRequest;
    const Options& caller;
    RetryAtHead retryAtHead;
    Mode mode = Mode::AwaitingHead;
    bool continuing = false;
    std::int64_t deliveredBytes = 0;
    // Where this attempt's body starts in the entity.
    std::int64_t offset = 0;
    std::int64_t lastReceived = -1;
    std::int64_t lastTotal = -1;
    // What the head that started the caller's body said of the entity; made
    // at that head, so that a call that streams nothing pays nothing for it.
    struct Entity;
    std::unique_ptr<Entity> entity;
};

}  // namespace Velgar::Networking::detail
