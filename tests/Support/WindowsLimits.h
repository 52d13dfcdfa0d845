// What a Windows build or Wine cannot carry out, for the tests that skip
// because of it; each skip names its limit:
//
//   if (Velgar::Testing::underWine()) {
//       GTEST_SKIP() << Velgar::Testing::wineAcceptsAnyCertificate;
//   }
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

namespace Velgar::Testing {

inline bool underWine() {
#if defined(_WIN32)
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

inline bool onWindows() {
#if defined(_WIN32)
    return true;
#else
    return false;
#endif
}

inline const char* const wineAcceptsAnyCertificate =
    "Wine's Schannel checks no certificate when no CA file is given";
inline const char* const schannelChecksDnsNamesOnly =
    "curl 7.88's Schannel matches a certificate's DNS names only, and this server's "
    "certificate names the address 127.0.0.1 (SchannelTest covers HTTPS through localhost)";
inline const char* const schannelTakesNoPem =
    "Schannel reads client certificates from PKCS#12 files, not PEM (SchannelTest covers them)";
inline const char* const wineOwnDescriptors =
    "Wine opens and closes descriptors of its own, so the process's descriptor count does not "
    "follow the library's sockets";

}  // namespace Velgar::Testing
