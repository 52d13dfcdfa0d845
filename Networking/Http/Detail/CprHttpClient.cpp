#include <Networking/Http/Detail/CprHttpClient.h>

#include <memory>
#include <utility>
#include <vector>

#include <Networking/Http/Detail/HeaderCheck.h>
#include <Networking/Http/Detail/ResponseConversion.h>
#include <Networking/Http/Detail/SessionSetup.h>

namespace Velgar::Networking {
namespace {

// The default Response when the request may not be performed, with the reason
// when there is one; nullptr when it may.
std::unique_ptr<Response> refusal(const Request& request,
                                  const std::vector<MultipartPart>* parts) {
    if (!request.url.isValid()) {
        return std::make_unique<Response>();
    }
    std::string message = refusedHeaderMessage(request.headers);
    if (message.empty() && parts != nullptr) {
        message = refusedPartMessage(*parts);
    }
    if (!message.empty()) {
        auto response = std::make_unique<Response>();
        response->error.message = std::move(message);
        return response;
    }
    return nullptr;
}

}  // namespace

CprHttpClient::CprHttpClient(ClientSettings settings) : settings_(std::move(settings)) {}

namespace {

template <typename Perform>
Response run(const Request& request, const Options& options, Perform perform,
             const std::vector<MultipartPart>* parts = nullptr) {
    if (std::unique_ptr<Response> refused = refusal(request, parts)) {
        return std::move(*refused);
    }
    const std::unique_ptr<Transport::Session> session = setupCprSession(request, options);
    return convertResponse(perform(*session));
}

}  // namespace

Response CprHttpClient::get(const Request& request, const Options& options) {
    return run(request, options, [](Transport::Session& session) { return session.get(); });
}

Response CprHttpClient::head(const Request& request, const Options& options) {
    return run(request, options, [](Transport::Session& session) { return session.head(); });
}

Response CprHttpClient::post(const Request& request, const std::vector<MultipartPart>& parts,
                             const Options& options) {
    return run(
        request, options,
        [&parts](Transport::Session& session) {
            std::vector<Transport::Part> form;
            form.reserve(parts.size());
            for (const MultipartPart& part : parts) {
                form.push_back({part.name, part.value, part.contentType});
            }
            session.setMultipart(form);
            return session.post();
        },
        &parts);
}

Response CprHttpClient::post(const Request& request, const std::string& body,
                             const Options& options) {
    return run(request, options, [&body](Transport::Session& session) {
        session.setBody(body);
        return session.post();
    });
}

}  // namespace Velgar::Networking
