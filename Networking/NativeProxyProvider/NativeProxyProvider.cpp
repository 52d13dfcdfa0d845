#include <Networking/NativeProxyProvider/NativeProxyProvider.h>

#include <Networking/NativeProxyProvider/BypassList.h>
#include <Networking/NativeProxyProvider/ProxyLookup.h>
#include <Networking/NativeProxyProvider/SelectProxy.h>
#include <Networking/Url/Url.h>

#if !defined(_WIN32)
#include <Networking/NativeProxyProvider/Linux/AutoConfigScriptCache.h>
#endif

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <map>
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
            &bypassedByWinHttpList, nullptr};
#else
    auto scripts = std::make_shared<AutoConfigScriptCache>();
    return {&queryCurrentUserProxy, &releaseProxyText, autoConfigScriptRunner(scripts),
            &bypassedByNoProxyList,
            [scripts](const std::string& scriptUrl) { return scripts->pendingFetch(scriptUrl); }};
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

UrlText readUrlText(const std::string& text) {
    UrlText read;
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos) {
        return read;
    }
    read.protocol = text.substr(0, schemeEnd);
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = std::min(text.find_first_of("/?#", authorityStart), text.size());
    std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    // An IPv6 literal's colons are inside its brackets.
    const std::size_t hostEnd = authority.compare(0, 1, "[") == 0
                                    ? std::min(authority.find(']'), authority.size() - 1) + 1
                                    : std::min(authority.find(':'), authority.size());
    read.host = authority.substr(0, hostEnd);
    if (hostEnd < authority.size() && authority[hostEnd] == ':') {
        read.port = authority.substr(hostEnd + 1);
    }
    const std::size_t pathEnd = std::min(text.find_first_of("?#", authorityEnd), text.size());
    read.path = text.substr(authorityEnd, pathEnd - authorityEnd);
    read.readable = !read.protocol.empty() && !read.host.empty();
    return read;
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

struct ProxyLookup::Settings {
    bool autoDetect = false;
    std::string scriptUrl;
    std::optional<std::string> list;
    std::string bypass;
    bool directOtherwise = false;
    std::map<std::string, std::pair<std::string, std::string>> credentials;
    bool delivered = false;
};

ProxyLookup::Settings ProxyLookup::readSettings() {
    Settings settings;
    std::lock_guard<std::mutex> lock(mutex_);
    releaseStrings();
    record_.directOtherwise = false;
    record_.credentials.clear();
    if (!query_.query(record_)) {
        return settings;
    }
    settings.delivered = true;
    settings.autoDetect = record_.autoDetect;
    if (record_.autoConfigUrl != nullptr) {
        settings.scriptUrl = unitsToUtf8(record_.autoConfigUrl);
    }
    if (record_.proxy != nullptr) {
        settings.list = unitsToUtf8(record_.proxy);
    }
    if (record_.proxyBypass != nullptr) {
        settings.bypass = unitsToUtf8(record_.proxyBypass);
    }
    settings.directOtherwise = record_.directOtherwise;
    settings.credentials = std::move(record_.credentials);
    return settings;
}

IProxyProvider::Proxy ProxyLookup::select(const Settings& settings, const std::string& url) {
    if (!settings.delivered) {
        return {};
    }
    const auto withCredentials = [&settings](IProxyProvider::Proxy proxy) {
        const auto found =
            settings.credentials.find(proxy.host + ":" + std::to_string(proxy.port));
        if (found != settings.credentials.end() && !proxy.host.empty()) {
            proxy.user = found->second.first;
            proxy.password = found->second.second;
        }
        return proxy;
    };
    const UrlText target = readUrlText(url);
    if (!target.readable) {
        // Neither a script nor the bypass list can judge it; the list still
        // serves its protocol.
        LOG(ERROR) << "Error getting system proxy"
                   << ": the URL names no protocol and host to look the proxy up for";
        return settings.list ? withCredentials(selectProxy(*settings.list, target.protocol))
                             : IProxyProvider::Proxy{};
    }
    IProxyProvider::Proxy direct;
    if (settings.directOtherwise) {
        direct.type = IProxyProvider::ProxyType::Direct;
    }
    // The script may take a while (a fetch, a run); other lookups need not
    // wait for it.
    if ((settings.autoDetect || !settings.scriptUrl.empty()) && query_.automatic) {
        if (std::optional<std::string> answer =
                query_.automatic(settings.autoDetect, settings.scriptUrl, url)) {
            // "" is the script's DIRECT.
            return answer->empty() ? direct : withCredentials(selectProxy(*answer, target.protocol));
        }
    }
    if (!settings.list) {
        return direct;
    }
    if (!settings.bypass.empty() && query_.bypassed) {
        Url parsed;
        parsed.setProtocol(target.protocol);
        parsed.setHost(target.host);
        parsed.setPort(target.port);
        if (query_.bypassed(settings.bypass, parsed)) {
            return direct;
        }
    }
    IProxyProvider::Proxy chosen = selectProxy(*settings.list, target.protocol);
    if (chosen.type == IProxyProvider::ProxyType::NoProxy && chosen.host.empty()) {
        return direct;
    }
    return withCredentials(std::move(chosen));
}

IProxyProvider::Proxy ProxyLookup::getProxy(const std::string& url) {
    try {
        return select(readSettings(), url);
    } catch (const std::exception& error) {
        LOG(ERROR) << "Error getting system proxy" << error.what();
        return {};
    }
}

ProxyLookup::Answer ProxyLookup::getProxyOrFetch(const std::string& url) {
    Answer answer;
    try {
        const Settings settings = readSettings();
        // Only a script address is fetched here; automatic detection, where
        // the platform offers it, finds its script itself.
        if (!settings.scriptUrl.empty() && query_.automatic && query_.pendingFetch &&
            readUrlText(url).readable) {
            answer.fetchFirst = query_.pendingFetch(settings.scriptUrl);
            if (answer.fetchFirst) {
                return answer;
            }
        }
        answer.proxy = select(settings, url);
    } catch (const std::exception& error) {
        LOG(ERROR) << "Error getting system proxy" << error.what();
        answer = Answer{};
    }
    return answer;
}

AutoConfigFetch::~AutoConfigFetch() = default;

}  // namespace detail

struct NativeProxyProvider::Impl {
    detail::ProxyLookup lookup{detail::platformProxyQuery()};
};

detail::ProxyLookup& detail::lookupOf(const NativeProxyProvider& provider) {
    return provider.impl_->lookup;
}

NativeProxyProvider::NativeProxyProvider() : impl_(std::make_unique<Impl>()) {}

NativeProxyProvider::~NativeProxyProvider() = default;

IProxyProvider::Proxy NativeProxyProvider::getProxy(const std::string& url) const {
    return impl_->lookup.getProxy(url);
}

}  // namespace Velgar::Networking
