/*
 * Supplies the fallback send for clients that don't override it, and the factory that picks a
 * client by type. The fallback checks the method, then calls the virtual get, head or post, so the
 * derived client does the work.
 */
#include <Networking/Http/HttpClient.h>

#include <stdexcept>

#include <Networking/Http/Detail/CprHttpClient.h>
#include <Networking/Http/Detail/HeaderCheck.h>
#include <Networking/Http/Detail/StubHttpClient.h>

namespace Velgar::Networking {

// Out of line so that the interface's vtable and type information live in, and
// are exported from, the library.
IHttpClient::~IHttpClient() = default;

Response IHttpClient::send(const Request& request, const std::string& method,
                           const std::string& body, const Options& options) {
    std::string refused = detail::refusedMethodMessage(method);
    if (refused.empty()) {
        // The comparison is case-sensitive: "get" matches none of the three and, if not refused
        // earlier, is reported as unsupported. For GET and HEAD the body is dropped without
        // notice.
        if (method == "GET") {
            return get(request, options);
        }
        if (method == "HEAD") {
            return head(request, options);
        }
        if (method == "POST") {
            return post(request, body, options);
        }
        refused = "HTTP method \"" + method + "\" is not supported by this client";
    }
    Response response;
    response.error.message = std::move(refused);
    return response;
}

std::unique_ptr<IHttpClient> createHttpClient(HttpClientType type) {
    return createHttpClient(type, ClientSettings{});
}

std::unique_ptr<IHttpClient> createHttpClient(HttpClientType type, const ClientSettings& settings) {
    switch (type) {
        case HttpClientType::Cpr:
            return std::make_unique<detail::CprHttpClient>(settings);
        case HttpClientType::Stub:
            return std::make_unique<detail::StubHttpClient>();
    }
    // Reached when a number outside the enumerators was cast to the type, such as 2.
    throw std::runtime_error("Unknown HttpClientType provided");
}

}  // namespace Velgar::Networking
