/*
 * Builds the body in one string, escaping names and values.
 */
#include <Networking/Url/FormEncoding.h>

#include <Networking/Url/Detail/PercentEncoding.h>

namespace Velgar::Networking {

std::string encodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // Each pair adds at least its "=", so a body still empty means this is the first pair.
        if (!body.empty()) {
            body += '&';
        }
        detail::appendPercentEncoded(body, name);
        body += '=';
        detail::appendPercentEncoded(body, value);
    }
    return body;
}

}  // namespace Velgar::Networking
