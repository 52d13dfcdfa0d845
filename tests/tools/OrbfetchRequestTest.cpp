// What orbfetch sends: URLs, method, body, form and headers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "OrbfetchProcess.h"
#include "Support/CountingServer.h"
#include "Support/EchoReport.h"
#include "Support/TestServer.h"

namespace {

using Orbfetch::Testing::OrbfetchProcess;
using Orbfetch::Testing::runOrbfetch;
using testing::HasSubstr;
using testing::Not;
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
    for (const char* option : {"--head", "-I"}) {
        SCOPED_TRACE(option);
        const auto result = runOrbfetch({option, server.url("/response-headers?X-Answer=42")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_THAT(result.out, HasSubstr("\r\nX-Answer: 42\r\n"));
        EXPECT_THAT(result.out, testing::EndsWith("\r\n\r\n"));
    }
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
    const auto result = runOrbfetch({"--form", "title=Hello; world", "-F", "doc={\"a\":1};type=application/json",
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

// What the new options send, as the server received it.
struct Sent {
    const char* name;
    std::vector<std::string> arguments;
    const char* method;
    std::string body;
    std::map<std::string, std::string> headers;
};

void PrintTo(const Sent& sent, std::ostream* stream) {
    *stream << sent.name;
}

class OrbfetchSends : public testing::TestWithParam<Sent> {};

TEST_P(OrbfetchSends, WhatTheOptionsAskFor) {
    TestServer server;
    auto arguments = GetParam().arguments;
    arguments.push_back(server.url("/echo"));
    const auto result = runOrbfetch(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const EchoReport echo = parseEchoReport(result.out);
    EXPECT_EQ(echo.method, GetParam().method);
    EXPECT_EQ(echo.body, GetParam().body);
    for (const auto& [name, value] : GetParam().headers) {
        EXPECT_EQ(echo.header(name), value) << name;
        EXPECT_EQ(echo.headerCount(name), 1u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OrbfetchSends,
    testing::Values(
        Sent{"Json", {"--json", R"({"a":1})"}, "POST", R"({"a":1})",
             {{"Content-Type", "application/json"}, {"Accept", "application/json"}}},
        Sent{"JsonUnderALaterAccept", {"--json", "[]", "-H", "Accept: text/plain"}, "POST", "[]",
             {{"Content-Type", "application/json"}, {"Accept", "text/plain"}}},
        Sent{"DataUrlencodeAfterData",
             {"--data", "a=1", "--data-urlencode", "b=x y&z=", "--data-urlencode", "c=\xc3\xa9"}, "POST",
             "a=1&b=x%20y%26z%3D&c=%C3%A9", {{"Content-Type", "application/x-www-form-urlencoded"}}},
        Sent{"UserAndPassword", {"-u", "reader:s3:cret"}, "GET", "",
             {{"Authorization", "Basic cmVhZGVyOnMzOmNyZXQ="}}},
        Sent{"HeaderOverridesUser", {"-u", "reader:x", "-H", "Authorization: Bearer t"}, "GET", "",
             {{"Authorization", "Bearer t"}}},
        Sent{"Cookies", {"-b", "a=1; b=two", "--cookie", "c=3"}, "GET", "", {{"Cookie", "a=1; b=two; c=3"}}},
        Sent{"PutWithData", {"-X", "PUT", "--data", "x=1"}, "PUT", "x=1", {{"Content-Length", "3"}}},
        Sent{"PatchWithJson", {"--request", "PATCH", "--json", "{}"}, "PATCH", "{}",
             {{"Content-Type", "application/json"}}},
        Sent{"DeleteWithoutBody", {"-X", "DELETE"}, "DELETE", "", {}},
        // curl's short forms, and the flags accepted for its sake.
        Sent{"DataRepeated", {"-d", "a=1", "--data", "b=2", "-d", "c=3"}, "POST", "a=1&b=2&c=3",
             {{"Content-Type", "application/x-www-form-urlencoded"}}},
        Sent{"UserAgentAndReferer", {"-A", "orbfetch-test/1", "-e", "http://from.example/page"}, "GET", "",
             {{"User-Agent", "orbfetch-test/1"}, {"Referer", "http://from.example/page"}}},
        Sent{"UserAgentUnderALaterHeader", {"--user-agent", "mine", "-H", "User-Agent: theirs"}, "GET", "",
             {{"User-Agent", "theirs"}}},
        Sent{"CurlFlagsAccepted", {"-L", "--location", "--compressed", "-s", "-S"}, "GET", "", {}},
        Sent{"OptionsKeepsItsCase", {"-X", "OPTIONS"}, "OPTIONS", "", {}}),
    [](const testing::TestParamInfo<Sent>& info) { return std::string(info.param.name); });

// -T streams the file: its bytes arrive whole, with its length (standard
// input goes chunked), without a Content-Type unless -H gives one, and again
// after a 307, which reads the file once more from its start.
TEST_F(OrbfetchRequest, UploadFileStreamsItsBytesOrThoseOfStandardInput) {
    char path[] = "/tmp/orbfetch-upload-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    std::string bytes("up\0load\n", 8);
    bytes += Velgar::Testing::patternBytes(3u << 20);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
    const std::string length = std::to_string(bytes.size());
    const auto fromFile = runOrbfetch({"-T", path, server.url("/echo")});
    const auto asPost = runOrbfetch({"-X", "POST", "-T", path, server.url("/echo")});
    const auto typed = runOrbfetch({"-H", "Content-Type: text/csv", "-T", path, server.url("/echo")});
    const auto redirected = runOrbfetch({"-T", path, server.url("/redirect-to?url=/echo&status=307")});
    const auto piped = OrbfetchProcess::runShell(std::string("cat ") + path + " | \"$ORBFETCH\" -T - " +
                                                 server.url("/echo"));
    std::remove(path);
    for (const auto* result : {&fromFile, &asPost, &typed, &redirected, &piped}) {
        ASSERT_EQ(result->exitCode, 0) << result->err;
        const EchoReport echo = parseEchoReport(result->out);
        EXPECT_TRUE(echo.body == bytes) << echo.body.size() << " bytes";
        EXPECT_EQ(echo.header("Content-Type"), result == &typed ? "text/csv" : "");
        EXPECT_EQ(echo.header("Content-Length"), result == &piped ? "" : length);
        EXPECT_EQ(echo.header("Transfer-Encoding"), result == &piped ? "chunked" : "");
    }
    EXPECT_EQ(parseEchoReport(fromFile.out).method, "PUT");
    EXPECT_EQ(parseEchoReport(asPost.out).method, "POST");
    EXPECT_EQ(parseEchoReport(redirected.out).method, "PUT");
    EXPECT_EQ(parseEchoReport(piped.out).method, "PUT");
}

TEST_F(OrbfetchRequest, UploadShowsItsProgress) {
    char path[] = "/tmp/orbfetch-upload-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    const std::string bytes = Velgar::Testing::patternBytes(4u << 20);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
    const auto result = runOrbfetch({"-#", "-X", "POST", "-T", path, server.url("/status/201")});
    std::remove(path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string last = result.err.substr(result.err.rfind('\r') + 1);
    EXPECT_THAT(last, testing::ContainsRegex("^  4\\.0 MiB / 4\\.0 MiB  \\[#+\\] 100%  [0-9.]+ [KMG]?i?B/s *\n$"));
}

// -c writes what the run's responses set; -b reads such a file back, and a
// file not there yet is an empty jar, so one command line serves every run.
TEST_F(OrbfetchRequest, CookieFilesCarryCookiesFromOneRunToTheNext) {
    std::string folder = "/tmp/orbfetch-cookies-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string jar = folder + "/cookies.txt";

    const auto first = runOrbfetch({"-b", jar, "-c", jar, server.url("/cookies/set?session=abc")});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::ifstream file(jar);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_THAT(content, testing::ContainsRegex("127\\.0\\.0\\.1\tFALSE\t/\tFALSE\t0\tsession\tabc\n"));
    struct stat status {};
    ASSERT_EQ(stat(jar.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const auto second = runOrbfetch({"-b", jar, server.url("/echo")});
    const auto without = runOrbfetch({server.url("/echo")});
    std::remove(jar.c_str());
    rmdir(folder.c_str());
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(parseEchoReport(second.out).header("Cookie"), "session=abc");
    EXPECT_EQ(parseEchoReport(without.out).headerCount("Cookie"), 0u);
}

TEST_F(OrbfetchRequest, DataAndJsonReadStandardInputForAt) {
    const std::string bytes("line\n\x01\xff\0end", 11);
    for (const char* option : {"--data", "--json"}) {
        SCOPED_TRACE(option);
        const auto result = OrbfetchProcess::runShell(std::string("printf 'line\\n\\001\\377\\000end' | \"$ORBFETCH\" ") +
                                                      option + " @- " + server.url("/echo"));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(parseEchoReport(result.out).body, bytes);
    }
}

// A body source is read into memory, so one without end, or a file larger
// than 64 MiB, is refused before any request: a device once that much has
// been read, a file (sparse here) by its size; standard input like a device.
TEST_F(OrbfetchRequest, DataAndJsonSourcesOver64MiBAreRefused) {
    char path[] = "/tmp/orbfetch-large-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(ftruncate(descriptor, (off_t{64} << 20) + 1), 0);
    close(descriptor);
    for (const char* option : {"--data", "--json"}) {
        for (const std::string& source : {std::string("/dev/zero"), std::string(path)}) {
            SCOPED_TRACE(std::string(option) + " @" + source);
            const auto result = runOrbfetch({option, "@" + source, server.url("/echo")});
            EXPECT_EQ(result.exitCode, 2) << result.err;
            EXPECT_THAT(result.err, HasSubstr(std::string(option) + " '@" + source +
                                              "': over 64 MiB, more than orbfetch reads into memory"));
        }
        const auto piped = OrbfetchProcess::runShell("head -c 67108865 /dev/zero | \"$ORBFETCH\" " +
                                                     std::string(option) + " @- " + server.url("/echo"));
        EXPECT_EQ(piped.exitCode, 2) << piped.err;
        EXPECT_THAT(piped.err, HasSubstr("'@-': over 64 MiB"));
    }
    std::remove(path);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OrbfetchRequest, UserWithoutPasswordAndNoTerminalIsRefused) {
    // setsid leaves orbfetch without a controlling terminal to ask on.
    const auto result = OrbfetchProcess::runShell("setsid \"$ORBFETCH\" -u reader " + server.url("/echo"));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("-u 'reader': no password given and no terminal"));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OrbfetchRequest, UserWithoutPasswordAsksOnTheTerminalWithoutEcho) {
    // script(1) gives orbfetch a terminal; the password is typed only once
    // the prompt is there, as a person would.
    const auto result = OrbfetchProcess::runShell(
        "coproc terminal { script -qec '\"$ORBFETCH\" -u reader " + server.url("/echo") + "' /dev/null; }\n"
        "IFS= read -r -d : -u ${terminal[0]} prompt\n"
        "printf '%s:' \"$prompt\"\n"
        "printf 'pa55word\\n' >&${terminal[1]}\n"
        "cat <&${terminal[0]}\n"
        "wait $terminal_PID");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, testing::StartsWith("Password for 'reader':"));
    EXPECT_THAT(result.out, HasSubstr("Basic%20cmVhZGVyOnBhNTV3b3Jk"));
    EXPECT_THAT(result.out, Not(HasSubstr("pa55word")));
}

// An encrypted --key: its pass phrase is asked for on the terminal, as -u
// asks for a password; without a terminal the request fails at once,
// naming the key file, instead of OpenSSL waiting on a prompt of its own.
TEST(OrbfetchKey, AnEncryptedKeyAsksForItsPassPhraseOnTheTerminalOnly) {
    using Velgar::Testing::CountingServer;
    CountingServer server(CountingServer::Tls::RequireClientCertificate);
    const std::string arguments = " --cacert " + server.certificateFile() + " --cert " +
                                  server.clientCertificateFile() + " --key " +
                                  server.encryptedClientKeyFile() + " " + server.url("/bytes/3");
    const auto asked = OrbfetchProcess::runShell(
        "coproc terminal { script -qec '\"$ORBFETCH\"" + arguments + "' /dev/null; }\n"
        "IFS= read -r -d : -u ${terminal[0]} prompt\n"
        "printf '%s:' \"$prompt\"\n"
        "printf '%s\\n' '" + server.clientKeyPassword() + "' >&${terminal[1]}\n"
        "cat <&${terminal[0]}\n"
        "wait $terminal_PID");
    ASSERT_EQ(asked.exitCode, 0) << asked.err << asked.out;
    EXPECT_THAT(asked.out, testing::StartsWith("Enter PEM pass phrase for '" +
                                               server.encryptedClientKeyFile() + "':"));
    EXPECT_THAT(asked.out, HasSubstr("xxx"));
    EXPECT_THAT(asked.out, Not(HasSubstr(server.clientKeyPassword())));

    const auto unasked = OrbfetchProcess::runShell("setsid \"$ORBFETCH\"" + arguments + " </dev/null");
    EXPECT_EQ(unasked.exitCode, 35) << unasked.err;
    EXPECT_THAT(unasked.err, HasSubstr(server.encryptedClientKeyFile()));
    EXPECT_EQ(server.requestCount(), 1u);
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

bool hasControlByteBeforeTheEnd(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7f) {
            return true;
        }
    }
    return false;
}

// Every message starts with the program's name, names the argument, points to
// --help, and shows control bytes escaped rather than sending them to the
// terminal.
TEST_P(OrbfetchBadArguments, AreInvalidInputAndFetchNothing) {
    TestServer server;
    auto arguments = GetParam().arguments;
    arguments.push_back(server.url("/echo"));
    const auto result = runOrbfetch(arguments);
    EXPECT_EQ(result.exitCode, 2) << result.out;
    EXPECT_THAT(result.err, testing::StartsWith("orbfetch: "));
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_THAT(result.err, testing::EndsWith("; see orbfetch --help\n"));
    EXPECT_FALSE(hasControlByteBeforeTheEnd(result.err)) << result.err;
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
        BadArguments{"JsonWithData", {"--json", "{}", "--data", "x"}, "excludes"},
        BadArguments{"DataFromAFolder", {"--data", "@/"}, "--data '@/': is a folder"},
        BadArguments{"DataUrlencodeWithoutName", {"--data-urlencode", "value"}, "not of the form name=value"},
        BadArguments{"TimeoutNotANumber", {"--timeout", "soon"}, "--timeout: 'soon' is not a number of seconds"},
        BadArguments{"TimeoutInHex", {"-m", "0x10"}, "--timeout: '0x10' is not a number of seconds"},
        BadArguments{"TimeoutWithExponent", {"-m", "1e3"}, "--timeout: '1e3' is not a number of seconds"},
        BadArguments{"TimeoutNan", {"-m", "nan"}, "--timeout: 'nan' is not a number of seconds"},
        BadArguments{"TimeoutPointAlone", {"-m", "."}, "--timeout: '.' is not a number of seconds"},
        BadArguments{"NegativeTimeout", {"--timeout", "-1"}, "--timeout: '-1' is not a number of seconds"},
        BadArguments{"TimeoutOverAYear", {"-m", "31700000.5"}, "--timeout: Value 31700000.5 not in range"},
        BadArguments{"RetryListWithWord", {"--retry-timeouts", "1,x"}, "--retry-timeouts: 'x' is not a whole number"},
        BadArguments{"MaxRedirectsBelowMinusOne", {"--max-redirects", "-2"}, "--max-redirects: Value -2 not in range"},
        BadArguments{"NoFollowWithMaxRedirects", {"--no-follow", "--max-redirects", "3"}, "excludes"},
        BadArguments{"LocationWithNoLocation", {"-L", "--no-location"}, "excludes"},
        BadArguments{"UserAgentWithLineBreak", {"-A", "x\r\nX-Injected: 1"}, "-A 'x\\r\\nX-Injected: 1': a header value"},
        BadArguments{"RefererWithLineBreak", {"-e", "x\nX-Injected: 1"}, "-e 'x\\nX-Injected: 1': a header value"},
        BadArguments{"LowSpeedWithoutTime", {"--low-speed", "100"}, "--low-speed: At least 2 required"},
        BadArguments{"LowSpeedZero", {"--low-speed", "0:5"}, "--low-speed: Value 0 not in range"},
        BadArguments{"ProxyWithoutPort", {"--proxy", "http://proxy.example"}, "needs a port"},
        BadArguments{"BothForcedProtocols", {"--force-http", "--force-https"}, "excludes"},
        BadArguments{"ProgressAndQuiet", {"--progress", "--quiet"}, "excludes"},
        BadArguments{"OutputForTwoUrls", {"-o", "/tmp/unused", "http://127.0.0.1:9/"},
                     "-o given 1 times for 2 URLs: give one -o per URL"},
        BadArguments{"TwoOutputsForOneUrl", {"-o", "/tmp/unused", "-o", "/tmp/unused2"},
                     "-o given 2 times for 1 URLs"},
        BadArguments{"ParallelMaxWithoutParallel", {"--parallel-max", "2"}, "--parallel-max requires --parallel"},
        BadArguments{"ParallelMaxZero", {"-Z", "--parallel-max", "0"}, "--parallel-max: Value 0 not in range"},
        BadArguments{"ParallelMaxOverCurls", {"-Z", "--parallel-max", "301"}, "--parallel-max: Value 301 not in range"},
        BadArguments{"OutputAndRemoteName", {"-o", "/tmp/unused", "-O"}, "excludes"},
        BadArguments{"RemoteNameOfAFolder", {"-O", "http://127.0.0.1:9/folder/"}, "ends in no usable file name ('')"},
        BadArguments{"RemoteNameDot", {"-O", "http://127.0.0.1:9/a/."}, "no usable file name ('.')"},
        BadArguments{"RemoteNameDotDot", {"-O", "http://127.0.0.1:9/a/.."}, "no usable file name ('..')"},
        BadArguments{"ContinueAtAnOffset", {"-C", "100", "-o", "/tmp/unused"}, "-C '100': only '-' is supported"},
        BadArguments{"ContinueToStandardOutput", {"-C", "-"}, "needs -o FILE or -O"},
        BadArguments{"CookieWithoutValue", {"-b", "a=1; session"}, "-b 'a=1; session': not of the form NAME=VALUE"},
        BadArguments{"CookieFileAFolder", {"-b", "/"}, "-b '/': "},
        BadArguments{"MethodWithSpace", {"-X", "GE T"}, "-X 'GE T': not an HTTP method"},
        BadArguments{"MethodEmpty", {"-X", ""}, "-X '': not an HTTP method"},
        BadArguments{"MethodWithForm", {"-X", "PUT", "--form", "a=1"}, "excludes"},
        BadArguments{"UploadOfAMissingFile", {"-T", "/nonexistent/upload"}, "-T '@/nonexistent/upload': cannot read it"},
        BadArguments{"UploadOfAFolder", {"-T", "/tmp"}, "-T '@/tmp': is a folder, not a file"},
        BadArguments{"UploadWithData", {"-T", "/dev/null", "--data", "x"}, "excludes"},
        BadArguments{"WriteOutUnknownVariable", {"-w", "%{speed_upload_x}"}, "-w: unknown variable '%{speed_upload_x}'"},
        BadArguments{"WriteOutUnclosedVariable", {"-w", "%{http_code"}, "-w: unknown variable '%{http_code}'"},
        BadArguments{"NegativeRetry", {"--retry", "-1"}, "--retry: Value -1 not in range"},
        BadArguments{"NegativeConnectTimeout", {"--connect-timeout", "-1"}, "--connect-timeout: Value -1 not in range"},
        BadArguments{"BothHttpVersions", {"--http1.1", "--http2"}, "excludes"},
        BadArguments{"UserWithoutName", {"-u", ":secret"}, "-u '': not of the form USER[:PASSWORD]"},
        BadArguments{"UrlWithSpace", {"http://127.0.0.1:9/a b"}, "URL 'http://127.0.0.1:9/a b': a URL holds no spaces"},
        BadArguments{"UrlWithLineBreaks", {"http://127.0.0.1:9/a\r\nX-Injected: 1"}, "'http://127.0.0.1:9/a\\r\\nX-Injected: 1'"},
        BadArguments{"UrlWithEscape", {"http://127.0.0.1:9/\x1b[2J"}, "'http://127.0.0.1:9/\\x1b[2J'"},
        BadArguments{"UrlPortTooLarge", {"http://127.0.0.1:65536/"}, "port '65536' is not from 1 to 65535"},
        BadArguments{"UrlPortZero", {"http://127.0.0.1:0/"}, "port '0' is not from 1 to 65535"},
        BadArguments{"UnknownOption", {"--frobnicate"}, "frobnicate"},
        BadArguments{"UnknownOptionWithEscape", {"--frob\x1b[2J"}, "--frob\\x1b[2J"}),
    [](const testing::TestParamInfo<BadArguments>& info) { return std::string(info.param.name); });

TEST(OrbfetchArguments, NoUrlIsInvalidInput) {
    const auto result = runOrbfetch({});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("URL is required"));
}

}  // namespace
