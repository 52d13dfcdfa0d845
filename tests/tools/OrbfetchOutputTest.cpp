// What orbfetch writes: the -o file, headers, the Last-Modified date, the
// progress bar, --fail, Ctrl-C, --help and --version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Networking/Version.h>
#include <curl/curl.h>

#include "OrbfetchProcess.h"
#include "Support/EchoReport.h"
#include "Support/RawServer.h"
#include "Support/ScriptedServer.h"
#include "Support/TestServer.h"

namespace {

namespace fs = std::filesystem;
using Orbfetch::Testing::OrbfetchProcess;
using Orbfetch::Testing::runOrbfetch;
using testing::HasSubstr;
using testing::Not;
using Velgar::Testing::patternBytes;
using Velgar::Testing::ScriptedServer;
using Velgar::Testing::TestServer;

// Reads bytes unchanged. A missing file reads like an empty one, so tests that must tell them
// apart also look at entries().
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A directory of its own per test, so that parallel tests never meet.
class OrbfetchOutput : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so it needs this modifiable
        // string and not a temporary's c_str().
        std::string pattern = (fs::temp_directory_path() / "orbfetch-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    // Symbolic links are deleted themselves, not followed, so the tests may leave links and a FIFO
    // behind.
    void TearDown() override { fs::remove_all(directory); }

    // Names in the directory, to see that nothing is left behind.
    std::vector<std::string> entries() const {
        // directory_iterator gives no fixed order, so tests that expect two names compare them
        // unordered. Names with a leading dot are listed as well, which makes hidden leftovers
        // show.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // GoogleTest builds a new fixture for each test, so requestCount() starts afresh and counts
    // one test's requests.
    TestServer server;
    fs::path directory;
};

TEST_F(OrbfetchOutput, OutputFileReceivesTheWholeBodyAndNothingGoesToStdout) {
    const fs::path target = directory / "download.bin";
    const auto result = runOrbfetch({"-o", target.string(), server.url("/bytes/3000000")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(target), patternBytes(3000000));
    // An exact list: a temporary or .part file beside the download would fail here.
    EXPECT_THAT(entries(), testing::ElementsAre("download.bin"));
}

TEST_F(OrbfetchOutput, OutputFileReplacesAnOldFileOnlyOnSuccess) {
    const fs::path target = directory / "page.txt";
    std::ofstream(target) << "old content";

    // The answer comes after 3 s and the limit is 1 s, so no byte of a body arrives. 28 is curl's
    // status for a timeout, and with nothing received there is no .part either.
    const auto failed = runOrbfetch({"--timeout", "1", "-o", target.string(), server.url("/delay/3000")});
    EXPECT_EQ(failed.exitCode, 28);
    EXPECT_EQ(readFile(target), "old content");
    EXPECT_THAT(entries(), testing::ElementsAre("page.txt"));

    const auto done = runOrbfetch({"-o", target.string(), server.url("/status/200")});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    // The new body has 10 characters and the old content 11, so writing over the old file without
    // shortening it would show as "status 200t".
    EXPECT_EQ(readFile(target), "status 200");
}

TEST_F(OrbfetchOutput, ATimeOutBeforeTheFirstByteIsRetriedWhole) {
    // The first attempt's 1 s limit ends it before the first byte; the second
    // delivers the whole body. (A timeout after some bytes of a body without
    // a validator is not retried: the retries adapter never repeats bytes.)
    const std::string url = server.url("/delay/1200");
    const fs::path target = directory / "retried.bin";
    // The answer takes 1.2 s: too long for the first limit of 1 s, well within the second of 5 s.
    const auto toFile = runOrbfetch({"--retry-timeouts", "1,5", "-o", target.string(), url});
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(readFile(target), "delayed");

    const auto toStdout = runOrbfetch({"--retry-timeouts", "1,5", url});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, "delayed");
    // Two runs of two attempts each. A smaller count would mean that a run succeeded without its
    // retry.
    EXPECT_EQ(server.requestCount(), 4u);
}

// A FIFO stands for any target that is no regular file (a device such as
// /dev/null above all): the body goes into it, and it is never replaced.
TEST_F(OrbfetchOutput, OutputIntoAFifoIsWrittenInPlace) {
    const fs::path fifo = directory / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open before orbfetch, so its open finds a reader; the body fits the pipe.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto result = runOrbfetch({"-o", fifo.string(), server.url("/bytes/1000")});
    // Twice the size of the body, so surplus bytes would be seen and not cut off by the buffer.
    std::string received(2000, '\0');
    // orbfetch has already ended, so what it wrote waits in the pipe and one read can take all of
    // it. Being non-blocking, the read cannot hang if nothing was written.
    const ssize_t count = read(reader, received.data(), received.size());
    close(reader);
    received.resize(count > 0 ? static_cast<std::size_t>(count) : 0);

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Had the download been renamed over the target, a regular file would stand here.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(received, patternBytes(1000));
    EXPECT_THAT(entries(), testing::ElementsAre("pipe"));
}

TEST_F(OrbfetchOutput, OutputFileInAMissingDirectoryIsAnOutputFailure) {
    const fs::path target = directory / "missing" / "file.bin";
    const auto result = runOrbfetch({"-o", target.string(), server.url("/bytes/10")});
    EXPECT_EQ(result.exitCode, 23);
    EXPECT_THAT(result.err, HasSubstr(target.string()));
    // The target is tried before the network: a download that has nowhere to go costs no request.
    // 23 is curl's status for a write error.
    EXPECT_EQ(server.requestCount(), 0u);
}

// The head with HTTP's CRLF line ends, as curl writes it, and the body as
// it came: no line break is added after one that lacks it, so the next
// URL's head follows it directly.
TEST_F(OrbfetchOutput, IncludePrintsTheHeadWithCrlfAndTheBodyAsItCame) {
    // Two URLs in one run, to see the seam between their outputs. Without --fail the 404 is an
    // ordinary answer, so the status is 0.
    const auto result = runOrbfetch({"-i", server.url("/status/404"), server.url("/status/200")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, testing::StartsWith("HTTP/1.1 404 Not Found\r\n"));
    EXPECT_THAT(result.out, HasSubstr("\r\nContent-Type: text/plain\r\n"));
    EXPECT_THAT(result.out, HasSubstr("\r\n\r\nstatus 404HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(result.out, testing::EndsWith("\r\n\r\nstatus 200"));
    // No line of either head ends in a bare LF.
    EXPECT_THAT(result.out, Not(testing::ContainsRegex("[^\r]\n")));
}

TEST_F(OrbfetchOutput, LastModifiedPrintsTheDateInIso8601Utc) {
    // The server sends the query's field back as a response header, with %20 decoded to spaces.
    // The date line precedes the body, "ok", on standard output.
    const auto result = runOrbfetch(
        {"--last-modified", server.url("/response-headers?Last-Modified=Wed,%2021%20Oct%202015%2007:28:00%20GMT")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Last-Modified: 2015-10-21T07:28:00Z\nok");
}

TEST_F(OrbfetchOutput, LastModifiedSaysSoWhenTheHeaderIsMissing) {
    // The missing header is a remark on stderr, not a failure: the status is 0 and standard output
    // holds the body alone.
    const auto result = runOrbfetch({"--last-modified", server.url("/status/200")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "status 200");
    EXPECT_THAT(result.err, HasSubstr("no Last-Modified header"));
}

TEST_F(OrbfetchOutput, FailTurnsAnHttpErrorIntoExitStatus22) {
    // First without the option, for contrast: the error page is printed like any body and the run
    // succeeds.
    const auto plain = runOrbfetch({server.url("/status/503")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, "status 503");

    const fs::path target = directory / "error.txt";
    const auto failed = runOrbfetch({"--fail", "-o", target.string(), server.url("/status/503")});
    EXPECT_EQ(failed.exitCode, 22);
    EXPECT_THAT(failed.err, HasSubstr("HTTP 503"));
    EXPECT_TRUE(entries().empty()) << "an error page is no download, nor part of one";

    const auto toStdout = runOrbfetch({"-f", server.url("/status/404")});
    EXPECT_EQ(toStdout.exitCode, 22);
    EXPECT_EQ(toStdout.out, "") << "curl prints no error page under --fail";

    // An unusual code of the 2xx class is still a success, so the check may not accept 200 alone.
    const auto fine = runOrbfetch({"-f", server.url("/status/299")});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
}

TEST_F(OrbfetchOutput, ProgressShowsBytesTotalPercentageAndRate) {
    const fs::path target = directory / "big.bin";
    for (const char* option : {"--progress", "-#"}) {
        SCOPED_TRACE(option);
        const auto result = runOrbfetch({option, "-o", target.string(), server.url("/bytes/4194304")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The last redraw is the final state.
        const std::string last = result.err.substr(result.err.rfind('\r') + 1);
        // 4194304 bytes are exactly 4 MiB. The pattern fixes sizes, a full bar and 100%, but
        // leaves the rate open, as that depends on the machine. Blanks before the line end are
        // allowed.
        EXPECT_THAT(last,
                    testing::ContainsRegex("^  4\\.0 MiB / 4\\.0 MiB  \\[#+\\] 100%  [0-9.]+ [KMG]?i?B/s *\n$"));
    }
}

// -s: no bar and no messages, as curl's; -S brings the messages back.
TEST_F(OrbfetchOutput, SilentHidesMessagesAndTheBarUnlessShowError) {
    // Nothing listens on this port, so the connection fails at once, which is curl's status 7.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(Velgar::Testing::closedLoopbackPort()) + "/refused";
    // The flag says whether stderr must begin with orbfetch's message prefix or stay empty.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        bool messages;
    };
    // The cases cover a failed connection, a failed write and an HTTP error, besides a good
    // download where -s must win over an explicit -#. The exit status is the same with or without
    // messages.
    const Case cases[] = {
        {{"-s", refused}, 7, false},
        {{"--silent", "-o", "/dev/full", server.url("/bytes/1000")}, 23, false},
        {{"-s", "-#", "-o", (directory / "a.bin").string(), server.url("/bytes/100000")}, 0, false},
        {{"-sS", refused}, 7, true},
        {{"--silent", "--show-error", "-f", server.url("/status/404")}, 22, true},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(testing::PrintToString(one.arguments));
        const auto result = runOrbfetch(one.arguments);
        EXPECT_EQ(result.exitCode, one.exitCode) << result.err;
        if (one.messages) {
            EXPECT_THAT(result.err, testing::StartsWith("orbfetch: "));
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST_F(OrbfetchOutput, AFullDiskIsAWriteError) {
    // On Linux each write to /dev/full fails with ENOSPC, so this stands for a full disk without
    // filling one.
    const auto result = runOrbfetch({"-o", "/dev/full", server.url("/bytes/100000")});
    EXPECT_EQ(result.exitCode, 23);
    EXPECT_THAT(result.err, HasSubstr("cannot write '/dev/full': No space left on device"));
}

TEST_F(OrbfetchOutput, ProgressOfAnUnknownSizeShowsBytesAndRateOnly) {
    const auto result = runOrbfetch({"--progress", "-o", (directory / "stream.bin").string(),
                                     server.url("/stream-bytes/300000")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string last = result.err.substr(result.err.rfind('\r') + 1);
    // 300000 / 1024 is 292.97, shown as 293.0. The anchors leave no room for a total, a bar or a
    // percentage.
    EXPECT_THAT(last, testing::ContainsRegex("^  293\\.0 KiB  [0-9.]+ [KMG]?i?B/s *\n$"));
}

TEST_F(OrbfetchOutput, ProgressAlsoCountsABodyPrintedOnlyOnceComplete) {
    // Both keep the body until the end instead of streaming it to stdout.
    for (const char* option : {"-i", "--retry-timeouts=5"}) {
        SCOPED_TRACE(option);
        const auto result = runOrbfetch({"--progress", option, server.url("/bytes/300000")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // EndsWith and not equality, because under -i the head comes before the body.
        EXPECT_THAT(result.out, testing::EndsWith(patternBytes(300000)));
        const std::string last = result.err.substr(result.err.rfind('\r') + 1);
        EXPECT_THAT(last, testing::ContainsRegex("^  293\\.0 KiB / 293\\.0 KiB  \\[#+\\] 100%  [0-9.]+ [KMG]?i?B/s *\n$"));
    }
}

TEST_F(OrbfetchOutput, ProgressIsRedrawnNoMoreOftenThanItsInterval) {
    // 20 pieces 100 ms apart: about 2 s, so at most about 20 redraws of the
    // 100 ms interval plus the final one, however many chunks arrive.
    const auto start = std::chrono::steady_clock::now();
    const auto result = runOrbfetch({"--progress", "-o", (directory / "slow.bin").string(),
                                     server.url("/trickle?count=20&size=2000&interval=100")});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The bar is redrawn in place after a carriage return, so counting "\r" counts the redraws.
    const auto redraws = std::count(result.err.begin(), result.err.end(), '\r');
    // At least two, so that a bar drawn just once at the end does not pass.
    EXPECT_GE(redraws, 2);
    // The bound follows the measured time, so a slow machine does not break it: 2050 ms allow 2050
    // / 100 + 1 = 21. The time includes starting the process, which only loosens the bound.
    EXPECT_LE(redraws, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100 + 1);
}

TEST_F(OrbfetchOutput, NoProgressWithoutTerminalOrWithQuiet) {
    // stderr is a pipe here, so the automatic choice is no bar.
    const auto automatic = runOrbfetch({"-o", (directory / "a.bin").string(), server.url("/bytes/100000")});
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    EXPECT_EQ(automatic.err, "");
    const auto quiet = runOrbfetch({"--quiet", "-o", (directory / "b.bin").string(), server.url("/bytes/100000")});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// SIGTERM and SIGHUP (a closed terminal, a service manager) stop a download
// as Ctrl-C does: the file asked for is left as it was, and what came so far
// waits in FILE.part for -C -.
class OrbfetchStopSignals : public OrbfetchOutput, public testing::WithParamInterface<int> {};

TEST_P(OrbfetchStopSignals, CancelTheTransferAndKeepWhatCameAsPart) {
    const fs::path target = directory / "partial.bin";
    std::ofstream(target) << "kept";
    // 200 pieces 50 ms apart: ten seconds, unless cancelled.
    OrbfetchProcess process({"-o", target.string(), server.url("/trickle?count=200&size=1000&interval=50")});
    // Signalling before the request has arrived would test a process that may still be starting.
    // The deadline keeps a run that sends nothing from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.requestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.requestCount(), 1u);
    // At one piece per 50 ms this leaves time for about six, since a counted request does not yet
    // mean that body bytes were written.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(process.pid(), GetParam()), 0);
    const auto result = process.finish();
    // The shell's convention for a process ended by a signal: 130 for SIGINT (2), 143 for SIGTERM
    // (15), 129 for SIGHUP (1).
    EXPECT_EQ(result.exitCode, 128 + GetParam());
    // The full transfer would take ten seconds, so ending within five shows that it was cut off
    // and not merely finished.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_THAT(result.err, HasSubstr("cancelled by "));
    // How much arrives depends on timing, so the expected number in the message is taken from the
    // size of the part itself.
    const std::string part = readFile(directory / "partial.bin.part");
    EXPECT_THAT(result.err, HasSubstr("the " + std::to_string(part.size()) + " bytes so far are kept in '" +
                                      (directory / "partial.bin.part").string() + "'"));
    EXPECT_FALSE(part.empty());
    EXPECT_EQ(part, std::string(part.size(), 'x'));
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_THAT(entries(), testing::UnorderedElementsAre("partial.bin", "partial.bin.part"));
}

INSTANTIATE_TEST_SUITE_P(Signals, OrbfetchStopSignals, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             // glibc gives the name without its "SIG", such as "INT", which is a
                             // valid suffix for a GoogleTest name.
                             return std::string(sigabbrev_np(info.param));
                         });

TEST_F(OrbfetchOutput, CtrlCWithoutOutputFileStillEndsWithTheCancelledStatus) {
    OrbfetchProcess process({server.url("/trickle?count=200&size=10&interval=50")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.requestCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Lets some pieces arrive, so that the signal meets a running transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(process.pid(), SIGINT), 0);
    const auto result = process.finish();
    // 128 + 2 for SIGINT, the same status as with an output file, though here there is no file to
    // keep a part of.
    EXPECT_EQ(result.exitCode, 130);
    EXPECT_THAT(result.err, HasSubstr("cancelled"));
}

TEST_F(OrbfetchOutput, HeadLeavesAnOutputFileAlone) {
    const fs::path target = directory / "kept.txt";
    std::ofstream(target) << "old content";
    // Once with --head given twice and once combined with -i; neither may send the head into the
    // file named by -o.
    for (const char* include : {"--head", "-i"}) {
        SCOPED_TRACE(include);
        const auto result = runOrbfetch({"--head", include, "-o", target.string(), server.url("/status/200")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ(readFile(target), "old content");
        EXPECT_THAT(entries(), testing::ElementsAre("kept.txt"));
    }
}

// Replacing a file must not change who may read it, nor turn a symbolic
// link into a file of its own.
TEST_F(OrbfetchOutput, AReplacedFileKeepsItsModeAndItsSymbolicLink) {
    const fs::path secret = directory / "token.txt";
    std::ofstream(secret) << "old";
    // A mode narrower than the usual one for new files, so that a replacement created with default
    // permissions would show.
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const fs::path link = directory / "link.txt";
    // The link's text is relative and is resolved from the link's own directory, not from where
    // the test runs.
    fs::create_symlink("token.txt", link);

    // The first pass names the file and the second reaches it through the link. In both, the
    // content of the real file must change.
    for (const fs::path& target : {secret, link}) {
        SCOPED_TRACE(target);
        const auto result = runOrbfetch({"-o", target.string(), server.url("/status/200")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readFile(secret), "status 200");
        struct stat status {};
        ASSERT_EQ(stat(secret.c_str(), &status), 0);
        // The mask drops the file type bits from st_mode and leaves the permissions with the
        // set-id and sticky bits.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_TRUE(fs::is_symlink(link));
        // Put back so that the second pass proves something: otherwise it would find "status 200"
        // left by the first. Opening an existing file this way keeps its mode.
        std::ofstream(secret) << "old";
    }
    EXPECT_THAT(entries(), testing::UnorderedElementsAre("token.txt", "link.txt"));
}

TEST_F(OrbfetchOutput, ANameAtTheLengthLimitIsWritten) {
    // 255 bytes is the usual limit for one name on Linux file systems. A helper file named by
    // adding a suffix to the target, such as ".part", would exceed it, yet the download must
    // succeed.
    const fs::path target = directory / std::string(255, 'n');
    const auto result = runOrbfetch({"-o", target.string(), server.url("/bytes/100")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(target), patternBytes(100));
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(OrbfetchOutput, ALinkToNothingIsRefused) {
    const fs::path link = directory / "dangling";
    fs::create_symlink("missing/target", link);
    const auto result = runOrbfetch({"-o", link.string(), server.url("/bytes/100")});
    EXPECT_EQ(result.exitCode, 23);
    EXPECT_THAT(result.err, HasSubstr("symbolic link whose target cannot be reached"));
    // As with a missing directory, the target is refused before anything is sent.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OrbfetchOutput, AClosedPipeEndsWithTheOutputStatusNotSigpipe) {
    // head leaves after one byte, and 3 MB do not fit into a pipe, so orbfetch must meet the
    // closed end. PIPESTATUS[0] is bash's record of orbfetch's own status, not head's. Death by
    // SIGPIPE would give 128 + 13 = 141.
    const auto result = OrbfetchProcess::runShell("\"$ORBFETCH\" " + server.url("/bytes/3000000") +
                                                  " | head -c1 >/dev/null; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(result.exitCode, 23);
    EXPECT_THAT(result.err, HasSubstr("cannot write to standard output: Broken pipe"));
}

TEST_F(OrbfetchOutput, DashIsStandardOutputAndRemoteNameNamesEachFileAfterItsUrl) {
    const auto dash = runOrbfetch({"-o", "-", server.url("/bytes/100")});
    ASSERT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_EQ(dash.out, patternBytes(100));
    EXPECT_TRUE(entries().empty());

    // -O writes into the current directory, hence the cd. Given once, it holds for both URLs.
    const auto remote = OrbfetchProcess::runShell("cd '" + directory.string() + "' && \"$ORBFETCH\" -O " +
                                                  server.url("/bytes/100") + " " + server.url("/status/201?x=1"));
    ASSERT_EQ(remote.exitCode, 0) << remote.err;
    EXPECT_EQ(remote.out, "");
    EXPECT_EQ(readFile(directory / "100"), patternBytes(100));
    // The name is the last segment of the path without the query: /status/201?x=1 becomes "201".
    EXPECT_EQ(readFile(directory / "201"), "status 201");
}

// -C -: a partial file is continued only with exactly its missing bytes;
// anything else replaces it whole (200) or leaves it as it was.
struct Resume {
    // Also the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // A path on the fixture's server, except "raw", which picks the RawServer that ignores ranges.
    const char* path;
    int exitCode;
    // What the file holds afterwards; "" for a RawServer's echoed head.
    std::string content;
    const char* message;
};

// GoogleTest finds this function through the type's namespace and then prints the name in its
// messages, instead of the raw bytes of the struct.
void PrintTo(const Resume& resume, std::ostream* stream) {
    *stream << resume.name;
}

class OrbfetchResume : public OrbfetchOutput, public testing::WithParamInterface<Resume> {};

TEST_P(OrbfetchResume, ContinuesOnlyWhatTheServerContinues) {
    // This server answers with the request head as its body, so the downloaded file shows which
    // Range was sent.
    Velgar::Testing::RawServer ignoresRange(Velgar::Testing::RawServer::Mode::EchoRawHead);
    const fs::path target = directory / "partial.bin";
    // Not the body's own first bytes: an appended rest shows as such.
    const std::string partial(1000, 'Z');
    std::ofstream(target) << partial;
    const std::string path = GetParam().path;
    const std::string url = path == "raw" ? ignoresRange.url("/whole") : server.url(path);

    const auto result = runOrbfetch({"-C", "-", "-o", target.string(), url});
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    const std::string content = readFile(target);
    if (path == "raw") {
        // The body starts at the first byte of the file: the 200 replaced the 1000 Z characters
        // and was not appended to them.
        EXPECT_THAT(content, testing::StartsWith("GET /whole HTTP/1.1\r\n"));
        // The offset is the size of the partial file. Its 1000 bytes are numbers 0 to 999, so the
        // first missing one is 1000.
        EXPECT_THAT(content, HasSubstr("\r\nRange: bytes=1000-\r\n"));
    } else {
        EXPECT_EQ(content, GetParam().content);
    }
    EXPECT_THAT(entries(), testing::ElementsAre("partial.bin"));
}

// In the first row the file keeps its 1000 Z characters and gains bytes 1000 to 4999 of the
// pattern, 5000 in all. The two rows that append nothing must leave the Z characters untouched,
// whether the run ends with 0 or 4.
INSTANTIATE_TEST_SUITE_P(
    Table, OrbfetchResume,
    testing::Values(Resume{"RestAppendedOn206", "/bytes/5000", 0, std::string(1000, 'Z') + patternBytes(5000).substr(1000), ""},
                    Resume{"WholeBodyOn200ReplacesTheFile", "raw", 0, "", ""},
                    Resume{"NothingLeftOn416", "/status/416", 0, std::string(1000, 'Z'), "nothing to resume"},
                    Resume{"A206WithoutItsRangeIsRefused", "/stream-bytes/5000", 4, std::string(1000, 'Z'),
                           "did not continue at byte 1000 (HTTP 206)"}),
    [](const testing::TestParamInfo<Resume>& info) { return std::string(info.param.name); });

// A download cut short keeps its bytes as FILE.part, with FILE's mode, and
// leaves FILE alone; -C - continues the part, again after a second cut, and
// it becomes FILE once the rest has come.
TEST_F(OrbfetchOutput, ACutDownloadIsKeptAsPartAndContinued) {
    const std::string body = patternBytes(200000);
    const fs::path target = directory / "big.bin";
    const fs::path part = directory / "big.bin.part";
    // An older version of the file, three bytes long. It must survive both cuts, and its size must
    // not be taken for the offset to continue at.
    std::ofstream(target) << "old";
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // Gives 0 for a file that cannot be examined, which differs from the expected mode and so
    // fails the comparison.
    auto modeOf = [](const fs::path& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
    };

    // The answer stops after 50000 of its 200000 bytes, and the limit of 1 s then ends the run
    // with the timeout status 28.
    ScriptedServer stalls({ScriptedServer::Answer{200, {}, body, 50000}});
    const auto cut = runOrbfetch({"-m", "1", "-o", target.string(), stalls.url("/big")});
    EXPECT_EQ(cut.exitCode, 28) << cut.err;
    EXPECT_THAT(cut.err, HasSubstr("the 50000 bytes so far are kept in '" + part.string() + "' (-C - continues them)"));
    EXPECT_EQ(readFile(part), body.substr(0, 50000));
    // The part already carries the mode of the file it will replace, so a restricted file is not
    // readable by more users while its download is incomplete.
    EXPECT_EQ(modeOf(part), 0640u);
    EXPECT_EQ(readFile(target), "old");

    // The rest, cut again: the part grows by what came.
    Velgar::Testing::RawServer cutAgain([&body](const std::string&, std::size_t) {
        // The headers promise bytes 50000 to 199999, which is 150000, but 10000 follow. That gives
        // curl's status 18, a transfer ended early, and not a timeout as in the first cut.
        return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 50000-199999/200000\r\n"
               "Content-Length: 150000\r\n\r\n" +
               body.substr(50000, 10000);
    });
    const auto again = runOrbfetch({"-C", "-", "-o", target.string(), cutAgain.url("/big")});
    EXPECT_EQ(again.exitCode, 18) << again.err;
    // The offset comes from the part with its 50000 bytes, not from the old file beside it.
    EXPECT_THAT(cutAgain.requests().at(0), HasSubstr("\r\nRange: bytes=50000-\r\n"));
    EXPECT_THAT(again.err, HasSubstr("the 60000 bytes so far are kept in '" + part.string() + "'"));
    // 50000 + 10000 bytes. Comparing with the start of the body shows that the second piece was
    // joined on without a gap or an overlap.
    EXPECT_EQ(readFile(part), body.substr(0, 60000));
    EXPECT_EQ(readFile(target), "old");

    // This server holds the same 200000 bytes and can serve the rest, so the part is completed and
    // takes the target's name and mode. The list below shows that no part remains.
    const auto done = runOrbfetch({"-C", "-", "-o", target.string(), server.url("/bytes/200000")});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_THAT(entries(), testing::ElementsAre("big.bin"));
}

// Only the start of a body, or the rest of the part being continued, is
// worth keeping: an error page or nothing at all leaves no part behind, and a
// whole body replaces the part it was asked to continue.
TEST_F(OrbfetchOutput, NoPartIsKeptOfAnErrorPageOrOfNothing) {
    const fs::path target = directory / "page.bin";
    // The page announces 100 bytes and sends 4, so this transfer is cut like a real download, with
    // status 18. Being an error page, it is dropped.
    Velgar::Testing::RawServer errorPage([](const std::string&, std::size_t) {
        return std::string("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\nhalf");
    });
    const auto cutError = runOrbfetch({"-o", target.string(), errorPage.url("/e")});
    EXPECT_EQ(cutError.exitCode, 18) << cutError.err;
    // The limit of 0.3 s ends the run long before the answer at 2 s, so there is no byte to keep.
    const auto nothing = runOrbfetch({"-m", "0.3", "-o", target.string(), server.url("/delay/2000")});
    EXPECT_EQ(nothing.exitCode, 28) << nothing.err;
    EXPECT_TRUE(entries().empty());

    // There is no page.bin at this point, so the part alone decides the offset: "stale" has 5
    // bytes, hence bytes=5- below.
    std::ofstream(directory / "page.bin.part") << "stale";
    Velgar::Testing::RawServer ignoresRange([](const std::string&, std::size_t) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole");
    });
    const auto whole = runOrbfetch({"-C", "-", "-o", target.string(), ignoresRange.url("/w")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_THAT(ignoresRange.requests().at(0), HasSubstr("\r\nRange: bytes=5-\r\n"));
    // Appending would have given "stalewhole".
    EXPECT_EQ(readFile(target), "whole");
    EXPECT_THAT(entries(), testing::ElementsAre("page.bin"));
}

// With neither the file nor a part there is nothing to continue. That must count as a fresh start
// and not as an error, so one command serves for the first try and the later ones.
TEST_F(OrbfetchOutput, ContinueAtWithoutAFileYetDownloadsItWhole) {
    const fs::path target = directory / "new.bin";
    const auto result = runOrbfetch({"-C", "-", "-o", target.string(), server.url("/bytes/3000")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(target), patternBytes(3000));
}

TEST_F(OrbfetchOutput, IncludePrintsTheFieldsAsTheyCame) {
    ScriptedServer scripted({ScriptedServer::Answer{
        200, {{"X-Zulu", "1"}, {"x-alpha", "2"}, {"Link", "</a>"}, {"Link", "</b>"}}, "body"}});
    const auto result = runOrbfetch({"-i", scripted.url("/fields")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // One unbroken run of text checks three things together: the fields keep their order, their
    // upper and lower case, and the repeated Link stays two lines.
    EXPECT_THAT(result.out, HasSubstr("\r\nX-Zulu: 1\r\nx-alpha: 2\r\nLink: </a>\r\nLink: </b>\r\n"));
    EXPECT_THAT(result.out, testing::EndsWith("\r\n\r\nbody"));
}

TEST_F(OrbfetchOutput, WriteOutPrintsTheFiguresOfEachTransfer) {
    const int closed = Velgar::Testing::closedLoopbackPort();
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed) + "/refused";
    // The second URL is refused, to see that a failed transfer prints its figures too. orbfetch
    // receives a backslash and an n and must make the line break itself; "%%" becomes one percent
    // sign.
    const auto result = runOrbfetch({"-o", "-", "-w",
                                     "[%{http_code} %{num_redirects} %{size_download} %{url_effective} "
                                     "%{time_total} 100%%]\\n",
                                     server.url("/absolute-redirect/2"), refused});
    EXPECT_EQ(result.exitCode, 7) << result.err;
    const std::string first = result.out.substr(result.out.find('['));
    // Two redirects lead from /2 over /1 to /0, which is the effective URL. The refused transfer
    // had no answer, so its code is 000 and its counts are 0.
    EXPECT_THAT(first, testing::MatchesRegex("\\[200 2 [0-9]+ " + server.url("/absolute-redirect/0") +
                                             " [0-9]+\\.[0-9]{6} 100%\\]\n\\[000 0 0 " + refused +
                                             " [0-9]+\\.[0-9]{6} 100%\\]\n"));
    // In "[200 2 123" the search from index 5, the redirect count, finds the space at 6, so the
    // size begins at 7.
    const auto size = std::stoul(first.substr(first.find(' ', 5) + 1));
    // The body was printed right before the bracket, so the bracket's position is the number of
    // body bytes.
    EXPECT_EQ(size, result.out.find('['));
}

// -C -: a 206 that is not the file's exact rest (a range that starts
// elsewhere, stops short of the end, names no length, or a body of another
// size than it announced) leaves the file as it was.
TEST_F(OrbfetchOutput, AResumedDownloadIsAppendedOnlyWhenItIsTheWholeRest) {
    // The 4000 bytes that a 1000-byte file lacks of the 5000.
    const std::string rest = patternBytes(5000).substr(1000);
    struct Case {
        const char* name;
        const char* contentRange;
        std::string body;
        const char* message;
    };
    // The first two have a correct range but the wrong amount of data: 100 bytes, or 4000 + 7 =
    // 4007. The others send a range that is not the exact rest from byte 1000 to the end, or not a
    // valid number, as with the plus sign.
    const Case cases[] = {
        {"cut short", "bytes 1000-4999/5000", rest.substr(0, 100), "came with 100 bytes"},
        {"padded", "bytes 1000-4999/5000", rest + "PADDING", "came with 4007 bytes"},
        {"no complete length", "bytes 1000-4999/*", rest, "did not continue at byte 1000"},
        {"short of the end", "bytes 1000-1999/5000", rest.substr(0, 1000), "does not run to the end"},
        {"another start", "bytes 999-4999/5000", "Z" + rest, "did not continue at byte 1000"},
        {"a sign", "bytes +1000-4999/5000", rest, "did not continue at byte 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Content-Length is the real size of the body, so the transfer itself ends well. The
        // refusal must come from comparing Content-Range with what was asked for and what arrived.
        const std::string answer = std::string("HTTP/1.1 206 Partial Content\r\nContent-Range: ") +
                                   c.contentRange + "\r\nContent-Length: " + std::to_string(c.body.size()) +
                                   "\r\n\r\n" + c.body;
        Velgar::Testing::RawServer lying([&](const std::string&, std::size_t) { return answer; });
        const fs::path target = directory / "partial.bin";
        const std::string partial(1000, 'Z');
        // Written anew for each case, so that one case cannot pass on to the next a file it
        // changed.
        std::ofstream(target) << partial;

        const auto result = runOrbfetch({"-C", "-", "-o", target.string(), lying.url("/file")});

        EXPECT_EQ(result.exitCode, 4) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        // A plain truth check, so a failure does not print the whole content of the file.
        EXPECT_TRUE(readFile(target) == partial);
        EXPECT_THAT(entries(), testing::ElementsAre("partial.bin"));
    }
}

// curl's other common variables: sizes, times in seconds with microseconds,
// the type, the status and message orbfetch ends the transfer with, and the
// head as JSON (names in lower case, the values of a repeated name together).
TEST_F(OrbfetchOutput, WriteOutKnowsCurlsCommonVariables) {
    // One name in two spellings, to be gathered under one key, and a value with quotes and a
    // backslash, which JSON must escape.
    ScriptedServer scripted({ScriptedServer::Answer{
        200, {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Twice", "1"}, {"x-twice", "2"}, {"X-Quote", "say \"hi\"\\"}},
        "body"}});
    const auto posted = runOrbfetch({"-d", "12345", "-w",
                                     "%{content_type}|%{size_upload}|%{size_download}|%{exitcode}|%{errormsg}|"
                                     "%{header_json}",
                                     scripted.url("/figures")});
    ASSERT_EQ(posted.exitCode, 0) << posted.err;
    // The output starts with the body, "body", whose 4 bytes are the download size; the 5 of the
    // upload are "12345". In the JSON, the repeated field is one array with its values in order of
    // arrival.
    EXPECT_EQ(posted.out,
              "body" "text/plain; charset=utf-8|5|4|0||"
              "{\"connection\":[\"close\"]\n,\"content-length\":[\"4\"]\n,"
              "\"content-type\":[\"text/plain; charset=utf-8\"]\n,\"x-twice\":[\"1\",\"2\"]\n,"
              "\"x-quote\":[\"say \\\"hi\\\"\\\\\"]\n}");

    // A 300 ms wait shows in the times, in seconds, in their order.
    const auto timed = runOrbfetch({"-o", "-", "-w", "\n%{time_connect} %{time_starttransfer} %{time_total} %{speed_download}",
                                    server.url("/delay/300")});
    ASSERT_EQ(timed.exitCode, 0) << timed.err;
    // The body "delayed" has no line break, so the first one is that of the format and the figures
    // start behind it.
    const std::string figures = timed.out.substr(timed.out.find('\n') + 1);
    ASSERT_THAT(figures, testing::MatchesRegex("[0-9]+\\.[0-9]{6} [0-9]+\\.[0-9]{6} [0-9]+\\.[0-9]{6} [0-9]+"));
    double connect = 0, start = 0, total = 0;
    long long speed = 0;
    // All four numbers must be read, or the comparisons below would work on the zeros set above.
    ASSERT_EQ(std::sscanf(figures.c_str(), "%lf %lf %lf %lld", &connect, &start, &total, &speed), 4);
    EXPECT_LE(connect, start);
    // The server waits 300 ms before it answers, so the first byte cannot come earlier.
    EXPECT_GE(start, 0.3);
    EXPECT_LE(start, total);
    // A generous limit that would still catch a time given in milliseconds or microseconds: 300 ms
    // would then read as 300 or 300000.
    EXPECT_LT(total, 10.0);
    // "delayed": 7 bytes over the whole time.
    EXPECT_NEAR(static_cast<double>(speed), 7 / total, 1.0);

    const std::string refused =
        "http://127.0.0.1:" + std::to_string(Velgar::Testing::closedLoopbackPort()) + "/refused";
    const auto failed = runOrbfetch({"-w", "%{exitcode} %{http_code} [%{errormsg}] %{header_json}", refused});
    EXPECT_EQ(failed.exitCode, 7);
    // Without a response the code is 000 and the head is an empty object, so the output stays
    // valid JSON.
    EXPECT_THAT(failed.out, testing::MatchesRegex("7 000 \\[ConnectionFailure \\(1\\): .+\\] \\{\\}"));
}

// -C - with retries: the request carries its own Range, and a retry asks for
// the bytes after those the cut-off attempt wrote.
TEST_F(OrbfetchOutput, AResumedDownloadRetriedContinuesAfterTheBytesItGot) {
    const std::string body = patternBytes(200000);
    // The first attempt gets 50000 bytes and then stalls until its 1 s limit. Both answers carry
    // the same ETag, which lets the retry ask for the rest of the same version.
    ScriptedServer::Answer stalls{200, {{"ETag", "\"e1\""}}, body, 50000, true};
    ScriptedServer::Answer rest{200, {{"ETag", "\"e1\""}}, body, std::string::npos, true};
    ScriptedServer scripted({stalls, rest});
    const fs::path target = directory / "again.bin";
    std::ofstream(target) << "partial";
    const auto result = runOrbfetch({"-C", "-", "--retry-timeouts", "1,5", "-o", target.string(),
                                     scripted.url("/again")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The first 7 bytes are still the file's own "partial", and the body follows from its byte 7.
    // Bytes fetched twice or left out at the retry would break the equality.
    EXPECT_TRUE(readFile(target) == "partial" + body.substr(7));
    ASSERT_EQ(scripted.requests().size(), 2u);
    EXPECT_EQ(Velgar::Testing::headerOf(scripted.requests()[0], "Range"), "bytes=7-");
    // 7 bytes from the file and 50000 from the first attempt: the retry goes on at 50007, not at 7
    // again.
    EXPECT_EQ(Velgar::Testing::headerOf(scripted.requests()[1], "Range"), "bytes=50007-");
    // If-Range makes the server send the rest only while the ETag still matches; otherwise it
    // answers with the whole body, which must not be appended.
    EXPECT_EQ(Velgar::Testing::headerOf(scripted.requests()[1], "If-Range"), "\"e1\"");
}

// Without a validator the rest cannot be asked for: the bytes already
// written are not fetched again, and the file stays as it was.
TEST_F(OrbfetchOutput, AResumedDownloadWithoutAValidatorIsNotRetriedAfterItsFirstBytes) {
    const std::string body = patternBytes(200000);
    ScriptedServer scripted({ScriptedServer::Answer{200, {}, body, 50000, false}});
    const fs::path target = directory / "again.bin";
    std::ofstream(target) << "partial";
    const auto result = runOrbfetch({"-C", "-", "--retry-timeouts", "1,5", "-o", target.string(),
                                     scripted.url("/again")});
    // The run ends with the first attempt's timeout, although the list would allow a second
    // attempt of 5 s.
    EXPECT_EQ(result.exitCode, 28) << result.err;
    EXPECT_EQ(readFile(target), "partial");
    EXPECT_EQ(scripted.requests().size(), 1u);
}

TEST(OrbfetchHelp, DocumentsEveryOptionAndExitStatus) {
    const auto result = runOrbfetch({"--help"});
    ASSERT_EQ(result.exitCode, 0);
    for (const char* option :
         {"-I,--head", "-X,--request", "-T,--upload-file", "-d,--data", "--data-urlencode", "--json", "-F,--form",
          "-H,--header", "-u,--user", "-A,--user-agent", "-e,--referer", "-b,--cookie", "-c,--cookie-jar",
          "-m,--timeout,--max-time", "--retry-timeouts", "--retry", "--retry-max-time", "--connect-timeout",
          "--http1.1", "--http2", "--compressed", "--cacert", "--capath", "-k,--insecure", "--cert", "--key",
          "--no-follow,--no-location", "-L,--location", "--max-redirects,--max-redirs", "--low-speed", "-x,--proxy",
          "--system-proxy", "--force-http", "--force-https", "-o,--output", "-O,--remote-name", "-C,--continue-at",
          "-i,--include", "-v,--verbose", "-w,--write-out", "--last-modified", "-f,--fail", "--fail-early",
          "-Z,--parallel", "--parallel-max", "-#,--progress-bar,--progress", "--quiet", "-s,--silent", "-S,--show-error", "--version"}) {
        // A whole name at the start of its line: "--head" is not found in
        // "--header", nor "--force-http" in "--force-https".
        EXPECT_THAT(result.out, testing::ContainsRegex(std::string("\n  ") + option + "[ \n]")) << option;
    }
    // The space after the number keeps "1" from being found in "18", and the line break with two
    // blanks ties it to the start of an entry.
    for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  6 ", "\n  7 ", "\n  18 ",
                               "\n  22 ", "\n  23 ", "\n  28 ", "\n  35 ", "\n  55 ", "\n  56 ", "\n  77 ", "\n  130 "}) {
        EXPECT_THAT(result.out, HasSubstr(status)) << status;
    }
}

TEST(OrbfetchHelp, VersionNamesTheRelease) {
    const auto result = runOrbfetch({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // The libcurl version is asked of the library loaded into the test itself, so orbfetch must
    // run with the same libcurl for the texts to match.
    EXPECT_EQ(result.out, std::string("orbfetch with OrbNetworking ") + ORB_NETWORKING_VERSION_STRING +
                              " and libcurl " + curl_version_info(CURLVERSION_NOW)->version + "\n");
}

}  // namespace
