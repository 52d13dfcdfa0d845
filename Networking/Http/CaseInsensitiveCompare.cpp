/*
 * Orders strings by their lower-cased bytes; the first differing pair decides, and length settles
 * the rest.
 */
#include <Networking/Http/CaseInsensitiveCompare.h>

#include <cctype>

namespace Velgar::Networking {

bool CaseInsensitiveCompare::operator()(const std::string& a, const std::string& b) const {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) {
            continue;  // equal bytes lower-case alike; header names share long prefixes
        }
        const int left = std::tolower(static_cast<unsigned char>(a[i]));
        // tolower() is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        const int right = std::tolower(static_cast<unsigned char>(b[i]));
        if (left != right) {
            return left < right;
        }
    }
    // A prefix sorts first: "Accept" before "accept-encoding". Equal lengths give false both ways,
    // which a map reads as one key.
    return a.size() < b.size();
}

}  // namespace Velgar::Networking
