// The current user's proxy settings as WinHTTP reports them, and WinHTTP's
// answer for one URL when those settings call for automatic configuration.
#include <Networking/NativeProxyProvider/ProxyQueryRecord.h>

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

namespace Velgar::Networking::detail {
namespace {

struct InternetHandleClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

std::wstring toWide(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                            length);
    }
    return wide;
}

std::string toUtf8(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return std::string();
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(length - 1));
    return utf8;
}

}  // namespace

bool queryCurrentUserProxy(ProxyQueryRecord& record) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        return false;
    }
    record.autoDetect = config.fAutoDetect != FALSE;
    record.autoConfigUrl = config.lpszAutoConfigUrl;
    record.proxy = config.lpszProxy;
    record.proxyBypass = config.lpszProxyBypass;
    return true;
}

void releaseProxyText(ProxyChar* text) {
    GlobalFree(text);
}

std::optional<std::string> automaticProxyForUrl(bool autoDetect, const std::string& scriptUrl,
                                                const std::string& url) {
    const InternetHandle session(WinHttpOpen(L"OrbNetworking", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        return std::nullopt;
    }
    const std::wstring wideScriptUrl = toWide(scriptUrl);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!wideScriptUrl.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = wideScriptUrl.c_str();
    }
    // Never hand the user's credentials to whoever serves the script.
    options.fAutoLogonIfChallenged = FALSE;

    WINHTTP_PROXY_INFO info{};
    const std::wstring wideUrl = toWide(url);
    if (!WinHttpGetProxyForUrl(session.get(), wideUrl.c_str(), &options, &info)) {
        return std::nullopt;
    }
    std::string list;
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) {
        list = toUtf8(info.lpszProxy);
    }
    for (LPWSTR text : {info.lpszProxy, info.lpszProxyBypass}) {
        if (text != nullptr) {
            GlobalFree(text);
        }
    }
    return list;
}

}  // namespace Velgar::Networking::detail
