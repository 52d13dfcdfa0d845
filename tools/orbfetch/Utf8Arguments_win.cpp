// The command line as UTF-8 on Windows, where main's argv holds the ANSI code
// page's reading of it (a name outside that code page would be lost).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace Orbfetch {

std::vector<std::string> utf8Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i) {
        const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), length, nullptr, nullptr);
        utf8.resize(utf8.size() - 1);
        arguments.push_back(std::move(utf8));
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace Orbfetch
