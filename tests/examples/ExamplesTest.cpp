// Runs the example programs as child processes against the loopback server,
// so that the README's pointers to them stay true.
#include <Support/EchoReport.h>
#include <Support/TestServer.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

// POSIX leaves this declaration to the program. Passing it to posix_spawn is what hands the
// children the changes that the tests make with setenv and unsetenv.
extern char** environ;

namespace {

using Velgar::Testing::TestServer;
namespace fs = std::filesystem;

struct Finished {
    // The exit status, or 128 + the signal number when a signal ended it.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, just like an empty one.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The examples end what they print with a line break of their own.
Velgar::Testing::EchoReport echoOf(std::string printed) {
    // Only one line break goes, so a body that itself ends in a line break keeps its own.
    if (!printed.empty() && printed.back() == '\n') {
        printed.pop_back();
    }
    return Velgar::Testing::parseEchoReport(printed);
}

// Gives each test its own server and temporary directory. start launches a child whose three
// standard streams are files in that directory, and finish waits for it and reads the output files
// back. Files, unlike pipes, cannot fill up and block a child while nobody reads. The file names
// are fixed, so a test runs one child at a time.
class Examples : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The machine's proxy settings must not steer the children's requests.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            unsetenv(name);
        }
    }

    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "orb-examples-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a mutable string, and the path
        // is only valid after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { fs::remove_all(directory_); }

    // Starts `arguments` with `input` as its standard input.
    pid_t start(const std::vector<std::string>& arguments, const std::string& input = "") {
        // The temporary stream closes at the end of the statement, so the input is on disk before
        // the child opens it.
        std::ofstream(directory_ / "stdin") << input;
        const std::string in = directory_ / "stdin", out = directory_ / "stdout", err = directory_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            // posix_spawn wants non-const pointers. These point into the strings of `arguments`,
            // which outlive the call.
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        // argv[0] is used as a path, with no search through PATH. The call returns the error
        // number itself instead of setting errno.
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << "cannot start " << arguments[0];
        return pid;
    }

    // Waits for the child, at most 30 s, then kills it.
    Finished finish(pid_t pid) {
        Finished result;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // With WNOHANG, waitpid gives 0 while the child still runs, so the loop ends once it has
        // been reaped or the wait fails.
        while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the example did not end within 30 s";
                kill(pid, SIGKILL);
                // This wait blocks, which is short after SIGKILL. It reaps the child and fills
                // `status`, so the result shows 128 + 9 = 137.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Read only after the child has ended, when it can write no more.
        result.out = readFile(directory_ / "stdout");
        result.err = readFile(directory_ / "stderr");
        return result;
    }

    Finished run(const std::vector<std::string>& arguments, const std::string& input = "") {
        return finish(start(arguments, input));
    }

    // A new fixture is made for each test, so the request count starts at zero.
    TestServer server_;
    fs::path directory_;
};

TEST_F(Examples, GetJsonSendsItsAcceptHeaderAndPrintsTheBody) {
    const Finished done = run({GET_JSON_PATH, server_.url("/echo")});
    // ASSERT ends the test here, so the output of a failed run is never parsed as an echo report.
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(echoOf(done.out).header("Accept"), "application/json");
}

TEST_F(Examples, GetJsonFailsOnAnErrorStatus) {
    const Finished done = run({GET_JSON_PATH, server_.url("/status/404")});
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_NE(done.err.find("HTTP 404"), std::string::npos) << done.err;
}

TEST_F(Examples, DownloadWritesTheWholeBodyAndReportsProgress) {
    const fs::path file = directory_ / "download.bin";
    const Finished done = run({DOWNLOAD_PATH, server_.url("/bytes/300000"), file});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    // Comparing content and not just length also catches lost or swapped pieces: byte i is 'a' + i
    // % 26, so the last one, i = 299999, must be 'l'.
    EXPECT_EQ(readFile(file), Velgar::Testing::patternBytes(300000));
    EXPECT_FALSE(fs::exists(directory_ / "download.bin.part"));
    EXPECT_NE(done.err.find("% of 300000 bytes"), std::string::npos) << done.err;   // throttled: not every figure
}

TEST_F(Examples, DownloadInterruptedLeavesAnOlderFileAlone) {
    const fs::path file = directory_ / "download.bin";
    std::ofstream(file) << "older";
    // About 5 s of body, one byte every 50 ms.
    const pid_t pid = start({DOWNLOAD_PATH, server_.url("/trickle?count=100&size=1&interval=50"), file});
    // Its SIGINT handler is in place once the request has reached the server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // If no request arrives in 10 s the loop just ends, and the checks below then decide the
    // outcome.
    while (server_.requestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGINT);
    const Finished done = finish(pid);
    // An exit status of 1 shows that the program handled the signal and ended by itself; death by
    // SIGINT would give 128 + 2 = 130.
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_NE(done.err.find("RequestCancelled"), std::string::npos) << done.err;
    EXPECT_EQ(readFile(file), "older");
    EXPECT_FALSE(fs::exists(directory_ / "download.bin.part"));
}

TEST_F(Examples, LoginKeepsTheSessionCookieForTheNextPage) {
    // The login answer sets the session cookie.
    const Finished done = run({LOGIN_PATH, server_.url("/cookies/set?session=abc42"), server_.url("/echo"), "alice"},
                              "p&ss word\n");
    ASSERT_EQ(done.exitCode, 0) << done.err;
    // The server sets the cookie with "Path=/", which covers /echo; the Cookie header carries only
    // the name and value, without that attribute.
    EXPECT_EQ(echoOf(done.out).header("Cookie"), "session=abc42");
}

// The lookup fails (KDE names a proxy script that does not exist), the
// request goes direct, and the record reaches the host's logger alone: not
// stderr, and no log file.
TEST_F(Examples, LogToHostReceivesTheLibrarysRecordInItsOwnLogger) {
    const fs::path config = directory_ / "config";
    fs::create_directories(config);
    std::ofstream(config / "kioslaverc") << "[Proxy Settings]\nProxyType=2\nProxy Config Script=file://"
                                         << (directory_ / "missing.pac").string() << "\n";
    const fs::path logs = directory_ / "logs";
    fs::create_directories(logs);
    // These are set in the test process because start passes its environment on to the child.
    setenv("KDE_FULL_SESSION", "true", 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Where glog would write its files, were they not turned off.
    setenv("GOOGLE_LOG_DIR", logs.c_str(), 1);
    const Finished done = run({LOG_TO_HOST_PATH, server_.url("/echo")});
    // Cleared before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the settings to later tests.
    unsetenv("KDE_FULL_SESSION");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("GOOGLE_LOG_DIR");

    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.err, "");
    // rfind with position 0 matches only at the very start, so nothing may be printed before the
    // record.
    EXPECT_EQ(done.out.rfind("[host ERROR] Error getting system proxy", 0), 0u) << done.out;
    EXPECT_NE(done.out.find("(NativeProxyProvider.cpp:"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("\nHTTP 200\n"), std::string::npos) << done.out;
    EXPECT_TRUE(fs::is_empty(logs));
}

TEST_F(Examples, FetchManyFetchesTwentyUrlsFromOneLoop) {
    std::vector<std::string> arguments = {FETCH_MANY_PATH};
    // The sizes run from 100 to 2000 bytes, all different, so each URL has a line of its own to
    // look for.
    for (int size = 1; size <= 20; ++size) {
        arguments.push_back(server_.url("/bytes/" + std::to_string(size * 100)));
    }
    const Finished done = run(arguments);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    // In the order they completed, one line each.
    EXPECT_EQ(std::count(done.out.begin(), done.out.end(), '\n'), 20) << done.out;
    for (int size = 1; size <= 20; ++size) {
        const std::string line =
            server_.url("/bytes/" + std::to_string(size * 100)) + ": HTTP 200, " + std::to_string(size * 100) + " bytes\n";
        // Together with the count of 20, finding all twenty distinct lines means that nothing else
        // was printed. The ":" after the URL keeps /bytes/100 from matching the line of
        // /bytes/1000.
        EXPECT_NE(done.out.find(line), std::string::npos) << line;
    }
}

TEST_F(Examples, FetchManyReportsAFailedUrlBesideTheOthers) {
    // The test relies on nothing listening on this port, so that the connection is refused at
    // once.
    const std::string refused = "http://127.0.0.1:9/";
    const Finished done = run({FETCH_MANY_PATH, refused, server_.url("/bytes/10")});
    // One failed URL is enough for exit status 1, yet the line of the other must still appear,
    // whichever completes first.
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_NE(done.out.find(refused + ": ConnectionFailure\n"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find(server_.url("/bytes/10") + ": HTTP 200, 10 bytes\n"), std::string::npos) << done.out;
}

}  // namespace
