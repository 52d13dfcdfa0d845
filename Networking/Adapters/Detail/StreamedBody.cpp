/*
 * Tells whether a call's request body can be sent again, and rewinds a streamed one just before
 * that.
 */
#include <Networking/Adapters/Detail/StreamedBody.h>

#include <string>

#include <Networking/Http/Detail/RequestCallbacks.h>

namespace Velgar::Networking::detail {

bool streamsBody(const Call& call) {
    const Operation operation = call.operation();
    return call.options().readCallback &&
           (operation == Operation::PostBody || operation == Operation::Send) &&
           call.method() != "HEAD";
}

bool canResendBody(const Call& call) {
    return !streamsBody(call) || static_cast<bool>(call.options().rewindCallback);
}

// May run the caller's rewind, so the retrying adapters test it last, once every other condition
// allows a further attempt.
bool mayResendBody(const Call& call, Response& attempt) {
    std::string why;
    if (!streamsBody(call) || rewindStreamedBody(call.options(), why)) {
        return true;
    }
    std::string& message = attempt.error.message;
    // Keeps the attempt's own message: "timed out" becomes "timed out; not retried: " and the
    // reason.
    message += message.empty() ? "Not retried: " : "; not retried: ";
    message += why;
    return false;
}

}  // namespace Velgar::Networking::detail
