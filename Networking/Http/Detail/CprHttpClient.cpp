/*
 * Carries out requests on two roads: the blocking calls end in run(), which opens a session and
 * waits, and the start() overloads end in startOn(), which hands the request to a loop. Both roads
 * pass refusalOf() first, which also reads the target that the session or the LoopRequest then
 * takes over. A refusal is an ordinary Response, returned by a blocking call and given to `done`
 * on a loop. Methods named by the caller are checked even before that.
 */
#include <Networking/Http/Detail/CprHttpClient.h>

#include <exception>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include <Networking/Http/Detail/HeaderCheck.h>
#include <Networking/Http/Detail/LoopRequest.h>
#include <Networking/Http/Detail/ProxyChoice.h>
#include <Networking/Http/Detail/ResponseConversion.h>
#include <Networking/Http/Detail/SessionSetup.h>

namespace Velgar::Networking::detail {
namespace {

// Every refusal, before or inside the transport, takes the one road through
// the conversion: NotPerformed with the message.
Response refusedWith(std::string message) {
    TransferResult refused;
    refused.refusal = std::move(message);
    return convertResponse(std::move(refused));
}

}  // namespace

// Held by shared_ptr because a LoopRequest keeps a reference of its own and may outlive this
// client.
CprHttpClient::CprHttpClient(ClientSettings settings)
    : context_(std::make_shared<ClientContext>(std::move(settings))) {}

namespace {

// The checks before anything is sent, alike for a blocking call and one on a
// loop: the refusal, or nothing and the request's target.
std::optional<Response> refusalOf(const Request& request, const Options& options,
                                  const std::vector<MultipartPart>* parts, RequestTarget& target) {
    // The order of the checks decides which problem is reported when a request has several: URL,
    // headers, parts, proxy, then target.
    if (!request.url.isValid()) {
        return refusedWith("the request URL is not valid");
    }
    std::string refused = refusedHeaderMessage(request.headers);
    if (refused.empty() && parts != nullptr) {
        refused = refusedPartMessage(*parts);
        // A part's file is opened only while nothing has been refused, so an earlier problem keeps
        // its message. The stream is a temporary that closes at once; the file is opened here just
        // to see that it can be.
        for (const MultipartPart& part : *parts) {
            // libcurl would only say "Failed to open/read local data".
            if (refused.empty() && !part.filePath.empty() && !std::ifstream(part.filePath)) {
                refused = "Multipart part \"" + printable(part.name) + "\": cannot read the file \"" +
                          printable(part.filePath) + "\"";
            }
        }
    }
    if (!refused.empty()) {
        return refusedWith(std::move(refused));
    }
    std::string proxyProblem;
    // Only the verdict counts here: the choice that was read is dropped. The code is replaced
    // after the conversion so that a caller can tell a bad proxy option from the other refusals.
    if (!readProxyOption(options.proxy, proxyProblem)) {
        Response response = refusedWith(std::move(proxyProblem));
        response.error.code = ErrorCode::ProxyResolutionFailure;
        return response;
    }
    target = readRequestTarget(request.url);
    if (!target.refusal.empty()) {
        return refusedWith(std::move(target.refusal));
    }
    // Reached when the target was not refused and yet gave no URL: this goes through the
    // conversion as a transport error with the target's own message, not as a refusal.
    if (!target.url) {
        TransferResult unreadable;
        unreadable.error = TransportError::InvalidUrlFormat;
        unreadable.message = std::move(target.message);
        return convertResponse(std::move(unreadable));
    }
    return std::nullopt;
}

// One request from checks to conversion. An exception a callback threw inside
// the transfer leaves only after the session is cleaned up.
Response run(const ClientContext& context, const Request& request, const Options& options,
             const std::string& method, const std::string* body,
             const std::vector<MultipartPart>* parts) {
    RequestTarget target;
    // `target` may be used only when nothing is refused; the session then takes it over by move.
    if (std::optional<Response> refused = refusalOf(request, options, parts, target)) {
        return std::move(*refused);
    }
    std::exception_ptr failure;
    // The session ends before the result goes on (which is built in place).
    TransferResult result = [&] {
        const std::unique_ptr<Session> session =
            setupCprSession(context, std::move(target), request, options);
        TransferResult performed = session->perform(method, body, parts);
        // Fetched while the session still exists, since the session holds it; the exception_ptr
        // keeps the exception alive after the session is destroyed at the end of the lambda.
        failure = session->failure();
        return performed;
    }();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return convertResponse(std::move(result));
}

// The same on a loop; a refusal is its completion, on the next drive.
TransferId startOn(TransferLoop& loop, const std::shared_ptr<ClientContext>& context,
                   LoopCall call, std::function<void(Response)> done) {
    LoopCore& core = LoopCore::of(loop);
    RequestTarget target;
    // Points into `call`, so it must not be used once `call` is moved from below.
    const std::vector<MultipartPart>* parts = call.hasParts ? &call.parts : nullptr;
    if (std::optional<Response> refused = refusalOf(call.request, call.options, parts, target)) {
        return answerOnLoop(core, std::move(*refused), std::move(done));
    }
    return LoopRequest::start(core, context, std::move(call), std::move(target), std::move(done));
}

}  // namespace

Response CprHttpClient::get(const Request& request, const Options& options) {
    // A null body means none at all, whereas send() passes a pointer even to an empty string.
    return run(*context_, request, options, "GET", nullptr, nullptr);
}

Response CprHttpClient::head(const Request& request, const Options& options) {
    return run(*context_, request, options, "HEAD", nullptr, nullptr);
}

Response CprHttpClient::post(const Request& request, const std::vector<MultipartPart>& parts,
                             const Options& options) {
    return run(*context_, request, options, "POST", nullptr, &parts);
}

Response CprHttpClient::post(const Request& request, const std::string& body,
                             const Options& options) {
    return run(*context_, request, options, "POST", &body, nullptr);
}

Response CprHttpClient::send(const Request& request, const std::string& method,
                             const std::string& body, const Options& options) {
    // send() and the start() that takes a method are given one by the caller; the other calls pass
    // fixed names, which need no check.
    std::string refused = refusedMethodMessage(method);
    if (!refused.empty()) {
        return refusedWith(std::move(refused));
    }
    return run(*context_, request, options, method, &body, nullptr);
}

TransferId CprHttpClient::start(TransferLoop& loop, const Request& request,
                                const std::string& method, const std::string& body,
                                const Options& options, std::function<void(Response)> done) {
    std::string refused = refusedMethodMessage(method);
    if (!refused.empty()) {
        // The caller still gets an id, and hears of the refusal through `done` like any other
        // outcome.
        return answerOnLoop(LoopCore::of(loop), refusedWith(std::move(refused)), std::move(done));
    }
    LoopCall call;
    call.request = request;
    call.options = options;
    call.method = method;
    // As send() does.
    call.hasBody = true;
    call.body = body;
    return startOn(loop, context_, std::move(call), std::move(done));
}

TransferId CprHttpClient::start(TransferLoop& loop, const Request& request,
                                const std::vector<MultipartPart>& parts, const Options& options,
                                std::function<void(Response)> done) {
    LoopCall call;
    call.request = request;
    call.options = options;
    call.method = "POST";
    // A flag of its own, so that an empty list of parts is still passed on as a form, just as the
    // blocking post() passes it.
    call.hasParts = true;
    call.parts = parts;
    return startOn(loop, context_, std::move(call), std::move(done));
}

}  // namespace Velgar::Networking::detail
