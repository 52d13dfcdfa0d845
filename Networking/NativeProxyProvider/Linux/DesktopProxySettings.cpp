/*
 * Picks the desktop's proxy settings by asking GNOME, then KDE, then the environment, and matches
 * desktop names for such sources.
 */
#include <Networking/NativeProxyProvider/Linux/DesktopProxySettings.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace Velgar::Networking::detail {

bool desktopNamed(const char* currentDesktop, std::initializer_list<const char*> names) {
    if (currentDesktop == nullptr) {
        return false;
    }
    const char* start = currentDesktop;
    while (true) {
        const char* end = std::strchr(start, ':');
        const std::size_t length = end ? static_cast<std::size_t>(end - start) : std::strlen(start);
        // Each part between colons is compared by itself: "ubuntu:GNOME" matches "gnome" at the
        // second, and "X-Cinnamon" is compared as "Cinnamon".
        std::string name(start, length);
        if (strncasecmp(name.c_str(), "X-", 2) == 0) {
            name.erase(0, 2);
        }
        for (const char* candidate : names) {
            if (strcasecmp(name.c_str(), candidate) == 0) {
                return true;
            }
        }
        if (end == nullptr) {
            return false;
        }
        start = end + 1;
    }
}

ProxySettings currentDesktopProxySettings() {
    // Settings without any proxy still count as an answer, so GNOME's mode "none" keeps the
    // environment variables from being read.
    if (std::optional<ProxySettings> gnome = gnomeProxySettings()) {
        return *gnome;
    }
    if (std::optional<ProxySettings> kde = kdeProxySettings()) {
        return *kde;
    }
    return environmentProxySettings();
}

}  // namespace Velgar::Networking::detail
