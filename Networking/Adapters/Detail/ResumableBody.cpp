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
    std::int64_t length = -1;
    // The request of a continuation.
    Request rangeRequest;
};

ResumableBody::ResumableBody(const Request& request, const Options& options)
    : callerRequest(request), caller(options) {}

ResumableBody::~ResumableBody() = default;

bool ResumableBody::mayRetry() {
    continuing = false;
    if (deliveredBytes == 0 || callerRequest.headers.count("Range") != 0) {
        return true;
    }
    if (!entity || entity->validator.empty() || entity->coded) {
        return false;
    }
    continuing = true;
    entity->rangeRequest = callerRequest;
    entity->rangeRequest.headers["Range"] = "bytes=" + std::to_string(deliveredBytes) + "-";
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
            return mode == Mode::Refused || (caller.isCancelled && caller.isCancelled());
        };
    }
}

bool ResumableBody::onHead(std::int32_t status, const HeaderMap& headers) {
    if (retryAtHead && retryAtHead(status, headers)) {
        mode = Mode::Drop;
        return true;
    }
    if (continuing) {
        mode = continues(status, headers) ? Mode::Continue : Mode::Refused;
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
    if (const std::string* length = field(headers, "Content-Length")) {
        std::string_view text = trimmed(*length);
        const std::optional<std::int64_t> value = takeNumber(text);
        if (value && text.empty()) {
            entity->length = *value;
        }
    }
}

// A 206 of the same entity whose range starts where the caller's body stopped
// (RFC 9110 section 14.4).
bool ResumableBody::continues(std::int32_t status, const HeaderMap& headers) const {
    if (status != 206) {
        return false;
    }
    const std::string* range = field(headers, "Content-Range");
    if (range == nullptr) {
        return false;
    }
    std::string_view text = trimmed(*range);
    if (!startsWithIgnoringCase(text, "bytes ")) {
        return false;
    }
    text.remove_prefix(6);
    const std::optional<std::int64_t> first = takeNumber(text);
    if (!first || *first != deliveredBytes || text.empty() || text.front() != '-') {
        return false;
    }
    text.remove_prefix(1);
    const std::optional<std::int64_t> last = takeNumber(text);
    if (!last || *last < *first || text.empty() || text.front() != '/') {
        return false;
    }
    text.remove_prefix(1);
    if (text != "*") {
        const std::optional<std::int64_t> length = takeNumber(text);
        if (!length || !text.empty() || *length <= *last ||
            (entity->length >= 0 && *length != entity->length)) {
            return false;
        }
    }
    const std::string* sent = field(headers, entity->validatorField.c_str());
    if (sent != nullptr && *sent != entity->validator) {
        return false;
    }
    return identity(field(headers, "Content-Encoding"));
}

// Bytes before any head: only a client that reports no head sends them.
void ResumableBody::startWithoutHead() {
    if (continuing) {
        // Nothing shows that these bytes continue the entity.
        mode = Mode::Refused;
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
    if (mode == Mode::Deliver || mode == Mode::Continue) {
        const std::int64_t size = static_cast<std::int64_t>(chunk.size());
        caller.writeCallback(std::move(chunk));
        deliveredBytes += size;
    }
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
    if (mode == Mode::Continue) {
        attempt.statusCode = entity->status;
        attempt.statusLine = entity->statusLine;
        attempt.reason = entity->reason;
        attempt.headers = entity->headers;
        attempt.fields = entity->fields;
    }
}

}  // namespace Velgar::Networking::detail
