#include "../ScopedProxyEnvironment.h"

#include <Networking/NativeProxyProvider/NativeProxyProvider.h>
#include <Networking/NativeProxyProvider/ProxyQueryRecord.h>
#include <Networking/NativeProxyProvider/Linux/ProxyEnvironment.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using OrbTest::ScopedProxyEnvironment;
using Velgar::Networking::IProxyProvider;
using Velgar::Networking::NativeProxyProvider;
using Velgar::Networking::detail::ProxyChar;
using Velgar::Networking::detail::ProxyQueryRecord;
using Velgar::Networking::detail::queryCurrentUserProxy;
using Velgar::Networking::detail::releaseProxyText;
using Velgar::Networking::detail::proxyAddress;
using Velgar::Networking::detail::proxyCredentials;
using Type = IProxyProvider::ProxyType;

TEST(ProxyAddress, KeepsHostAndPortOnly) {
    struct Case {
        std::string value;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"proxy.example:3128", "proxy.example:3128"},
        {"http://proxy.example:3128", "proxy.example:3128"},
        {"http://proxy.example:3128/", "proxy.example:3128"},
        {"socks5h://proxy.example:1081/path?q#f", "proxy.example:1081"},
        {"proxy.example", "proxy.example:1080"},
        {"http://proxy.example/", "proxy.example:1080"},
        {"proxy.example:", "proxy.example:1080"},
        {"http://user:secret@proxy.example:3128", "proxy.example:3128"},
        {"user@proxy.example", "proxy.example:1080"},
        {"http://user:p@ss@proxy.example:8080", "proxy.example:8080"},
        {"127.0.0.1:8888", "127.0.0.1:8888"},
        // Nothing that the proxy list could carry.
        {"", std::nullopt},
        {"http://", std::nullopt},
        {"http://user:secret@:3128", std::nullopt},
        {"proxy.example:http", std::nullopt},
        {"proxy.example:80;https=evil:1", std::nullopt},
        {"proxy example:80", std::nullopt},
        {"[::1]:3128", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value \"" + c.value + "\"");
        EXPECT_EQ(proxyAddress(c.value), c.address);
    }
}

// The query's record as texts, released again.
struct Delivered {
    bool autoDetect = true;
    std::optional<std::u16string> autoConfigUrl;
    std::optional<std::u16string> proxy;
    std::optional<std::u16string> proxyBypass;
};

std::optional<std::u16string> take(ProxyChar* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    std::u16string copy(text);
    releaseProxyText(text);
    return copy;
}

Delivered query() {
    ProxyQueryRecord record;
    EXPECT_TRUE(queryCurrentUserProxy(record));
    return {record.autoDetect, take(record.autoConfigUrl), take(record.proxy),
            take(record.proxyBypass)};
}

TEST(ProxyCredentials, PercentDecodedUpToTheLastAt) {
    using Credentials = std::optional<std::pair<std::string, std::string>>;
    struct Case {
        std::string value;
        Credentials credentials;
    };
    const Case cases[] = {
        {"proxy.example:3128", std::nullopt},
        {"http://user:secret@proxy.example:3128", std::pair("user", "secret")},
        {"http://user:p@ss@proxy.example:8080/", std::pair("user", "p@ss")},
        {"bob%40corp:p%3Aw%25@proxy.example", std::pair("bob@corp", "p:w%")},
        {"user@proxy.example", std::pair("user", "")},
        {"@proxy.example", std::nullopt},
        // The "@" of a path is no user information.
        {"http://proxy.example/a@b", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(proxyCredentials(c.value), c.credentials) << c.value;
    }
}

// The record carries the credentials by address; the lookup hands them on.
TEST(NativeProxyProvider, CredentialsFromTheEnvironment) {
    ScopedProxyEnvironment environment;
    environment.set("http_proxy", "http://bob:p%40ss@web.example:3128");
    environment.set("https_proxy", "secure.example:8443");
    NativeProxyProvider provider;
    const IProxyProvider::Proxy http = provider.getProxy("http://a.example/");
    EXPECT_EQ(http.host, "web.example");
    EXPECT_EQ(http.user, "bob");
    EXPECT_EQ(http.password, "p@ss");
    const IProxyProvider::Proxy https = provider.getProxy("https://a.example/");
    EXPECT_EQ(https.host, "secure.example");
    EXPECT_EQ(https.user, "");
}

TEST(EnvironmentProxyQuery, NothingSetDeliversNoList) {
    ScopedProxyEnvironment environment;
    const Delivered delivered = query();
    EXPECT_FALSE(delivered.autoDetect);
    EXPECT_EQ(delivered.autoConfigUrl, std::nullopt);
    EXPECT_EQ(delivered.proxy, std::nullopt);
    EXPECT_EQ(delivered.proxyBypass, std::nullopt);
}

TEST(EnvironmentProxyQuery, WritesOneEntryPerVariableSet) {
    ScopedProxyEnvironment environment;
    environment.set("http_proxy", "http://user:secret@web.example:3128/");
    environment.set("https_proxy", "secure.example:8443");
    environment.set("all_proxy", "socks5://sock.example");
    environment.set("no_proxy", "localhost,.internal");
    const Delivered delivered = query();
    EXPECT_FALSE(delivered.autoDetect);
    EXPECT_EQ(delivered.autoConfigUrl, std::nullopt);
    EXPECT_EQ(delivered.proxy,
              u"http=web.example:3128;https=secure.example:8443;socks=sock.example:1080");
    EXPECT_EQ(delivered.proxyBypass, u"localhost,.internal");
}

TEST(EnvironmentProxyQuery, LowerCaseFirstAndNoUpperCaseHttpProxy) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        std::optional<std::u16string> proxy;
        std::optional<std::u16string> bypass;
    };
    const Case cases[] = {
        {{{"HTTP_PROXY", "web.example:80"}}, std::nullopt, std::nullopt},
        {{{"HTTPS_PROXY", "upper.example:1"}}, u"https=upper.example:1", std::nullopt},
        {{{"HTTPS_PROXY", "upper.example:1"}, {"https_proxy", "lower.example:2"}},
         u"https=lower.example:2", std::nullopt},
        {{{"ALL_PROXY", "upper.example:3"}}, u"socks=upper.example:3", std::nullopt},
        {{{"ALL_PROXY", "upper.example:3"}, {"all_proxy", "lower.example:4"}},
         u"socks=lower.example:4", std::nullopt},
        {{{"NO_PROXY", "upper"}}, std::nullopt, u"upper"},
        {{{"NO_PROXY", "upper"}, {"no_proxy", "lower"}}, std::nullopt, u"lower"},
        // An empty variable counts as unset, a malformed one is left out.
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "upper.example:5"}}, u"https=upper.example:5",
         std::nullopt},
        {{{"http_proxy", "web.example:bad"}, {"https_proxy", "secure.example:6"}},
         u"https=secure.example:6", std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedProxyEnvironment environment;
        std::string trace;
        for (const auto& [name, value] : c.variables) {
            environment.set(name, value);
            trace += std::string(name) + "=" + value + " ";
        }
        SCOPED_TRACE(trace);
        const Delivered delivered = query();
        EXPECT_EQ(delivered.proxy, c.proxy);
        EXPECT_EQ(delivered.proxyBypass, c.bypass);
    }
}

TEST(EnvironmentProxyQuery, DecodesUtf8IntoUnits) {
    ScopedProxyEnvironment environment;
    environment.set("http_proxy", "\xC3\xA9.example:1");
    environment.set("no_proxy", "\xF0\x9F\x98\x80,\xFF");
    const Delivered delivered = query();
    EXPECT_EQ(delivered.proxy, u"http=\u00E9.example:1");
    EXPECT_EQ(delivered.proxyBypass, u"\U0001F600,\uFFFD");
}

TEST(NativeProxyProvider, AnswersFromTheEnvironment) {
    ScopedProxyEnvironment environment;
    environment.set("http_proxy", "http://user:secret@web.example:3128");
    environment.set("no_proxy", "intranet.example");
    NativeProxyProvider provider;
    EXPECT_EQ(provider.getProxy("http://intranet.example/").type, Type::NoProxy);
    EXPECT_EQ(provider.getProxy("http://www.intranet.example/").type, Type::NoProxy);
    const IProxyProvider::Proxy proxy = provider.getProxy("http://example.com/");
    EXPECT_EQ(proxy.type, Type::Http);
    EXPECT_EQ(proxy.host, "web.example");
    EXPECT_EQ(proxy.port, 3128);
    // No entry for https, and a change shows at the next call.
    EXPECT_EQ(provider.getProxy("https://example.com/").type, Type::NoProxy);
    environment.set("https_proxy", "secure.example");
    const IProxyProvider::Proxy secure = provider.getProxy("https://example.com/");
    EXPECT_EQ(secure.type, Type::Https);
    EXPECT_EQ(secure.host, "secure.example");
    EXPECT_EQ(secure.port, 1080);
}

TEST(NativeProxyProvider, NoVariablesNoProxy) {
    ScopedProxyEnvironment environment;
    NativeProxyProvider provider;
    const IProxyProvider::Proxy proxy = provider.getProxy("http://example.com/");
    EXPECT_EQ(proxy.type, Type::NoProxy);
    EXPECT_EQ(proxy.host, "");
    EXPECT_EQ(proxy.port, 0);
}

}  // namespace
