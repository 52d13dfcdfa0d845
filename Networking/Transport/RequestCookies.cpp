#include <Networking/Transport/RequestCookies.h>

#include <Networking/Transport/Encoding.h>

namespace Velgar::Networking::detail {

std::string cookieFieldValue(const std::map<std::string, std::string>& cookies) {
    std::string field;
    std::size_t plain = 0;  // the length without escapes, which are rare
    for (const auto& [name, value] : cookies) {
        plain += name.size() + value.size() + 3;
    }
    field.reserve(plain);
    for (const auto& [name, value] : cookies) {
        if (!field.empty()) {
            field += "; ";
        }
        field += encodeCookieName(name);
        field += '=';
        field += encodeCookieValue(value);
    }
    return field;
}

}  // namespace Velgar::Networking::detail
