#include <Networking/NativeProxyProvider/NativeProxyProvider.h>

#include <Networking/NativeProxyProvider/BypassList.h>
#include <Networking/NativeProxyProvider/ProxyLookup.h>
#include <Networking/NativeProxyProvider/SelectProxy.h>
#include <Networking/Url/Url.h>

#if !defined(_WIN32)
#include <Networking/NativeProxyProvider/Linux/AutoConfigScriptCache.h>
#endif

#include <glog/logging.h>

#include <cstdint>
#include <exception>
#include <utility>

namespace Velgar::Networking {

// Out of line so that the interface's vtable lives in, and is exported from,
// the library.
IProxyProvider::~IProxyProvider() = default;

namespace detail {

ProxyQuery platformProxyQuery() {
#if defined(_WIN32)
    return {&queryCurrentUserProxy, &releaseProxyText, &automaticProxyForUrl,
            &bypassedByWinHttpList};
#else
    return {&queryCurrentUserProxy, &releaseProxyText, autoConfigScriptRunner(),
            &bypassedByNoProxyList};
#endif
}

std::string unitsToUtf8(const ProxyChar* text) {
    std::string utf8;
    for (; *text != 0; ++text) {
        const auto unit = static_cast<std::uint16_t>(*text);
        if (unit < 0x80) {
            utf8 += static_cast<char>(unit);
        } else if (unit < 0x800) {
            utf8 += static_cast<char>(0xC0 | (unit >> 6));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (unit >> 12));
            utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return utf8;
}

ProxyLookup::ProxyLookup(ProxyQuery query) : query_(std::move(query)) {}

ProxyLookup::~ProxyLookup() {
    releaseStrings();
}

void ProxyLookup::releaseStrings() {
    // Each pointer is cleared before its string goes, so nothing is released twice.
    for (ProxyChar** text : {&record_.autoConfigUrl, &record_.proxy, &record_.proxyBypass}) {
        if (ProxyChar* released = std::exchange(*text, nullptr)) {
            query_.release(released);
        }
    }
}

IProxyProvider::Proxy ProxyLookup::lookUp(const std::string& url) {
    bool autoDetect = false;
    std::string scriptUrl;
    std::optional<std::string> list;
    std::string bypass;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        releaseStrings();
        if (!query_.query(record_)) {
            return {};
        }
        autoDetect = record_.autoDetect;
        if (record_.autoConfigUrl != nullptr) {
            scriptUrl = unitsToUtf8(record_.autoConfigUrl);
        }
        if (record_.proxy != nullptr) {
            list = unitsToUtf8(record_.proxy);
        }
        if (record_.proxyBypass != nullptr) {
            bypass = unitsToUtf8(record_.proxyBypass);
        }
    }
    // The script may take a while (a fetch, a run); other lookups need not
    // wait for it.
    const Url parsed(url);
    if ((autoDetect || !scriptUrl.empty()) && query_.automatic) {
        if (std::optional<std::string> answer = query_.automatic(autoDetect, scriptUrl, url)) {
            return selectProxy(*answer, parsed.protocol());
        }
    }
    if (!list || (!bypass.empty() && query_.bypassed && query_.bypassed(bypass, parsed))) {
        return {};
    }
    return selectProxy(*list, parsed.protocol());
}

IProxyProvider::Proxy ProxyLookup::getProxy(const std::string& url) {
    try {
        return lookUp(url);
    } catch (const std::exception& error) {
        LOG(ERROR) << "Error getting system proxy" << error.what();
        return {};
    }
}

}  // namespace detail

struct NativeProxyProvider::Impl {
    detail::ProxyLookup lookup{detail::platformProxyQuery()};
};

NativeProxyProvider::NativeProxyProvider() : impl_(std::make_unique<Impl>()) {}

NativeProxyProvider::~NativeProxyProvider() = default;

IProxyProvider::Proxy NativeProxyProvider::getProxy(const std::string& url) const {
    return impl_->lookup.getProxy(url);
}

}  // namespace Velgar::Networking
