/*
 * Orders the names of a HeaderMap: the first pair of bytes that still differs once lower-cased
 * decides, and the length decides when the shorter name runs out.
 */
#include <Networking/Http/CaseInsensitiveCompare.h>

#include <Networking/Detail/AsciiCase.h>

namespace Velgar::Networking {

bool CaseInsensitiveCompare::operator()(const std::string& a, const std::string& b) const {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) {
            continue;  // equal bytes lower-case alike; header names share long prefixes
        }
        // Compared unsigned, so that bytes from 0x80 up sort after ASCII on every platform.
        const auto left = static_cast<unsigned char>(detail::asciiLower(a[i]));
        const auto right = static_cast<unsigned char>(detail::asciiLower(b[i]));
        if (left != right) {
            return left < right;
        }
    }
    // "Accept" sorts before "Accept-Encoding"; equal lengths give false both ways, hence one key.
    return a.size() < b.size();
}

}  // namespace Velgar::Networking
