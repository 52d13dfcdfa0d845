// The few GSettings calls the GNOME proxy settings need, looked up in GIO
// (libgio-2.0.so.0) when those settings are first read. A process that never
// reads them never maps GIO, GLib and GObject and their own dependencies, and
// on a system without GIO the GNOME settings are simply not available.
//
//   if (const GioLibrary* gio = GioLibrary::process()) {
//       GioSettings* proxy = gio->settingsNew("org.gnome.system.proxy");
//       ...
//       gio->objectUnref(proxy);
//   }
//
// The types are GLib's as the C ABI sees them (gboolean and gint are int,
// gchar is char); the objects stay opaque. Internal.
#pragma once

#include <optional>

namespace Velgar::Networking::detail {

struct GioSettings;
struct GioSchemaSource;
struct GioSchema;

struct GioLibrary {
    // The process's GIO, loaded on the first call and kept until exit (GLib
    // cannot be unloaded); nullptr when it cannot be loaded or lacks a call.
    static const GioLibrary* process();
    // GIO from the library named `soname` (a fixed name, never outside
    // input); nullopt when it does not load or lacks one of the calls.
    static std::optional<GioLibrary> load(const char* soname);

    GioSchemaSource* (*schemaSourceGetDefault)();
    GioSchema* (*schemaSourceLookup)(GioSchemaSource* source, const char* id, int recursive);
    void (*schemaUnref)(GioSchema* schema);
    GioSettings* (*settingsNew)(const char* id);
    GioSettings* (*settingsGetChild)(GioSettings* settings, const char* name);
    char* (*settingsGetString)(GioSettings* settings, const char* key);
    int (*settingsGetInt)(GioSettings* settings, const char* key);
    int (*settingsGetBoolean)(GioSettings* settings, const char* key);
    char** (*settingsGetStrv)(GioSettings* settings, const char* key);
    void (*objectUnref)(void* object);
    // g_free and g_strfreev.
    void (*freeText)(void* text);
    void (*freeTexts)(char** texts);
};

}  // namespace Velgar::Networking::detail
