// GNOME, and the desktops that share its schema, keep the proxy settings in
// GSettings under org.gnome.system.proxy: "mode" (none, manual, auto),
// "autoconfig-url", "ignore-hosts", "use-same-proxy", and the child schemas
// "http" (with "host", "port", "use-authentication", "authentication-user"
// and "authentication-password") and "https" (with "host" and "port").
// GSettings is reached through GIO loaded on first use (GioLibrary.h).
#include <Networking/NativeProxyProvider/Linux/DesktopProxySettings.h>
#include <Networking/NativeProxyProvider/Linux/GioLibrary.h>

#include <cstdlib>
#include <string>

namespace Velgar::Networking::detail {
namespace {

constexpr const char* proxySchema = "org.gnome.system.proxy";

// A GSettings object that gives itself back to GObject.
class Settings {
public:
    Settings(const GioLibrary& gio, GioSettings* settings) : gio_(gio), settings_(settings) {}
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;
    ~Settings() {
        if (settings_ != nullptr) {
            gio_.objectUnref(settings_);
        }
    }

    Settings child(const char* name) const {
        return Settings(gio_, gio_.settingsGetChild(settings_, name));
    }
    std::string string(const char* key) const {
        char* value = gio_.settingsGetString(settings_, key);
        std::string text = value ? std::string(value) : std::string();
        gio_.freeText(value);
        return text;
    }
    int integer(const char* key) const { return gio_.settingsGetInt(settings_, key); }
    bool boolean(const char* key) const { return gio_.settingsGetBoolean(settings_, key) != 0; }
    // The strings joined with ",".
    std::string joined(const char* key) const {
        char** values = gio_.settingsGetStrv(settings_, key);
        std::string list;
        for (char** value = values; value != nullptr && *value != nullptr; ++value) {
            list += (list.empty() ? "" : ",") + std::string(*value);
        }
        gio_.freeTexts(values);
        return list;
    }

private:
    const GioLibrary& gio_;
    GioSettings* settings_;
};

bool gnomeSession() {
    if (desktopNamed(std::getenv("XDG_CURRENT_DESKTOP"),
                     {"GNOME", "Unity", "MATE", "Cinnamon", "Budgie"})) {
        return true;
    }
    const char* session = std::getenv("DESKTOP_SESSION");
    if (desktopNamed(session, {"gnome", "ubuntu", "unity", "mate", "cinnamon", "budgie-desktop"})) {
        return true;
    }
    const char* sessionId = std::getenv("GNOME_DESKTOP_SESSION_ID");
    return sessionId != nullptr && sessionId[0] != '\0';
}

bool schemaInstalled(const GioLibrary& gio) {
    GioSchemaSource* source = gio.schemaSourceGetDefault();
    if (source == nullptr) {
        return false;
    }
    GioSchema* schema = gio.schemaSourceLookup(source, proxySchema, 1);
    if (schema == nullptr) {
        return false;
    }
    gio.schemaUnref(schema);
    return true;
}

// host ":" port of a child schema, or nothing when the host is unset.
std::optional<std::string> address(const Settings& child) {
    const std::string host = child.string("host");
    const int port = child.integer("port");
    if (host.empty() || port <= 0 || host.find_first_of(";=: \t") != std::string::npos) {
        return std::nullopt;
    }
    return host + ":" + std::to_string(port);
}

}  // namespace

std::optional<ProxySettings> gnomeProxySettings() {
    // Only a GNOME-schema session loads GIO.
    if (!gnomeSession()) {
        return std::nullopt;
    }
    return gnomeProxySettings(GioLibrary::process());
}

std::optional<ProxySettings> gnomeProxySettings(const GioLibrary* gio) {
    // Without GIO, as without the schema, the desktop has no GNOME settings.
    if (gio == nullptr || !schemaInstalled(*gio)) {
        return std::nullopt;
    }
    const Settings proxy(*gio, gio->settingsNew(proxySchema));
    const std::string mode = proxy.string("mode");
    ProxySettings settings;
    if (mode == "manual") {
        const Settings httpSettings = proxy.child("http");
        const Settings httpsSettings = proxy.child("https");
        const std::optional<std::string> http = address(httpSettings);
        const std::optional<std::string> https = address(httpsSettings);
        // As GNOME's own resolver reads them, whatever use-same-proxy says:
        // the http proxy serves every protocol without a host of its own (an
        // entry without a scheme name), and https has its own when one is set.
        if (http || https) {
            settings.list = http ? *http : "";
            if (https) {
                settings.list = *settings.list + (http ? ";" : "") + "https=" + *https;
            }
        }
        if (http && httpSettings.boolean("use-authentication")) {
            settings.credentials.emplace(
                *http, std::pair(httpSettings.string("authentication-user"),
                                 httpSettings.string("authentication-password")));
        }
        settings.bypass = proxy.joined("ignore-hosts");
        settings.directOtherwise = true;
    } else if (mode == "auto") {
        // An empty address would mean automatic detection, which is not
        // attempted: the answer is left open.
        settings.autoConfigUrl = proxy.string("autoconfig-url");
        settings.directOtherwise = !settings.autoConfigUrl.empty();
    } else {
        // "none".
        settings.directOtherwise = true;
    }
    return settings;
}

}  // namespace Velgar::Networking::detail
