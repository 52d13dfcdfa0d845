// ResumableBody: keeps the body that one call streams to the caller's
// writeCallback whole across the attempts of a retrying adapter. Every byte
// reaches the caller once, in order: an attempt that ends after N bytes is
// followed, when the entity has a validator, by a range request for the rest
// ("Range: bytes=N-" with If-Range, RFC 9110 sections 14.2 and 13.1.5; for a
// body that was itself a range from S, "bytes=(S+N)-"). Only a 206 of the same
// entity whose Content-Range starts at the next byte and names the same
// complete length is appended, never past the end that range announced, and
// a continued body that ends short of the entity's length is an error.
// Internal to the library.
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
    // (no strong ETag nor Last-Modified, a content coding that makes the
    // delivered count no offset into the entity, a range answer that names
    // no single range, or a continuation that overran its range); the call
    // then ends with the attempt it has. Prepares the range request when it
    // can.
    bool mayRetry();

    // The request of the next attempt: the caller's, with Range and If-Range
    // when it continues a body.
    const Request& request() const;

    // Routes `options`' callbacks (a copy of the caller's, per attempt)
    // through this for the next attempt. `retryAtHead` may be empty.
    void route(Options& options, RetryAtHead retryAtHead);

    // After the attempt: a continued response takes the status and fields of
    // the head that started the body, and becomes a NetworkReceiveError when
    // the body it completes is shorter or longer than the entity.
    void settle(Response& attempt);
    // The attempt's head refused the continuation (not a 206 from the offset
    // of the same entity): the call ends with the earlier attempt's response,
    // which `explainRefusal` tells why.
    bool refused() const { return mode == Mode::Refused; }
    void explainRefusal(Response& earlier) const;

    // Body bytes handed to the caller so far.
    std::int64_t delivered() const { return deliveredBytes; }

private:
    // Overrun: a continuation sent more than its Content-Range announced.
    enum class Mode { AwaitingHead, Deliver, Continue, Drop, Refused, Overrun };

    bool onHead(std::int32_t status, const HeaderMap& headers);
    void describeEntity(std::int32_t status, const HeaderMap& headers);
    // Why the head of a continuation does not continue the entity; "" when
    // it does.
    std::string whyNotContinued(std::int32_t status, const HeaderMap& headers);
    void startWithoutHead();
    void onBody(std::string chunk);
    void deliver(std::string chunk);
    void onProgress(std::int64_t received, std::int64_t total);

    const Request& callerRequest;
    const Options& caller;
    RetryAtHead retryAtHead;
    Mode mode = Mode::AwaitingHead;
    bool continuing = false;
    std::int64_t deliveredBytes = 0;
    // Where this attempt's body starts in the entity.
    std::int64_t offset = 0;
    // The end (exclusive) of the range a continuation announced.
    std::int64_t attemptEnd = 0;
    // Set once a continuation overran: the body can no longer be completed.
    bool broken = false;
    // Why a continuation was refused or broke off.
    std::string failure;
    std::int64_t lastReceived = -1;
    std::int64_t lastTotal = -1;
    // What the head that started the caller's body said of the entity; made
    // at that head, so that a call that streams nothing pays nothing for it.
    struct Entity;
    std::unique_ptr<Entity> entity;
};

}  // namespace Velgar::Networking::detail
