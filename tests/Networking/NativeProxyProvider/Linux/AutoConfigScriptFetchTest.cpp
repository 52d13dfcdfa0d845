#include "ScriptServer.h"

#include <Networking/NativeProxyProvider/Linux/AutoConfigScript.h>
#include <Networking/NativeProxyProvider/Linux/AutoConfigScriptCache.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using OrbTest::ScriptServer;
using Velgar::Networking::detail::autoConfigFetchTimeout;
using Velgar::Networking::detail::fetchAutoConfigScript;
using Velgar::Networking::detail::maxAutoConfigScriptBytes;

std::string failureOf(const std::string& url) {
    try {
        fetchAutoConfigScript(url);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no failure";
}

TEST(AutoConfigScriptFetch, OverHttp) {
    const std::string script = "function FindProxyForURL(u, h) { return 'DIRECT'; }";
    ScriptServer server(script);
    EXPECT_EQ(fetchAutoConfigScript(server.url()), script);
    EXPECT_EQ(failureOf(server.url("/missing")),
              ": the auto-config script could not be fetched (status 404)");
}

TEST(AutoConfigScriptFetch, FromAFile) {
    char path[] = "/tmp/orb-pac-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    std::ofstream(path) << "var a = 1;";
    EXPECT_EQ(fetchAutoConfigScript(std::string("file://") + path), "var a = 1;");
    EXPECT_EQ(fetchAutoConfigScript(std::string("file://localhost") + path), "var a = 1;");
    std::remove(path);
    EXPECT_EQ(failureOf(std::string("file://") + path),
              ": the auto-config script file cannot be read");
}

TEST(AutoConfigScriptFetch, RefusesOtherSchemesAndLargeScripts) {
    for (const char* url : {"ftp://127.0.0.1/proxy.pac", "proxy.pac", "", "http://"}) {
        EXPECT_EQ(failureOf(url),
                  ": the auto-config script's address is not an http, https or file URL")
            << url;
    }
    ScriptServer server(std::string(maxAutoConfigScriptBytes + 1, 'x'));
    EXPECT_EQ(failureOf(server.url()), ": the auto-config script is larger than 4 MiB");
}

// The one test that waits for the whole fetch time-out.
TEST(AutoConfigScriptFetch, AServerThatNeverAnswersTimesOut) {
    ScriptServer server("");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf(server.url("/silent")),
              ": the auto-config script could not be fetched (OperationTimedOut)");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, autoConfigFetchTimeout - std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, autoConfigFetchTimeout + std::chrono::seconds(3));
}

}  // namespace
