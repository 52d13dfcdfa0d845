// The current user's proxy settings as WinHTTP reports them.
#include <Networking/NativeProxyProvider/ProxyQueryRecord.h>

#include <windows.h>
#include <winhttp.h>

namespace Velgar::Networking::detail {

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

}  // namespace Velgar::Networking::detail
