// The query the provider makes on Linux: the desktop's proxy settings, handed
// over in the record WinHTTP fills on Windows.
#include <Networking/NativeProxyProvider/Linux/DesktopProxySettings.h>
#include <Networking/NativeProxyProvider/ProxyQueryRecord.h>

#include <algorithm>
#include <memory>
#include <string>

namespace Velgar::Networking::detail {
namespace {

void appendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            c = lead & 0x1F;
            smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            c = lead & 0x0F;
            smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            c = lead & 0x07;
            smallest = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        valid = valid && c >= smallest && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (valid) {
            appendCodePoint(out, c);
            i += length;
        } else {
            out += u'\uFFFD';
            ++i;
        }
    }
    return out;
}

std::unique_ptr<ProxyChar[]> allocateUnits(const std::optional<std::string>& text) {
    if (!text) {
        return nullptr;
    }
    const std::u16string units = toUtf16(*text);
    auto copy = std::make_unique<ProxyChar[]>(units.size() + 1);
    std::copy(units.begin(), units.end(), copy.get());
    copy[units.size()] = 0;
    return copy;
}

}  // namespace

bool queryCurrentUserProxy(ProxyQueryRecord& record) {
    const ProxySettings settings = currentDesktopProxySettings();
    // Every string is built before any is handed over, so a failed
    // allocation leaves the record untouched.
    std::unique_ptr<ProxyChar[]> autoConfigUrl = allocateUnits(
        settings.autoConfigUrl.empty() ? std::nullopt : std::optional(settings.autoConfigUrl));
    std::unique_ptr<ProxyChar[]> proxy = allocateUnits(settings.list);
    std::unique_ptr<ProxyChar[]> proxyBypass = allocateUnits(settings.bypass);
    record.autoDetect = false;
    record.autoConfigUrl = autoConfigUrl.release();
    record.proxy = proxy.release();
    record.proxyBypass = proxyBypass.release();
    record.directOtherwise = settings.directOtherwise;
    record.credentials = settings.credentials;
    return true;
}

void releaseProxyText(ProxyChar* text) {
    delete[] text;
}

}  // namespace Velgar::Networking::detail
