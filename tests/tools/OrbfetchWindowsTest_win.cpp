// orbfetch.exe run as a Windows user runs it (CreateProcessW, see
// OrbfetchProcess_win.cpp): downloads into files, including under a UTF-8
// name, what a failure leaves, -u's header and the exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "OrbfetchProcess.h"
#include "Support/RawServer.h"
#include "Support/ScriptedServer.h"
#include "Support/TestServer.h"

namespace {

namespace fs = std::filesystem;
using Orbfetch::Testing::runOrbfetch;
using testing::HasSubstr;
using Velgar::Testing::patternBytes;
using Velgar::Testing::TestServer;

// Binary mode keeps Windows from turning CRLF into LF, so the result is byte for byte what is on
// disk. A file that can't be opened reads as an empty string, so a missing file shows up as a
// content mismatch.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream closes on return, so the content is on disk before a
// test starts the child process.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// GoogleTest builds a new fixture for each test, so every test has its own server and its own
// empty directory, and entries() sees only what that test and its orbfetch runs left there.
class OrbfetchOnWindows : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        directory = fs::temp_directory_path() / ("orbfetch-test-" + std::to_string(random()));
        // create_directory returns false for a directory that already exists, so a clash of random
        // names ends the test before its body runs.
        ASSERT_TRUE(fs::create_directory(directory));
    }
    void TearDown() override { fs::remove_all(directory); }

    // Bare names, without descending into subdirectories. The iteration order is unspecified, so
    // compare with more than one name only after sorting.
    std::vector<fs::path> entries() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename());
        }
        return names;
    }

    TestServer server;
    fs::path directory;
};

TEST_F(OrbfetchOnWindows, DownloadsIntoAFileAndLeavesNothingElse) {
    const fs::path target = directory / "download.bin";
    const auto result = runOrbfetch({"-o", target.u8string(), server.url("/bytes/300000")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(target), patternBytes(300000));
    EXPECT_EQ(entries(), std::vector<fs::path>{"download.bin"});
}

TEST_F(OrbfetchOnWindows, ReplacesAnExistingFileOnlyWhenTheTransferCompletes) {
    const fs::path target = directory / "kept.txt";
    writeFile(target, "before");
    // The server holds its answer for 3000 ms, so the limit of 1 second runs out before any body
    // arrives. That is why no .part file is expected below, unlike after a download cut midway.
    const auto failed = runOrbfetch({"--timeout", "1", "-o", target.u8string(), server.url("/delay/3000")});
    EXPECT_EQ(failed.exitCode, 28) << failed.err;
    EXPECT_EQ(readFile(target), "before");
    EXPECT_EQ(entries(), std::vector<fs::path>{"kept.txt"});

    const auto done = runOrbfetch({"-o", target.u8string(), server.url("/bytes/10")});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(readFile(target), patternBytes(10));
    EXPECT_EQ(entries(), std::vector<fs::path>{"kept.txt"});
}

// The bytes of a cut download stay as FILE.part beside FILE, which -C -
// continues (appending what comes, even when cut again) and turns into FILE.
TEST_F(OrbfetchOnWindows, ACutDownloadIsKeptAsPartAndContinued) {
    const std::string body = patternBytes(200000);
    const fs::path target = directory / "big.bin";
    const fs::path part = directory / "big.bin.part";
    writeFile(target, "old");

    // Only the first 50000 of the 200000 bytes are sent, so the time limit strikes with part of
    // the body already received.
    Velgar::Testing::ScriptedServer stalls({Velgar::Testing::ScriptedServer::Answer{200, {}, body, 50000}});
    const auto cut = runOrbfetch({"-m", "1", "-o", target.u8string(), stalls.url("/big")});
    EXPECT_EQ(cut.exitCode, 28) << cut.err;
    EXPECT_THAT(cut.err, HasSubstr("the 50000 bytes so far are kept in '"));
    EXPECT_THAT(cut.err, HasSubstr("big.bin.part' (-C - continues them)"));
    EXPECT_EQ(readFile(part), body.substr(0, 50000));
    EXPECT_EQ(readFile(target), "old");

    // The range 50000-199999 is inclusive, hence the Content-Length of 150000, but only 10000
    // bytes follow. The body ends short, which gives exit code 18 rather than the 28 of a timeout,
    // and .part grows to 50000 + 10000 = 60000 bytes.
    Velgar::Testing::RawServer cutAgain([&body](const std::string&, std::size_t) {
        return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50000-199999/200000\r\n"
               "Content-Length: 150000\r\n\r\n" +
               body.substr(50000, 10000);
    });
    const auto again = runOrbfetch({"-C", "-", "-o", target.u8string(), cutAgain.url("/big")});
    EXPECT_EQ(again.exitCode, 18) << again.err;
    // The offset asked for is the size of the .part file left by the first run.
    EXPECT_THAT(cutAgain.requests().at(0), HasSubstr("\r\nRange: bytes=50000-\r\n"));
    EXPECT_EQ(readFile(part), body.substr(0, 60000));
    EXPECT_EQ(readFile(target), "old");

    // /bytes/200000 serves the same pattern as body, so its bytes fit those already kept from the
    // other two servers.
    const auto done = runOrbfetch({"-C", "-", "-o", target.u8string(), server.url("/bytes/200000")});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(entries(), std::vector<fs::path>{"big.bin"});
}

TEST_F(OrbfetchOnWindows, OutputNameIsUtf8) {
    // u8path decodes the bytes as UTF-8; a plain narrow string would be read in the active Windows
    // code page.
    const fs::path target = directory / fs::u8path("r\xC3\xA9sum\xC3\xA9-\xE2\x82\xAC.txt");
    const auto result = runOrbfetch({"-o", target.u8string(), server.url("/bytes/26")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(target), patternBytes(26));
}

TEST_F(OrbfetchOnWindows, UserOptionSendsBasicCredentials) {
    const auto result = runOrbfetch({"-u", "reader:s3:cret", server.url("/echo")});
    // The value is the Base64 form of the whole -u argument, including the colon inside the
    // password.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The echo report escapes the space.
    EXPECT_THAT(result.out, HasSubstr("header Authorization Basic%20cmVhZGVyOnMzOmNyZXQ=\n"));
}

TEST_F(OrbfetchOnWindows, UserWithoutPasswordAndNoConsoleIsRefused) {
    // The test's child has no console to prompt on.
    const auto result = runOrbfetch({"-u", "reader", server.url("/echo")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("no console to ask for one"));
}

TEST_F(OrbfetchOnWindows, ExitCodesTellFailuresApart) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
    };
    // A 404 counts as a failure here because of --fail.
    const Case cases[] = {
        {"Success", {server.url("/status/200")}, 0},
        {"HttpFailureWithFail", {"--fail", server.url("/status/404")}, 22},
        {"TimedOut", {"--timeout", "1", server.url("/delay/3000")}, 28},
        {"InvalidInput", {"--no-such-option"}, 2},
        {"ConnectionFailure", {"http://127.0.0.1:" + std::to_string(Velgar::Testing::closedLoopbackPort()) + "/"}, 7},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message; EXPECT_EQ then lets the remaining cases run.
        SCOPED_TRACE(c.name);
        const auto result = runOrbfetch(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    }
}

}  // namespace
