// KDE Plasma keeps its proxy settings in kioslaverc, an INI file:
//
//   [Proxy Settings]
//   ProxyType=1                 0 none, 1 manual, 2 script, 3 WPAD, 4 environment
//   httpProxy=http://proxy.example 8080
//   httpsProxy=http://proxy.example:8443
//   NoProxyFor=localhost,.corp.example
//   Proxy Config Script=http://config.example/proxy.pac
#include <Networking/NativeProxyProvider/Linux/DesktopProxySettings.h>
#include <Networking/NativeProxyProvider/Linux/ProxyEnvironment.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace Velgar::Networking::detail {
namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string kioslavercPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return std::string(configHome) + "/kioslaverc";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return {};
    }
    return std::string(home) + "/.config/kioslaverc";
}

// The keys of one group; a key's "[$e]"-style suffix is dropped.
std::map<std::string, std::string> readGroup(const std::string& path, const std::string& group) {
    std::map<std::string, std::string> keys;
    std::ifstream file(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(file, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            inGroup = line == "[" + group + "]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos) {
            continue;
        }
        std::string key = trimmed(line.substr(0, equals));
        key = trimmed(key.substr(0, key.find('[')));
        keys.emplace(key, trimmed(line.substr(equals + 1)));
    }
    return keys;
}

// KDE writes "scheme://host port" as well as "scheme://host:port".
std::optional<std::string> kdeProxyAddress(std::string value) {
    const std::size_t space = value.find_last_of(" \t");
    if (space != std::string::npos) {
        value = trimmed(value.substr(0, space)) + ":" + value.substr(space + 1);
    }
    return proxyAddress(value);
}

}  // namespace

std::optional<ProxySettings> kdeProxySettings() {
    const char* fullSession = std::getenv("KDE_FULL_SESSION");
    const bool kdeSession = (fullSession != nullptr && fullSession[0] != '\0') ||
                            desktopNamed(std::getenv("XDG_CURRENT_DESKTOP"), {"KDE"});
    const std::string path = kioslavercPath();
    if (!kdeSession || path.empty()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> keys = readGroup(path, "Proxy Settings");
    const auto type = keys.find("ProxyType");
    if (type == keys.end()) {
        return std::nullopt;
    }
    ProxySettings settings;
    if (type->second == "1") {
        std::string list;
        for (const auto& [scheme, key] :
             {std::pair{"http", "httpProxy"}, {"https", "httpsProxy"}}) {
            const std::optional<std::string> address = kdeProxyAddress(keys[key]);
            if (address) {
                list += (list.empty() ? "" : ";") + std::string(scheme) + "=" + *address;
                if (const auto credentials = proxyCredentials(keys[key])) {
                    settings.credentials.emplace(*address, *credentials);
                }
            }
        }
        if (!list.empty()) {
            settings.list = list;
        }
        if (!keys["NoProxyFor"].empty()) {
            settings.bypass = keys["NoProxyFor"];
        }
    } else if (type->second == "2") {
        settings.autoConfigUrl = keys["Proxy Config Script"];
    } else if (type->second == "4") {
        return environmentProxySettings();
    }
    // 0 is no proxy; 3 (automatic detection) is not attempted, which leaves
    // the answer open.
    settings.directOtherwise = type->second == "0" || type->second == "1" ||
                               (type->second == "2" && !settings.autoConfigUrl.empty());
    return settings;
}

}  // namespace Velgar::Networking::detail
