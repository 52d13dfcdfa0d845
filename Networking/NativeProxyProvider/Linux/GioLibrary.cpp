#include <Networking/NativeProxyProvider/Linux/GioLibrary.h>

#include <dlfcn.h>

namespace Velgar::Networking::detail {
namespace {

// dlsym's object pointer as the function pointer `slot` holds; false when
// the library lacks `name`.
template <typename Function>
bool resolve(void* library, const char* name, Function& slot) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        return false;
    }
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

std::optional<GioLibrary> GioLibrary::load(const char* soname) {
    // Never closed: GLib starts threads and registers types that outlive any
    // caller. RTLD_LOCAL keeps GLib's names out of the host's lookups.
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return std::nullopt;
    }
    // dlsym on GIO's handle searches GObject and GLib too, which it needs.
    GioLibrary gio{};
    const bool complete =
        resolve(library, "g_settings_schema_source_get_default", gio.schemaSourceGetDefault) &&
        resolve(library, "g_settings_schema_source_lookup", gio.schemaSourceLookup) &&
        resolve(library, "g_settings_schema_unref", gio.schemaUnref) &&
        resolve(library, "g_settings_new", gio.settingsNew) &&
        resolve(library, "g_settings_get_child", gio.settingsGetChild) &&
        resolve(library, "g_settings_get_string", gio.settingsGetString) &&
        resolve(library, "g_settings_get_int", gio.settingsGetInt) &&
        resolve(library, "g_settings_get_boolean", gio.settingsGetBoolean) &&
        resolve(library, "g_settings_get_strv", gio.settingsGetStrv) &&
        resolve(library, "g_object_unref", gio.objectUnref) &&
        resolve(library, "g_free", gio.freeText) &&
        resolve(library, "g_strfreev", gio.freeTexts);
    if (!complete) {
        return std::nullopt;
    }
    return gio;
}

const GioLibrary* GioLibrary::process() {
    static const std::optional<GioLibrary> gio = load("libgio-2.0.so.0");
    return gio ? &*gio : nullptr;
}

}  // namespace Velgar::Networking::detail
