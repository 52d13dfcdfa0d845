#include <Networking/Adapters/Detail/ResumableBody.h>

#include <Networking/Detail/FieldText.h>
#include <Networking/Detail/AsciiCase.h>

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace Velgar::Networking::detail {
namespace {

// Reads the decimal number at the start of `text` and drops it from there;
// nullopt when there is none or it does not fit.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

const std::string* field(const HeaderMap& headers, const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
}

// No Content-Encoding, or only "identity".
bool identity(const std::string* coding) {
    return coding == nullptr || trimmed(*coding).empty() ||
           equalIgnoringCase(trimmed(*coding), "identity");
}

// "bytes first-last/complete" (RFC 9110 section 14.4); complete is -1 for "*".
struct ByteRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t complete = -1;
};

std::optional<ByteRange> readContentRange(std::string_view text) {
    text = trimmed(text);
    if (!startsWithIgnoringCase(text, "bytes ")) {
        return std::nullopt;
    }
    text.remove_prefix(6);
    ByteRange range;
    const std::optional<std::int64_t> first = takeNumber(text);
    if (!first || text.empty() || text.front() != '-') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const std::optional<std::int64_t> last = takeNumber(text);
    if (!last || *last < *first || text.empty() || text.front() != '/') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    range.first = *first;
    range.last = *last;
    if (text == "*") {
        return range;
    }
    const std::optional<std::int64_t> complete = takeNumber(text);
    if (!complete || !text.empty() || *complete <= *last) {
        return std::nullopt;
    }
    range.complete = *complete;
    return range;
}

std::optional<std::int64_t> contentLength(const HeaderMap& headers) {
    const std::string* length = field(headers, "Content-Length");
    if (length == nullptr) {
        return std::nullopt;
    }
    std::string_view text = trimmed(*length);
    const std::optional<std::int64_t> value = takeNumber(text);
    return value && text.empty() ? value : std::nullopt;
}

}  // namespace

struct ResumableBody::Entity {
    std::int32_t status = 0;
    HeaderMap headers;
    std::string statusLine;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string validatorField;
    std::string validator;
    bool coded = false;
    // A range answer that names no single range cannot be continued.
    bool continuable = true;
    // Where the caller's body starts in the entity (0, or the first byte of
    // a 206), where it must end (exclusive), and the entity's complete
    // length; -1 while unknown.
    std::int64_t start = 0;
    std::int64_t end = -1;
    std::int64_t complete = -1;
    // The request of a continuation.
    Request rangeRequest;
};

ResumableBody::ResumableBody(const Request& request, const Options& options)
    : callerRequest(request), caller(options) {}

ResumableBody::~ResumableBody() = default;

bool ResumableBody::mayRetry() {
    continuing = false;
    if (deliveredBytes == 0) {
        return true;
    }
    if (!entity || entity->validator.empty() || entity->coded || !entity->continuable || broken) {
        return false;
    }
    const std::int64_t next = entity->start + deliveredBytes;
    if (entity->end >= 0 && next >= entity->end) {
        return false;
    }
    continuing = true;
    entity->rangeRequest = callerRequest;
    // Open-ended when the body runs to the entity's end, as "bytes=S-" asks.
    std::string range = "bytes=" + std::to_string(next) + "-";
    if (entity->end >= 0 && entity->end != entity->complete) {
        range += std::to_string(entity->end - 1);
    }
    entity->rangeRequest.headers["Range"] = std::move(range);
    entity->rangeRequest.headers["If-Range"] = entity->validator;
    return true;
}

const Request& ResumableBody::request() const {
    return continuing ? entity->rangeRequest : callerRequest;
}

void ResumableBody::route(Options& options, RetryAtHead rule) {
    retryAtHead = std::move(rule);
    mode = Mode::AwaitingHead;
    offset = continuing ? deliveredBytes : 0;
    if (caller.writeCallback || caller.progressCallback || caller.headCallback || retryAtHead) {
        options.headCallback = [this](std::int32_t status, const HeaderMap& headers) {
            return onHead(status, headers);
        };
    }
    if (caller.writeCallback) {
        options.writeCallback = [this](std::string chunk) { onBody(std::move(chunk)); };
    }
    if (caller.progressCallback) {
        options.progressCallback = [this](std::int64_t received, std::int64_t total) {
            onProgress(received, total);
        };
    }
    if (continuing) {
        // A client that reports no head can only be stopped this way when its
        // body cannot be checked.
        options.isCancelled = [this] {
            return mode == Mode::Refused || mode == Mode::Overrun ||
                   (caller.isCancelled && caller.isCancelled());
        };
    }
}

bool ResumableBody::onHead(std::int32_t status, const HeaderMap& headers) {
    if (retryAtHead && retryAtHead(status, headers)) {
        mode = Mode::Drop;
        return true;
    }
    if (continuing) {
        failure = whyNotContinued(status, headers);
        mode = failure.empty() ? Mode::Continue : Mode::Refused;
        return mode == Mode::Continue;
    }
    mode = Mode::Deliver;
    deliveredBytes = 0;
    if (caller.writeCallback) {
        describeEntity(status, headers);
    }
    return caller.headCallback ? caller.headCallback(status, headers) : true;
}

// Only a streamed body is ever continued, so only its entity is described.
void ResumableBody::describeEntity(std::int32_t status, const HeaderMap& headers) {
    entity = std::make_unique<Entity>();
    entity->status = status;
    entity->headers = headers;
    // A weak ETag may not be used in If-Range (RFC 9110 section 13.1.5).
    const std::string* etag = field(headers, "ETag");
    if (etag != nullptr && !etag->empty() && etag->compare(0, 2, "W/") != 0) {
        entity->validatorField = "ETag";
        entity->validator = *etag;
    } else if (const std::string* modified = field(headers, "Last-Modified")) {
        entity->validatorField = "Last-Modified";
        entity->validator = *modified;
    }
    // Bodies arrive decoded: with a content coding, the count of delivered
    // bytes is no offset into the entity a range refers to.
    entity->coded = !identity(field(headers, "Content-Encoding"));
    if (status == 206) {
        const std::string* range = field(headers, "Content-Range");
        const std::optional<ByteRange> part =
            range != nullptr ? readContentRange(*range) : std::nullopt;
        if (part) {
            entity->start = part->first;
            entity->end = part->last + 1;
            entity->complete = part->complete;
        } else {
            entity->continuable = false;
        }
    } else if (const std::optional<std::int64_t> length = contentLength(headers)) {
        entity->end = *length;
        entity->complete = *length;
    }
}

// A 206 of the same entity (RFC 9110 section 14.4) whose range starts at the
// next byte the caller lacks, names the entity's complete length, ends within
// the caller's body, and announces as many bytes as it says it holds.
std::string ResumableBody::whyNotContinued(std::int32_t status, const HeaderMap& headers) {
    if (status != 206) {
        return "HTTP " + std::to_string(status) + " instead of 206";
    }
    const std::string* text = field(headers, "Content-Range");
    if (text == nullptr) {
        return "a 206 without Content-Range";
    }
    const std::optional<ByteRange> range = readContentRange(*text);
    const std::string named = "Content-Range \"" + *text + "\"";
    if (!range) {
        return "an unreadable " + named;
    }
    const std::int64_t next = entity->start + deliveredBytes;
    if (range->first != next) {
        return named + " does not start at byte " + std::to_string(next);
    }
    if (range->complete < 0 ? entity->complete >= 0 || entity->end < 0
                            : entity->complete >= 0 && range->complete != entity->complete) {
        return named + " does not name the complete length " +
               (entity->complete >= 0 ? std::to_string(entity->complete) : std::string("of it"));
    }
    const std::int64_t end = entity->end >= 0 ? entity->end : range->complete;
    if (range->last >= end) {
        return named + " reaches past byte " + std::to_string(end - 1);
    }
    const std::optional<std::int64_t> length = contentLength(headers);
    if (length && *length != range->last - range->first + 1) {
        return named + " with a Content-Length of " + std::to_string(*length);
    }
    const std::string* sent = field(headers, entity->validatorField.c_str());
    if (sent != nullptr && *sent != entity->validator) {
        return "another " + entity->validatorField;
    }
    if (!identity(field(headers, "Content-Encoding"))) {
        return "a content coding";
    }
    entity->end = end;
    if (entity->complete < 0) {
        entity->complete = range->complete;
    }
    attemptEnd = range->last + 1;
    return {};
}

// Bytes before any head: only a client that reports no head sends them.
void ResumableBody::startWithoutHead() {
    if (continuing) {
        // Nothing shows that these bytes continue the entity.
        mode = Mode::Refused;
        failure = "no response head to check";
        return;
    }
    // The body is the caller's, but without a validator it cannot be
    // continued.
    mode = Mode::Deliver;
    deliveredBytes = 0;
    entity.reset();
}

void ResumableBody::onBody(std::string chunk) {
    if (mode == Mode::AwaitingHead) {
        startWithoutHead();
    }
    if (mode == Mode::Continue) {
        // Bytes past the announced range belong to no byte of the entity.
        const std::int64_t room = attemptEnd - (entity->start + deliveredBytes);
        if (static_cast<std::int64_t>(chunk.size()) > room) {
            chunk.resize(static_cast<std::size_t>(room));
            mode = Mode::Overrun;
            failure = "the resumed body ran past byte " + std::to_string(attemptEnd - 1) +
                      ", where its Content-Range ends";
            deliver(std::move(chunk));
            return;
        }
    }
    if (mode == Mode::Deliver || mode == Mode::Continue) {
        deliver(std::move(chunk));
    }
}

void ResumableBody::deliver(std::string chunk) {
    if (chunk.empty()) {
        return;
    }
    const std::int64_t size = static_cast<std::int64_t>(chunk.size());
    caller.writeCallback(std::move(chunk));
    deliveredBytes += size;
}

void ResumableBody::onProgress(std::int64_t received, std::int64_t total) {
    if (mode == Mode::AwaitingHead) {
        startWithoutHead();
    }
    if (mode != Mode::Deliver && mode != Mode::Continue) {
        return;
    }
    received += offset;
    if (total > 0) {
        total += offset;
    }
    // Reports of the whole body only move forward.
    if (received < lastReceived || (received == lastReceived && total == lastTotal)) {
        return;
    }
    lastReceived = received;
    lastTotal = total;
    caller.progressCallback(received, total);
}

void ResumableBody::settle(Response& attempt) {
    if (mode == Mode::Deliver && entity && attempt.error.code != ErrorCode::Ok) {
        // A continuation may follow: keep what describes the entity.
        entity->statusLine = attempt.statusLine;
        entity->reason = attempt.reason;
        entity->fields = attempt.fields;
    }
    if (mode != Mode::Continue && mode != Mode::Overrun) {
        return;
    }
    attempt.statusCode = entity->status;
    attempt.statusLine = entity->statusLine;
    attempt.reason = entity->reason;
    attempt.headers = entity->headers;
    attempt.fields = entity->fields;
    const std::int64_t reached = entity->start + deliveredBytes;
    if (mode == Mode::Overrun) {
        broken = true;
        attempt.error = {ErrorCode::NetworkReceiveError, failure, 0};
    } else if (attempt.error.code == ErrorCode::Ok && reached != entity->end) {
        attempt.error = {ErrorCode::NetworkReceiveError,
                         "the resumed body ended at byte " + std::to_string(reached) + " of " +
                             std::to_string(entity->end),
                         0};
    }
}

void ResumableBody::explainRefusal(Response& earlier) const {
    earlier.error.message += (earlier.error.message.empty() ? "" : "; ") +
                             std::string("the rest of the body was not resumed: ") + failure;
}

}  // namespace Velgar::Networking::detail
