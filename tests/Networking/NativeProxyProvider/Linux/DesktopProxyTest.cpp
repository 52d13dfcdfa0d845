// Each scenario runs ProxyProbe in a child process whose environment holds
// only what the scenario sets, with HOME and XDG_CONFIG_HOME in a fresh
// folder, so that the developer's own desktop cannot leak in.
#include "ScriptServer.h"

#include <Networking/NativeProxyProvider/Linux/DesktopProxySettings.h>
#include <Support/ProxyServer.h>
#include <Support/TestServer.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using OrbTest::ScriptServer;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class DesktopScenario : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orb-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        environment_ = {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config"};
    }
    void TearDown() override { fs::remove_all(home_); }

    void set(const std::string& assignment) { environment_.push_back(assignment); }

    void write(const std::string& relative, const std::string& text) {
        const fs::path path = fs::path(home_) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    // GSettings' keyfile backend reads $XDG_CONFIG_HOME/glib-2.0/settings/keyfile.
    void gnome(const std::string& keyfile) {
        set("XDG_CURRENT_DESKTOP=ubuntu:GNOME");
        set("GSETTINGS_BACKEND=keyfile");
        write(".config/glib-2.0/settings/keyfile", keyfile);
    }

    void kde(const std::string& proxySettings) {
        set("KDE_FULL_SESSION=true");
        write(".config/kioslaverc", "[Other]\nProxyType=1\n\n[Proxy Settings]\n" + proxySettings);
    }

    // The probe's output lines for `arguments`.
    Lines probe(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{ORB_PROXY_PROBE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const std::string& e : environment_) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);

        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start the probe");
        }
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        Lines lines;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    std::string home_;
    std::vector<std::string> environment_;
};

// Body lines are echo reports, whose fields escape spaces as "%20".
bool hasLine(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(DesktopNamed, ReadsTheColonSeparatedNames) {
    using Velgar::Networking::detail::desktopNamed;
    EXPECT_TRUE(desktopNamed("ubuntu:GNOME", {"GNOME"}));
    EXPECT_TRUE(desktopNamed("X-Cinnamon", {"GNOME", "Cinnamon"}));
    EXPECT_TRUE(desktopNamed("kde", {"KDE"}));
    EXPECT_FALSE(desktopNamed("XFCE", {"GNOME", "Unity"}));
    EXPECT_FALSE(desktopNamed("GNOME-Flashback", {"GNOME"}));
    EXPECT_TRUE(desktopNamed("GNOME-Flashback:GNOME", {"GNOME"}));
    EXPECT_FALSE(desktopNamed("", {"GNOME"}));
    EXPECT_FALSE(desktopNamed(nullptr, {"GNOME"}));
}

const std::vector<std::string> threeUrls{"http://a.test/", "https://a.test/",
                                         "http://intranet.corp.test/"};

// "Direct" (5) is no proxy, not even the environment's, which the transport
// would otherwise read.
TEST_F(DesktopScenario, GnomeModeNoneGoesDirectDespiteTheEnvironment) {
    Velgar::Testing::TestServer origin;
    Velgar::Testing::ProxyServer proxy;
    gnome("[system/proxy]\nmode='none'\n\n[system/proxy/http]\nhost='web.test'\nport=3128\n");
    set("http_proxy=" + proxy.address());
    EXPECT_EQ(probe({"http://a.test/"}), Lines{"5 :0"});
    EXPECT_EQ(probe({"--get", origin.url("/echo")}).at(0), "status 200");
    EXPECT_EQ(proxy.requestCount(), 0u);
    EXPECT_EQ(origin.requestCount(), 1u);
    // A proxy the caller names still serves.
    Velgar::Testing::ProxyServer callers;
    EXPECT_EQ(probe({"--get", origin.url("/echo"), "--proxy=" + callers.address()}).at(1),
              "proxy " + callers.address());
    EXPECT_EQ(callers.requestCount(), 1u);
}

// use-same-proxy is true unless set otherwise.
TEST_F(DesktopScenario, GnomeManual) {
    gnome("[system/proxy]\nmode='manual'\nuse-same-proxy=false\n"
          "ignore-hosts=['localhost', '*.corp.test']\n\n"
          "[system/proxy/http]\nhost='web.test'\nport=3128\n\n"
          "[system/proxy/https]\nhost='secure.test'\nport=8443\n");
    EXPECT_EQ(probe(threeUrls), (Lines{"1 web.test:3128", "2 secure.test:8443", "5 :0"}));
}

// As GNOME's own resolver reads the settings, whatever use-same-proxy says:
// the http host serves every protocol that has none of its own, and https
// uses its own host whenever one is set.
TEST_F(DesktopScenario, GnomeManualHostsPerProtocol) {
    struct Case {
        const char* name;
        std::string keys;
        Lines expected;
    };
    const std::string http = "[system/proxy/http]\nhost='web.test'\nport=3128\n\n";
    const std::string https = "[system/proxy/https]\nhost='secure.test'\nport=8443\n";
    const Case cases[] = {
        {"both, same proxy", http + https, {"1 web.test:3128", "2 secure.test:8443"}},
        {"both, not the same", "use-same-proxy=false\n\n" + http + https,
         {"1 web.test:3128", "2 secure.test:8443"}},
        {"http only, not the same", "use-same-proxy=false\n\n" + http,
         {"1 web.test:3128", "2 web.test:3128"}},
        {"https only", "\n" + https, {"5 :0", "2 secure.test:8443"}},
    };
    for (const Case& c : cases) {
        gnome("[system/proxy]\nmode='manual'\n" + c.keys);
        EXPECT_EQ(probe({"http://a.test/", "https://a.test/"}), c.expected) << c.name;
    }
}

// The http host's credentials, when use-authentication is on, serve every
// protocol it serves, and reach the proxy.
TEST_F(DesktopScenario, GnomeProxyCredentials) {
    Velgar::Testing::TestServer origin;
    Velgar::Testing::ProxyServer proxy;
    const std::string credentials =
        "use-authentication=true\nauthentication-user='bob'\nauthentication-password='p@ss'\n";
    gnome("[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='web.test'\nport=3128\n" +
          credentials);
    EXPECT_EQ(probe({"http://a.test/", "https://a.test/"}),
              (Lines{"1 bob:p@ss@web.test:3128", "2 bob:p@ss@web.test:3128"}));
    gnome("[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='web.test'\nport=3128\n"
          "use-authentication=false\nauthentication-user='bob'\n");
    EXPECT_EQ(probe({"http://a.test/"}), Lines{"1 web.test:3128"});
    // GNOME exempts loopback hosts unless told otherwise.
    gnome("[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n"
          "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
          std::to_string(proxy.port()) + "\n" + credentials);
    const Lines got = probe({"--get", origin.url("/echo")});
    EXPECT_EQ(got.at(0), "status 200");
    EXPECT_EQ(got.at(1), "proxy " + proxy.address());
    EXPECT_TRUE(hasLine(got, "| header Proxy-Authorization Basic%20Ym9iOnBAc3M="))
        << ::testing::PrintToString(got);
    EXPECT_EQ(origin.requestCount(), 0u);
}

TEST_F(DesktopScenario, GnomeAutoRunsTheScriptServedOnLoopback) {
    ScriptServer script(R"(
        function FindProxyForURL(url, host) {
          if (dnsDomainIs(host, '.corp.test')) return 'DIRECT';
          return 'PROXY pac.test:8080; DIRECT';
        })");
    gnome("[system/proxy]\nmode='auto'\nautoconfig-url='" + script.url() + "'\n");
    EXPECT_EQ(probe(threeUrls), (Lines{"1 pac.test:8080", "2 pac.test:8080", "5 :0"}));
}

// The script is fetched directly, not through the environment's proxy, and
// its DIRECT is a direct request, not one through that proxy.
TEST_F(DesktopScenario, GnomeAutoScriptAndItsDirectAnswerBypassTheEnvironment) {
    Velgar::Testing::TestServer origin;
    Velgar::Testing::ProxyServer proxy;
    ScriptServer script(R"(
        function FindProxyForURL(url, host) {
          return host == '127.0.0.1' ? 'DIRECT' : 'PROXY pac.test:8080';
        })");
    gnome("[system/proxy]\nmode='auto'\nautoconfig-url='" + script.url() + "'\n");
    set("http_proxy=" + proxy.address());
    EXPECT_EQ(probe({"http://a.test/"}), Lines{"1 pac.test:8080"});
    EXPECT_EQ(probe({"--get", origin.url("/echo")}).at(0), "status 200");
    EXPECT_EQ(proxy.requestCount(), 0u);
    EXPECT_EQ(origin.requestCount(), 1u);
}

TEST_F(DesktopScenario, GnomeAutoWithAFailingScriptLogsOnce) {
    ScriptServer script("function FindProxyForURL(url, host) { throw new Error('broken'); }");
    gnome("[system/proxy]\nmode='auto'\nautoconfig-url='" + script.url() + "'\n");
    EXPECT_EQ(probe({"http://a.test/"}),
              (Lines{"log Error getting system proxy: the auto-config script threw: Error: broken",
                     "0 :0"}));
}

// Without an address "auto" would mean WPAD, which is not attempted.
TEST_F(DesktopScenario, GnomeAutoWithoutAnAddressGivesNoProxySilently) {
    gnome("[system/proxy]\nmode='auto'\n");
    set("http_proxy=env.test:1");
    EXPECT_EQ(probe({"http://a.test/"}), Lines{"0 :0"});
}

TEST_F(DesktopScenario, GnomeWithoutTheSchemaFallsBackToTheEnvironment) {
    gnome("[system/proxy]\nmode='none'\n");
    fs::create_directories(home_ + "/no-schemas");
    set("XDG_DATA_DIRS=" + home_ + "/no-schemas");
    set("http_proxy=env.test:1");
    EXPECT_EQ(probe({"http://a.test/"}), Lines{"1 env.test:1"});
}

// GIO is mapped when a GNOME-schema session's settings are first read, and
// never in another session.
TEST_F(DesktopScenario, GioIsLoadedOnlyToReadTheGnomeSettings) {
    set("http_proxy=env.test:1");
    EXPECT_EQ(probe({"--gio", "http://a.test/"}), (Lines{"gio 0", "1 env.test:1", "gio 0"}));
    kde("ProxyType=1\nhttpProxy=http://web.test 3128\n");
    EXPECT_EQ(probe({"--gio", "http://a.test/"}), (Lines{"gio 0", "1 web.test:3128", "gio 0"}));
    gnome("[system/proxy]\nmode='manual'\n\n[system/proxy/http]\nhost='gnome.test'\nport=3128\n");
    EXPECT_EQ(probe({"--gio", "http://a.test/", "https://a.test/"}),
              (Lines{"gio 0", "1 gnome.test:3128", "2 gnome.test:3128", "gio 1"}));
}

TEST_F(DesktopScenario, KdeManual) {
    kde("ProxyType=1\nhttpProxy=http://web.test 3128\nhttpsProxy[$e]=http://secure.test:8443\n"
        "NoProxyFor=localhost,.corp.test\n");
    EXPECT_EQ(probe(threeUrls), (Lines{"1 web.test:3128", "2 secure.test:8443", "5 :0"}));
}

TEST_F(DesktopScenario, KdeScriptFromAFile) {
    write("proxy.pac", "function FindProxyForURL(url, host) { return 'PROXY file.test:81'; }");
    kde("ProxyType=2\nProxy Config Script=file://" + home_ + "/proxy.pac\n");
    EXPECT_EQ(probe({"http://a.test/"}), Lines{"1 file.test:81"});
}

TEST_F(DesktopScenario, KdeNoneAndEnvironmentTypes) {
    set("http_proxy=env.test:1");
    kde("ProxyType=0\nhttpProxy=http://web.test 3128\n");
    EXPECT_EQ(probe({"http://a.test/"}), Lines{"5 :0"});
    kde("ProxyType=4\nhttpProxy=http_proxy\n");
    EXPECT_EQ(probe({"http://a.test/"}), Lines{"1 env.test:1"});
}

// Without a desktop session the desktop files are not read.
TEST_F(DesktopScenario, EnvironmentOnly) {
    write(".config/kioslaverc", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.test 1\n");
    set("http_proxy=http://env.test:3128");
    set("https_proxy=secure.test:8443");
    set("no_proxy=.corp.test");
    EXPECT_EQ(probe(threeUrls), (Lines{"1 env.test:3128", "2 secure.test:8443", "0 :0"}));
}

// End to end: the desktop names a proxy, and a request through the system
// proxy adapter goes through it.
TEST_F(DesktopScenario, RequestsGoThroughTheDesktopProxy) {
    Velgar::Testing::TestServer origin;
    Velgar::Testing::ProxyServer proxy;
    kde("ProxyType=1\nhttpProxy=http://127.0.0.1 " + std::to_string(proxy.port()) + "\n");
    EXPECT_EQ(probe({"--get", origin.url("/echo")}).at(0), "status 200");
    EXPECT_EQ(proxy.requestCount(), 1u);
    EXPECT_EQ(origin.requestCount(), 0u);
}

// Parameter values that the Url grammar cannot read back from the URL's text
// do not stop the lookup: every request goes through the proxy.
TEST_F(DesktopScenario, RequestsWithAnyParameterGoThroughTheDesktopProxy) {
    Velgar::Testing::TestServer origin;
    Velgar::Testing::ProxyServer proxy;
    kde("ProxyType=1\nhttpProxy=http://127.0.0.1 " + std::to_string(proxy.port()) + "\n");
    const std::vector<std::string> parameters{"next=/home", "sig=a+b/c==", "q=x=y",
                                              "redirect_uri=https://app.test/cb", "frag=x#y"};
    for (const std::string& parameter : parameters) {
        const Lines got = probe({"--get", origin.url("/echo"), parameter});
        EXPECT_EQ(got.at(0), "status 200") << parameter;
        EXPECT_EQ(got.at(1), "proxy " + proxy.address()) << parameter;
    }
    EXPECT_EQ(proxy.requestCount(), parameters.size());
    EXPECT_EQ(origin.requestCount(), 0u);
}

// The environment's credentials reach the proxy through the adapter too.
TEST_F(DesktopScenario, EnvironmentProxyCredentialsThroughTheAdapter) {
    Velgar::Testing::TestServer origin;
    Velgar::Testing::ProxyServer proxy;
    set("http_proxy=http://bob:p%40ss@127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ(probe({origin.url("/echo")}),
              Lines{"1 bob:p@ss@127.0.0.1:" + std::to_string(proxy.port())});
    const Lines got = probe({"--get", origin.url("/echo")});
    EXPECT_EQ(got.at(0), "status 200");
    EXPECT_TRUE(hasLine(got, "| header Proxy-Authorization Basic%20Ym9iOnBAc3M="))
        << ::testing::PrintToString(got);
    EXPECT_EQ(proxy.requestCount(), 1u);
}

}  // namespace
