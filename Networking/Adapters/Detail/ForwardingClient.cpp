/*
 * Funnels the public operations into the one virtual forward, which returns the response straight
 * to the caller. The Call is a temporary that points at the arguments, so it is valid only until
 * forward returns and must not be kept.
 */
#include <Networking/Adapters/Detail/ForwardingClient.h>

namespace Velgar::Networking::detail {

ForwardingClient::~ForwardingClient() = default;

Response ForwardingClient::get(const Request& request, const Options& options) {
    return forward(Call::get(request, options));
}

Response ForwardingClient::head(const Request& request, const Options& options) {
    return forward(Call::head(request, options));
}

Response ForwardingClient::post(const Request& request, const std::vector<MultipartPart>& parts,
                                const Options& options) {
    return forward(Call::post(request, parts, options));
}

Response ForwardingClient::post(const Request& request, const std::string& body,
                                const Options& options) {
    // The string body selects the Call::post overload tagged PostBody, so parts_ stays null.
    return forward(Call::post(request, body, options));
}

Response ForwardingClient::send(const Request& request, const std::string& method,
                                const std::string& body, const Options& options) {
    return forward(Call::send(request, method, body, options));
}

}  // namespace Velgar::Networking::detail
