// NativeProxyProvider against WinHTTP itself: each case writes the current
// user's proxy settings into the registry, in the binary
// DefaultConnectionSettings form that WinHTTP reads (Wine's reads nothing
// else), and asks the provider. Every case ends with the settings back at
// "direct", so automatic detection never looks beyond this machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <Networking/NativeProxyProvider/NativeProxyProvider.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Velgar::Networking::IProxyProvider;
using Velgar::Networking::NativeProxyProvider;
using Type = IProxyProvider::ProxyType;

const wchar_t* const connectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The flags of DefaultConnectionSettings.
constexpr std::uint32_t direct = 1;
constexpr std::uint32_t manualProxy = 2;
constexpr std::uint32_t autoConfigScript = 4;
constexpr std::uint32_t autoDetect = 8;

struct Settings {
    std::uint32_t flags = direct;
    std::string proxy;
    std::string bypass;
    std::string script;
};

void appendWord(std::vector<BYTE>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<BYTE>(value >> shift));
    }
}

void appendText(std::vector<BYTE>& bytes, const std::string& text) {
    appendWord(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Version 0x46, a change counter, the flags, the three texts each after its
// length, and the zeros Windows writes after them.
std::vector<BYTE> connectionSettings(const Settings& settings) {
    static std::uint32_t counter = 0;
    std::vector<BYTE> bytes;
    appendWord(bytes, 0x46);
    appendWord(bytes, ++counter);
    appendWord(bytes, settings.flags);
    appendText(bytes, settings.proxy);
    appendText(bytes, settings.bypass);
    appendText(bytes, settings.script);
    bytes.resize(bytes.size() + 32, 0);
    return bytes;
}

void writeSettings(const Settings& settings) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, connectionsKey, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::vector<BYTE> bytes = connectionSettings(settings);
    const LONG written = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                                        bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    ASSERT_EQ(written, ERROR_SUCCESS);
}

class WinHttpProxySettings : public ::testing::Test {
protected:
    void TearDown() override { writeSettings(Settings{}); }
};

struct Expected {
    std::string url;
    Type type;
    std::string host;
    std::int32_t port;
};

void expectProxies(const Settings& settings, const std::vector<Expected>& cases) {
    writeSettings(settings);
    const NativeProxyProvider provider;
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.url);
        const IProxyProvider::Proxy proxy = provider.getProxy(c.url);
        EXPECT_EQ(proxy.type, c.type);
        EXPECT_EQ(proxy.host, c.host);
        EXPECT_EQ(proxy.port, c.port);
    }
}

TEST_F(WinHttpProxySettings, ManualListGivesTheEntryOfTheUrlsScheme) {
    expectProxies({manualProxy, "http=alpha:80;https=beta:443;socks=gamma:999", "", ""},
                  {{"http://example.com/", Type::Http, "alpha", 80},
                   {"https://example.com/a?b=1", Type::Https, "beta", 443},
                   {"ftp://example.com/", Type::NoProxy, "", 0}});
}

TEST_F(WinHttpProxySettings, BypassListSendsItsHostsDirect) {
    expectProxies({manualProxy, "http=alpha:80", "*.internal.example;10.*", ""},
                  {{"http://build.internal.example/", Type::NoProxy, "", 0},
                   {"http://10.1.2.3/", Type::NoProxy, "", 0},
                   {"http://example.com/", Type::Http, "alpha", 80}});
}

TEST_F(WinHttpProxySettings, LocalInTheBypassListMeansHostsWithoutADot) {
    expectProxies({manualProxy, "http=alpha:80", "<local>", ""},
                  {{"http://intranet/", Type::NoProxy, "", 0},
                   {"http://example.com/", Type::Http, "alpha", 80}});
}

TEST_F(WinHttpProxySettings, ListIsIgnoredWhenTheUserTurnedTheProxyOff) {
    // The list stays stored when the user unticks "use a proxy server".
    expectProxies({direct, "http=alpha:80", "", ""}, {{"http://example.com/", Type::NoProxy, "", 0}});
}

TEST_F(WinHttpProxySettings, DirectWithAutoDetectOffGivesNoProxy) {
    expectProxies(Settings{}, {{"http://example.com/", Type::NoProxy, "", 0},
                               {"https://example.com/", Type::NoProxy, "", 0}});
}

TEST_F(WinHttpProxySettings, SettingsAreReadAgainAtEachLookup) {
    const NativeProxyProvider provider;
    writeSettings({manualProxy, "http=alpha:80", "", ""});
    EXPECT_EQ(provider.getProxy("http://example.com/").host, "alpha");
    writeSettings({manualProxy, "http=delta:8080", "", ""});
    const IProxyProvider::Proxy changed = provider.getProxy("http://example.com/");
    EXPECT_EQ(changed.host, "delta");
    EXPECT_EQ(changed.port, 8080);
}

}  // namespace
