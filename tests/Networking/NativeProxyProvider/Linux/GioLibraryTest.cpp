// GIO loaded on demand: the GNOME settings read through it, and read as not
// available when it cannot be loaded. The settings come from GSettings'
// keyfile backend in a folder of this process's own.
#include <Networking/NativeProxyProvider/Linux/DesktopProxySettings.h>
#include <Networking/NativeProxyProvider/Linux/GioLibrary.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Velgar::Networking::detail::GioLibrary;
using Velgar::Networking::detail::gnomeProxySettings;
using Velgar::Networking::detail::ProxySettings;
namespace fs = std::filesystem;

// One folder for the whole process: GIO reads where its settings are once.
class GnomeKeyfile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/orb-gio-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home() = pattern;
        fs::create_directories(home() / "glib-2.0/settings");
        std::ofstream(home() / "glib-2.0/settings/keyfile")
            << "[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='gnome.test'\nport=3128\n";
        setenv("XDG_CONFIG_HOME", home().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    }
    static void TearDownTestSuite() { fs::remove_all(home()); }

    static fs::path& home() {
        static fs::path folder;
        return folder;
    }
};

TEST_F(GnomeKeyfile, ReadThroughTheLoadedGio) {
    const GioLibrary* gio = GioLibrary::process();
    ASSERT_NE(gio, nullptr);
    EXPECT_EQ(GioLibrary::process(), gio) << "loaded once";
    const std::optional<ProxySettings> settings = gnomeProxySettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->list, "gnome.test:3128");
    EXPECT_TRUE(settings->directOtherwise);
}

TEST_F(GnomeKeyfile, NotAvailableWithoutGio) {
    for (const char* soname : {"libgio-absent-2.0.so.0", "libc.so.6"}) {
        const std::optional<GioLibrary> gio = GioLibrary::load(soname);
        EXPECT_FALSE(gio.has_value()) << soname;
        EXPECT_FALSE(gnomeProxySettings(gio ? &*gio : nullptr).has_value()) << soname;
    }
    // The settings are there for a GIO that loads.
    const std::optional<GioLibrary> gio = GioLibrary::load("libgio-2.0.so.0");
    ASSERT_TRUE(gio.has_value());
    EXPECT_EQ(gnomeProxySettings(&*gio).value_or(ProxySettings{}).list, "gnome.test:3128");
}

}  // namespace
