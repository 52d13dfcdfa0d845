// What orbfetch sends: URLs, method, body, form and headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "OrbfetchProcess.h"
#include "Support/EchoReport.h"
#include "Support/TestServer.h"

namespace {

using Orbfetch::Testing::runOrbfetch;
using testing::HasSubstr;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::TestServer;

// The echo reports of several responses printed one after another.
std::vector<EchoReport> echoReports(const std::string& out) {
    std::vector<EchoReport> reports;
    std::size_t start = 0;
    while (start < out.size()) {
        auto next = out.find("method ", start + 1);
        if (next == std::string::npos) {
            next = out.size();
        }
        reports.push_back(parseEchoReport(out.substr(start, next - start)));
        start = next;
    }
    return reports;
}

class OrbfetchRequest : public testing::Test {
protected:
    TestServer server;
};

TEST_F(OrbfetchRequest, GetsEveryUrlInOrderAndPrintsTheBodies) {
    const auto result = runOrbfetch({server.url("/echo/first"), server.url("/echo/second?x=1")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto reports = echoReports(result.out);
    ASSERT_EQ(reports.size(), 2u) << result.out;
    EXPECT_EQ(reports[0].method, "GET");
    EXPECT_EQ(reports[0].target, "/echo/first");
    EXPECT_EQ(reports[1].target, "/echo/second?x=1");
    EXPECT_EQ(result.err, "");
}

TEST_F(OrbfetchRequest, SendsACookieSetByOneUrlWithTheNext) {
    const auto result = runOrbfetch({server.url("/cookies/set?session=abc&theme=dark"), server.url("/echo")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(result.out.substr(0, 2), "ok");
    const EchoReport echo = parseEchoReport(result.out.substr(2));
    EXPECT_EQ(echo.header("Cookie"), "session=abc; theme=dark");
}

TEST_F(OrbfetchRequest, RefusesAnInvalidUrlByNameBeforeFetchingAnything) {
    const auto result = runOrbfetch({server.url("/echo"), "no-scheme.example/path"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("invalid URL 'no-scheme.example/path'"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OrbfetchRequest, HeadSendsHeadAndPrintsTheStatusLineAndHeaders) {
    const auto result = runOrbfetch({"--head", server.url("/response-headers?X-Answer=42")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, testing::StartsWith("HTTP/1.1 200 OK\n"));
    EXPECT_THAT(result.out, HasSubstr("\nX-Answer: 42\n"));
    EXPECT_THAT(result.out, testing::EndsWith("\n\n"));
}

TEST_F(OrbfetchRequest, DataPostsTheTextAsTheBody) {
    const auto result = runOrbfetch({"--data", "name=orb&x=1 2", server.url("/echo")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const EchoReport echo = parseEchoReport(result.out);
    EXPECT_EQ(echo.method, "POST");
    EXPECT_EQ(echo.body, "name=orb&x=1 2");
}

TEST_F(OrbfetchRequest, DataFromAFilePostsItsBytes) {
    char path[] = "/tmp/orbfetch-data-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    const std::string bytes("line one\nline\ttwo\r\n\x01\xff end", 25);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);

    const auto result = runOrbfetch({"--data", std::string("@") + path, server.url("/echo")});
    std::remove(path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(parseEchoReport(result.out).body, bytes);
}

TEST_F(OrbfetchRequest, DataFromAMissingFileIsInvalidInput) {
    const auto result = runOrbfetch({"--data", "@/nonexistent/orbfetch-body", server.url("/echo")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("/nonexistent/orbfetch-body"));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OrbfetchRequest, FormPostsThePartsInOrderWithTheirTypes) {
    const auto result = runOrbfetch({"--form", "title=Hello; world", "--form", "doc={\"a\":1};type=application/json",
                                     "--form", "empty=", server.url("/echo")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const EchoReport echo = parseEchoReport(result.out);
    EXPECT_EQ(echo.method, "POST");
    ASSERT_EQ(echo.parts.size(), 3u);
    EXPECT_EQ(echo.parts[0].name, "title");
    EXPECT_EQ(echo.parts[0].content, "Hello; world");
    EXPECT_EQ(echo.parts[0].contentType, "");
    EXPECT_EQ(echo.parts[1].name, "doc");
    EXPECT_EQ(echo.parts[1].content, "{\"a\":1}");
    EXPECT_EQ(echo.parts[1].contentType, "application/json");
    EXPECT_EQ(echo.parts[2].name, "empty");
    EXPECT_EQ(echo.parts[2].content, "");
}

TEST_F(OrbfetchRequest, HeadersAreSentAsGiven) {
    const auto result = runOrbfetch({"-H", "X-First: one", "--header", "X-Second:   two  ", "-H", "Accept: text/plain",
                                     server.url("/echo")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const EchoReport echo = parseEchoReport(result.out);
    EXPECT_EQ(echo.header("X-First"), "one");
    EXPECT_EQ(echo.header("X-Second"), "two");
    EXPECT_EQ(echo.header("Accept"), "text/plain");
    EXPECT_EQ(echo.headerCount("Accept"), 1u);
}

struct BadArguments {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo(const BadArguments& arguments, std::ostream* stream) {
    *stream << arguments.name;
}

class OrbfetchBadArguments : public testing::TestWithParam<BadArguments> {};

TEST_P(OrbfetchBadArguments, AreInvalidInputAndFetchNothing) {
    TestServer server;
    auto arguments = GetParam().arguments;
    arguments.push_back(server.url("/echo"));
    const auto result = runOrbfetch(arguments);
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_EQ(server.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OrbfetchBadArguments,
    testing::Values(
        BadArguments{"HeaderWithoutColon", {"-H", "X-Broken"}, "header 'X-Broken' is not of the form"},
        BadArguments{"HeaderNameWithSpace", {"-H", "X Broken: 1"}, "is not of the form"},
        BadArguments{"HeaderWithLineBreak", {"-H", "X-A: 1\r\nX-Injected: 2"}, "line break"},
        BadArguments{"FormWithoutName", {"--form", "=value"}, "is not of the form name=value"},
        BadArguments{"FormWithEmptyType", {"--form", "a=1;type="}, "empty or broken type"},
        BadArguments{"HeadWithData", {"--head", "--data", "x"}, "--head excludes --data"},
        BadArguments{"DataWithForm", {"--data", "x", "--form", "a=1"}, "excludes"},
        BadArguments{"TimeoutNotANumber", {"--timeout", "soon"}, "--timeout must be a whole number"},
        BadArguments{"NegativeTimeout", {"--timeout", "-1"}, "--timeout must be a whole number"},
        BadArguments{"RetryListWithGap", {"--retry-timeouts", "1,,2"}, "--retry-timeouts entry"},
        BadArguments{"MaxRedirectsBelowMinusOne", {"--max-redirects", "-2"}, "--max-redirects must be"},
        BadArguments{"NoFollowWithMaxRedirects", {"--no-follow", "--max-redirects", "3"}, "excludes"},
        BadArguments{"LowSpeedWithoutTime", {"--low-speed", "100"}, "LIMIT:SECONDS"},
        BadArguments{"LowSpeedZero", {"--low-speed", "0:5"}, "--low-speed LIMIT must be"},
        BadArguments{"ProxyWithoutScheme", {"--proxy", "127.0.0.1:3128"}, "invalid proxy URL"},
        BadArguments{"ProxyWithoutPort", {"--proxy", "http://proxy.example"}, "needs a port"},
        BadArguments{"BothForcedProtocols", {"--force-http", "--force-https"}, "excludes"},
        BadArguments{"ProgressAndQuiet", {"--progress", "--quiet"}, "excludes"},
        BadArguments{"OutputForTwoUrls", {"-o", "/tmp/unused", "http://127.0.0.1:9/"}, "-o takes exactly one URL"},
        BadArguments{"UnknownOption", {"--frobnicate"}, "frobnicate"}),
    [](const testing::TestParamInfo<BadArguments>& info) { return std::string(info.param.name); });

TEST(OrbfetchArguments, NoUrlIsInvalidInput) {
    const auto result = runOrbfetch({});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("URL is required"));
}

}  // namespace
