// GNOME, and the desktops that share its schema, keep the proxy settings in
// GSettings under org.gnome.system.proxy: "mode" (none, manual, auto),
// "autoconfig-url", "ignore-hosts", "use-same-proxy", and the child schemas
// "http" (with "host", "port", "use-authentication", "authentication-user"
// and "authentication-password") and "https" (with "host" and "port").
#include <Networking/NativeProxyProvider/Linux/DesktopProxySettings.h>

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace Velgar::Networking::detail {
namespace {

constexpr const char* proxySchema = "org.gnome.system.proxy";

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

struct StringFree {
    void operator()(gchar* text) const { g_free(text); }
};

std::string stringKey(GSettings* settings, const char* key) {
    const std::unique_ptr<gchar, StringFree> value(g_settings_get_string(settings, key));
    return value ? std::string(value.get()) : std::string();
}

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

bool schemaInstalled() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return false;
    }
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, proxySchema, TRUE);
    if (schema == nullptr) {
        return false;
    }
    g_settings_schema_unref(schema);
    return true;
}

// host ":" port of a child schema, or nothing when the host is unset.
std::optional<std::string> address(GSettings* child) {
    const std::string host = stringKey(child, "host");
    const int port = g_settings_get_int(child, "port");
    if (host.empty() || port <= 0 || host.find_first_of(";=: \t") != std::string::npos) {
        return std::nullopt;
    }
    return host + ":" + std::to_string(port);
}

std::string ignoreHosts(GSettings* proxy) {
    gchar** hosts = g_settings_get_strv(proxy, "ignore-hosts");
    std::string list;
    for (gchar** host = hosts; host != nullptr && *host != nullptr; ++host) {
        list += (list.empty() ? "" : ",") + std::string(*host);
    }
    g_strfreev(hosts);
    return list;
}

}  // namespace

std::optional<ProxySettings> gnomeProxySettings() {
    if (!gnomeSession() || !schemaInstalled()) {
        return std::nullopt;
    }
    const Settings proxy(g_settings_new(proxySchema));
    const std::string mode = stringKey(proxy.get(), "mode");
    ProxySettings settings;
    if (mode == "manual") {
        const Settings httpSettings(g_settings_get_child(proxy.get(), "http"));
        const Settings httpsSettings(g_settings_get_child(proxy.get(), "https"));
        const std::optional<std::string> http = address(httpSettings.get());
        const std::optional<std::string> https = address(httpsSettings.get());
        // As GNOME's own resolver reads them, whatever use-same-proxy says:
        // the http proxy serves every protocol without a host of its own (an
        // entry without a scheme name), and https has its own when one is set.
        if (http || https) {
            settings.list = http ? *http : "";
            if (https) {
                settings.list = *settings.list + (http ? ";" : "") + "https=" + *https;
            }
        }
        if (http && g_settings_get_boolean(httpSettings.get(), "use-authentication")) {
            settings.credentials.emplace(
                *http, std::pair(stringKey(httpSettings.get(), "authentication-user"),
                                 stringKey(httpSettings.get(), "authentication-password")));
        }
        settings.bypass = ignoreHosts(proxy.get());
        settings.directOtherwise = true;
    } else if (mode == "auto") {
        // An empty address would mean automatic detection, which is not
        // attempted: the answer is left open.
        settings.autoConfigUrl = stringKey(proxy.get(), "autoconfig-url");
        settings.directOtherwise = !settings.autoConfigUrl.empty();
    } else {
        // "none".
        settings.directOtherwise = true;
    }
    return settings;
}

}  // namespace Velgar::Networking::detail
