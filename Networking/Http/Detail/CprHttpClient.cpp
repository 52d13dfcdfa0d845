#include <Networking/Http/Detail/CprHttpClient.h>

#include <exception>
#include <utility>
#include <vector>

#include <Networking/Http/Detail/HeaderCheck.h>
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

CprHttpClient::CprHttpClient(ClientSettings settings)
    : context_(std::make_shared<ClientContext>(std::move(settings))) {}

namespace {

// One request from checks to conversion. An exception a callback threw inside
// the transfer leaves only after the session is cleaned up.
Response run(const ClientContext& context, const Request& request, const Options& options,
             const std::string& method, const std::string* body,
             const std::vector<MultipartPart>* parts) {
    if (!request.url.isValid()) {
        return refusedWith("the request URL is not valid");
    }
    std::string refused = refusedHeaderMessage(request.headers);
    if (refused.empty() && parts != nullptr) {
        refused = refusedPartMessage(*parts);
    }
    if (!refused.empty()) {
        return refusedWith(std::move(refused));
    }
    std::string proxyProblem;
    if (!readProxyOption(options.proxy, proxyProblem)) {
        Response response = refusedWith(std::move(proxyProblem));
        response.error.code = ErrorCode::ProxyResolutionFailure;
        return response;
    }
    RequestTarget target = readRequestTarget(request.url);
    if (!target.refusal.empty()) {
        return refusedWith(std::move(target.refusal));
    }
    if (!target.url) {
        TransferResult unreadable;
        unreadable.error = TransportError::InvalidUrlFormat;
        unreadable.message = std::move(target.message);
        return convertResponse(std::move(unreadable));
    }
    std::exception_ptr failure;
    // The session ends before the result goes on (which is built in place).
    TransferResult result = [&] {
        const std::unique_ptr<Session> session =
            setupCprSession(context, std::move(target), request, options);
        TransferResult performed = session->perform(method, body, parts);
        failure = session->failure();
        return performed;
    }();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return convertResponse(std::move(result));
}

}  // namespace

Response CprHttpClient::get(const Request& request, const Options& options) {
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
    std::string refused = refusedMethodMessage(method);
    if (!refused.empty()) {
        return refusedWith(std::move(refused));
    }
    return run(*context_, request, options, method, &body, nullptr);
}

}  // namespace Velgar::Networking::detail
