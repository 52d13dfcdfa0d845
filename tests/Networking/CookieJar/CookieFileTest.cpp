// BrowserCookieJar's cookies.txt files: round trips, atomic replacement,
// failures as values, and exchange with the curl command-line tool against a
// loopback server.
#include <Networking/CookieJar/BrowserCookieJar.h>

#include <Support/EchoReport.h>
#include <Support/TestServer.h>

#include "FilePrivacy.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binary mode keeps line ends as they are stored, which matters because the tests search for "\n"
// and tabs literally. A file that can't be opened gives an empty string, not an error, so a check
// that some text is absent would pass on it as well.
std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stream is a temporary, so it is flushed and closed at the end of this statement and the text
// is on disk before the next call reads it. Earlier content is truncated.
void writeAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What a jar sends: the Cookie field for each URL, in order.
std::vector<std::string> lookups(const BrowserCookieJar& jar) {
    std::vector<std::string> fields;
    // The list varies scheme, host and path: the secure cookie needs https, "deep" needs a path
    // under /app, the bare shop.example may see just the domain-wide cookie, and other.example
    // matches no cookie that fill() adds. Callers index the result, so new URLs belong at the end.
    for (const char* url :
         {"https://www.shop.example/", "http://www.shop.example/app/page",
          "https://shop.example/app", "http://other.example/", "http://127.0.0.1/"}) {
        fields.push_back(jar.cookieHeaderForUrl(Url(url)).value());
    }
    return fields;
}

// Gives each test an empty folder of its own. Googletest builds a new fixture object per test, so
// `folder` is set anew each time and no jar or file is shared between tests.
class CookieFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart, and the test name
        // separates tests within one process.
        folder = fs::temp_directory_path() /
                 ("orb-cookies-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and process ids are reused, so a folder of
        // this name may still hold old files. Removing a path that does not exist is not an error.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // Googletest calls this after a failed ASSERT too, so the folder also goes when a test stops
    // early.
    void TearDown() override { fs::remove_all(folder); }

    // Stores six cookies, five with an expiry and one session cookie. The order is part of the
    // contract: tests count them, read allCookies() by index and compare Cookie fields in which
    // insertion order shows.
    void fill(BrowserCookieJar& jar) {
        const auto future = std::chrono::system_clock::now() + 24h;
        auto add = [&](const char* from, const char* name, const char* value, const char* domain,
                       const char* path, bool secure, bool httpOnly, bool persistent) {
            Cookie cookie(name, value, Url(from));
            // An empty domain makes a host-only cookie, tied to the host of `from`; it is saved
            // with FALSE in the second column. A named domain also covers subdomains and is saved
            // with a leading dot and TRUE.
            cookie.domain = domain;
            cookie.path = path;
            cookie.secure = secure;
            cookie.httpOnly = httpOnly;
            if (persistent) {
                cookie.expiry = future;
            }
            jar.insertCookie(std::move(cookie));
        };
        // The values are awkward on purpose: an equals sign inside the value here, then quotes
        // with a space, and further down a cookie without a name. Each has to survive being
        // written as tab-separated text and read back.
        add("https://www.shop.example/", "sid", "s3cr=t", "", "/", true, true, true);
        add("http://www.shop.example/", "wide", "\"q v\"", "shop.example", "/", false, false, true);
        add("http://www.shop.example/", "deep", "1", "", "/app", false, false, true);
        add("http://www.shop.example/", "", "nameless", "", "/", false, false, true);
        add("http://127.0.0.1/", "ip", "1", "", "/", false, true, true);
        // The one cookie without an expiry. It stays last, because the round-trip test expects it
        // at index 5.
        add("http://www.shop.example/", "temp", "session", "", "/", false, false, false);
    }

    fs::path folder;
};

TEST_F(CookieFileTest, SaveThenLoadGivesTheSameLookupsInTheSameOrder) {
    BrowserCookieJar original;
    fill(original);
    const fs::path file = folder / "cookies.txt";

    const CookieFileResult saved = original.save(file.string(), true);
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_EQ(saved.cookieCount, 6u);
    OrbTest::expectPrivateToTheUser(file);

    BrowserCookieJar copy;
    const CookieFileResult loaded = copy.load(file.string());
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(loaded.cookieCount, 6u);
    EXPECT_EQ(lookups(copy), lookups(original));
    EXPECT_EQ(lookups(copy)[0], "sid=s3cr=t; wide=\"q v\"; nameless; temp=session");

    const std::vector<Cookie> all = copy.allCookies();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_TRUE(all[0].secure && all[0].httpOnly);
    EXPECT_EQ(all[1].domain, "shop.example");
    EXPECT_EQ(all[2].path, "/app");
    EXPECT_FALSE(all[5].expiry.has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*all[0].expiry -
                                                               *original.allCookies()[0].expiry),
              0s);
}

// Paths are UTF-8 on every system (Windows turns them into wide names).
TEST_F(CookieFileTest, PathsAreUtf8) {
    BrowserCookieJar original;
    fill(original);
    const fs::path file = folder / fs::u8path("cookies-\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.txt");
    const CookieFileResult saved = original.save(file.u8string(), true);
    ASSERT_TRUE(saved.ok) << saved.message;
    EXPECT_TRUE(fs::exists(file));
    BrowserCookieJar copy;
    const CookieFileResult loaded = copy.load(file.u8string());
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_EQ(lookups(copy), lookups(original));

    // A name that is not UTF-8 is a failed result, never an exception.
    CookieFileResult broken;
    EXPECT_NO_THROW(broken = copy.load((folder / "x").string() + "\xFF.txt"));
    EXPECT_FALSE(broken.ok);
}

TEST_F(CookieFileTest, SessionCookiesStayOutUnlessAskedFor) {
    BrowserCookieJar jar;
    fill(jar);
    const fs::path file = folder / "cookies.txt";
    // No second argument here: the default leaves session cookies out, so "temp" must not appear
    // in the text.
    ASSERT_TRUE(jar.save(file.string()).ok);
    const std::string text = readAll(file);
    EXPECT_EQ(text.find("temp"), std::string::npos);
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // "starts with" test. The header has to be the first line.
    EXPECT_EQ(text.rfind("# Netscape HTTP Cookie File\n", 0), 0u);
    // The columns are host, subdomain flag, path and secure flag. "sid" is host-only and secure,
    // so FALSE and TRUE, and its HttpOnly mark is a prefix on the host, not a column.
    EXPECT_NE(text.find("#HttpOnly_www.shop.example\tFALSE\t/\tTRUE\t"), std::string::npos);
    EXPECT_NE(text.find("\n.shop.example\tTRUE\t/\tFALSE\t"), std::string::npos);
    EXPECT_NE(text.find("\n#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t"), std::string::npos);
}

TEST_F(CookieFileTest, ASaveReplacesTheWholeFileOrNothing) {
    BrowserCookieJar jar;
    fill(jar);
    const fs::path file = folder / "cookies.txt";
    writeAll(file, "old content\n");
#ifndef _WIN32
    ::chmod(file.c_str(), 0644);
#endif
    ASSERT_TRUE(jar.save(file.string()).ok);
    EXPECT_EQ(readAll(file).find("old content"), std::string::npos);
    OrbTest::expectPrivateToTheUser(file);

    // A folder that does not exist, and a target that cannot be replaced (a
    // folder of that name): a message, and nothing left behind.
    const CookieFileResult missing = jar.save((folder / "absent" / "cookies.txt").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.message.find("absent"), std::string::npos) << missing.message;
    fs::create_directory(folder / "taken");
    const CookieFileResult taken = jar.save((folder / "taken").string());
    EXPECT_FALSE(taken.ok);
    EXPECT_NE(taken.message.find("taken"), std::string::npos) << taken.message;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cookies.txt", "taken"}));
    EXPECT_TRUE(fs::is_empty(folder / "taken"));
}

TEST_F(CookieFileTest, LoadMergesAndReportsMalformedLinesByNumber) {
    BrowserCookieJar jar;
    // "keep" is not in the file and must survive the load; "id" is, under the same host and path,
    // and must take the file's value.
    Cookie existing("keep", "1", Url("http://a.example/"));
    jar.insertCookie(existing);
    Cookie replaced("id", "old", Url("http://a.example/"));
    jar.insertCookie(replaced);

    const fs::path file = folder / "cookies.txt";
    writeAll(file,
             "# Netscape HTTP Cookie File\r\n"                            // 1
             "\n"                                                         // 2
             "a.example\tFALSE\t/\tFALSE\t0\tid\tnew\r\n"                 // 3
             "#HttpOnly_.a.example\tTRUE\t/x\tFALSE\t9999999999\th\t1\n"  // 4
             "a.example\tFALSE\t/\tFALSE\n"                               // 5: too few fields
             "a.example\tMAYBE\t/\tFALSE\t0\tf\t1\n"                      // 6: bad flag
             "a.example\tFALSE\tnoslash\tFALSE\t0\tp\t1\n"                // 7: bad path
             "a.example\tFALSE\t/\tFALSE\tsoon\te\t1\n"                   // 8: bad expiry
             ".com\tTRUE\t/\tFALSE\t0\tsuffix\t1\n"                       // 9: public suffix
             "a.example\tFALSE\t/\tFALSE\t1\tstale\t1\n"                  // expired: skipped
             "a.example\tFALSE\t/\tFALSE\t0\tempty\n"                     // 11: curl's empty value
             "   \n"
             "# a comment\tof\tseven\tfields\tlike\ta\tcookie\n");
    const CookieFileResult loaded = jar.load(file.string());
    // One bad line makes the result a failure, yet the good lines are still merged, as the count
    // below shows.
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.malformedLines, (std::vector<std::size_t>{5, 6, 7, 8, 9}));
    EXPECT_NE(loaded.message.find("5, 6, 7, 8, 9"), std::string::npos) << loaded.message;
    EXPECT_NE(loaded.message.find("line 5: expected 7"), std::string::npos) << loaded.message;
    EXPECT_EQ(loaded.cookieCount, 3u);

    // "h" leads because its path /x is longer than "/". The line with just six fields gives
    // "empty" with an empty value.
    EXPECT_EQ(jar.cookieHeaderForUrl(Url("http://a.example/x")).value(),
              "h=1; keep=1; id=new; empty=");
    const std::vector<Cookie> found = jar.cookiesForUrl(Url("http://www.a.example/x"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].httpOnly);
    EXPECT_EQ(found[0].domain, "a.example");
}

TEST_F(CookieFileTest, AMissingOrUnreadableFileIsAFailedResult) {
    BrowserCookieJar jar;
    const CookieFileResult missing = jar.load((folder / "none.txt").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.message.find("none.txt"), std::string::npos);
    EXPECT_EQ(missing.cookieCount, 0u);
    EXPECT_FALSE(jar.load(folder.string()).ok);
    EXPECT_TRUE(jar.allCookies().empty());
}

// A cookies.txt of `lines` cookies, one per line, each of its own name on one
// of `hosts` hosts (line i on host i % hosts), in the far future.
std::string manyCookies(std::size_t lines, std::size_t hosts) {
    std::string text = "# Netscape HTTP Cookie File\n";
    for (std::size_t i = 0; i < lines; ++i) {
        text += "h" + std::to_string(i % hosts) + ".example\tFALSE\t/\tFALSE\t9999999999\tn" +
                std::to_string(i) + "\tv\n";
    }
    return text;
}

// The limits apply to a file as to responses; the result says how many of its
// cookies the jar kept and how many the limits dropped.
TEST_F(CookieFileTest, ALargeFileKeepsItsLatestCookiesWithinTheLimits) {
    const fs::path file = folder / "cookies.txt";
    {
        SCOPED_TRACE("over the limit in all");
        writeAll(file, manyCookies(20000, 1000));
        BrowserCookieJar jar;
        jar.insertCookie(Cookie("before", "1", Url("http://old.example/")));

        const CookieFileResult loaded = jar.load(file.string());

        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_EQ(loaded.cookieCount, 3000u);
        // The file's first 17000 and the cookie the jar held.
        EXPECT_EQ(loaded.droppedCookies, 17001u);
        const std::vector<Cookie> all = jar.allCookies();
        ASSERT_EQ(all.size(), 3000u);
        EXPECT_EQ(all.front().name, "n17000");
        EXPECT_EQ(all.back().name, "n19999");
    }
    {
        SCOPED_TRACE("over the limit of one site");
        writeAll(file, manyCookies(500, 1) + "other.example\tFALSE\t/\tFALSE\t0\tx\t1\n" +
                           "h0.example\tFALSE\t/\tFALSE\t0\tn499\tagain\n");
        BrowserCookieJar jar;
        const CookieFileResult loaded = jar.load(file.string());
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_EQ(loaded.cookieCount, 181u);
        EXPECT_EQ(loaded.droppedCookies, 320u);
        EXPECT_EQ(jar.cookiesForUrl(Url("http://h0.example/")).size(), 180u);
        EXPECT_EQ(jar.cookieHeaderForUrl(Url("http://other.example/")).value(), "x=1");
    }
}

#if defined(_WIN32)
// A pipe that waits for its writer: the server end of a named pipe.
class WaitingPipe {
public:
    WaitingPipe()
        : name_(L"\\\\.\\pipe\\orb-cookie-file-" + std::to_wstring(GetCurrentProcessId())),
          server_(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                   0, nullptr)) {}
    ~WaitingPipe() {
        if (server_ != INVALID_HANDLE_VALUE) {
            CloseHandle(server_);
        }
    }
    WaitingPipe(const WaitingPipe&) = delete;
    WaitingPipe& operator=(const WaitingPipe&) = delete;

    bool made() const { return server_ != INVALID_HANDLE_VALUE; }
    fs::path path() const { return fs::path(name_); }

private:
    std::wstring name_;
    HANDLE server_;
};
#endif

// Opening a FIFO for reading waits for a writer, and a device may never end:
// neither is a cookie file.
TEST_F(CookieFileTest, ANonRegularFileIsRefusedAtOnce) {
#if defined(_WIN32)
    const WaitingPipe pipe;
    ASSERT_TRUE(pipe.made()) << GetLastError();
    const fs::path fifo = pipe.path();
    const fs::path device("NUL");
#else
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device("/dev/null");
#endif
    for (const fs::path& path : {fifo, device, folder}) {
        SCOPED_TRACE(path.string());
        BrowserCookieJar jar;
        auto loading = std::async(std::launch::async, [&] { return jar.load(path.string()); });
        if (loading.wait_for(5s) != std::future_status::ready) {
            ADD_FAILURE() << "load() still waits after 5 s";
#ifndef _WIN32
            // A writer that comes and goes lets the waiting open return.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
#endif
        }
        const CookieFileResult loaded = loading.get();
        EXPECT_FALSE(loaded.ok);
        EXPECT_NE(loaded.message.find("not a regular file"), std::string::npos) << loaded.message;
        EXPECT_NE(loaded.message.find(path.string()), std::string::npos) << loaded.message;
    }
}

bool isSymlink(const fs::path& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    return fs::is_symlink(path);
#endif
}

// A symbolic link at `link` to `target`, relative to the link's folder; false
// when none can be made.
bool makeSymlink(const fs::path& target, const fs::path& link) {
#if defined(_WIN32)
    // libstdc++ for mingw-w64 makes no links; unprivileged creation needs
    // Windows's developer mode.
    fs::path native = target;
    native.make_preferred();
    const DWORD allowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // Wine's call may report success without making a link: look at it.
    return CreateSymbolicLinkW(link.c_str(), native.c_str(), allowUnprivileged) != 0 && isSymlink(link);
#else
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
#endif
}

// As with orbfetch's -o: a symbolic link stays, the file it leads to is
// replaced, and the new file is written beside that file.
TEST_F(CookieFileTest, ASaveThroughASymbolicLinkReplacesItsTarget) {
    BrowserCookieJar jar;
    fill(jar);
    fs::create_directories(folder / "profile");
    fs::create_directories(folder / "store");
    const fs::path target = folder / "store" / "cookies.txt";
    writeAll(target, "old\n");
    const fs::path link = folder / "profile" / "cookies.txt";
    if (!makeSymlink("../store/cookies.txt", link)) {
        GTEST_SKIP() << "this system makes no symbolic links here (Wine does not; Windows only with "
                        "developer mode or the privilege)";
    }

    const CookieFileResult saved = jar.save(link.string());

    ASSERT_TRUE(saved.ok) << saved.message;
    ASSERT_TRUE(isSymlink(link));
#ifndef _WIN32
    EXPECT_EQ(fs::read_symlink(link), "../store/cookies.txt");
#endif
    EXPECT_EQ(readAll(target).rfind("# Netscape HTTP Cookie File\n", 0), 0u);
    BrowserCookieJar copy;
    EXPECT_EQ(copy.load(link.string()).cookieCount, 5u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "store"), fs::directory_iterator()), 1);

    const fs::path dangling = folder / "profile" / "gone.txt";
    ASSERT_TRUE(makeSymlink("../store/none/cookies.txt", dangling));
    const CookieFileResult refused = jar.save(dangling.string());
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("gone.txt"), std::string::npos) << refused.message;
    EXPECT_FALSE(fs::exists(folder / "store" / "none"));
    EXPECT_TRUE(isSymlink(dangling));
    OrbTest::expectPrivateToTheUser(target);
}

#ifdef ORB_CURL_EXECUTABLE

// Returns the status from std::system, which is 0 when curl succeeded. `arguments` goes into the
// shell command unchanged, so callers quote their own paths and URLs. The proxy option keeps
// loopback requests direct even where the environment sets a proxy.
int runCurl(const std::string& arguments, const fs::path& output) {
    const std::string command = std::string(ORB_CURL_EXECUTABLE) +
                                " --silent --show-error --noproxy '*' " + arguments + " > '" +
                                output.string() + "'";
    return std::system(command.c_str());
}

TEST_F(CookieFileTest, AFileWrittenByCurlLoads) {
    Testing::TestServer server;
    const fs::path file = folder / "curl.txt";
    // Each cookie is percent-encoded because its semicolons, spaces and equals signs sit inside a
    // query value. The first one reads "id=7; Max-Age=3600; Path=/" once decoded.
    const std::string url = server.url(
        "/response-headers?Set-Cookie=id%3D7%3B%20Max-Age%3D3600%3B%20Path%3D%2F&"
        "Set-Cookie=lasting%3D1%3B%20Max-Age%3D3600%3B%20HttpOnly%3B%20Path%3D%2Fapp&"
        "Set-Cookie=temp%3Dx%3B%20Path%3D%2F");
    // With -c curl writes the cookies it received to the file on exit, session cookies included.
    ASSERT_EQ(runCurl("-c '" + file.string() + "' '" + url + "'", folder / "out"), 0);

    BrowserCookieJar jar;
    const CookieFileResult loaded = jar.load(file.string());
    ASSERT_TRUE(loaded.ok) << loaded.message << "\n" << readAll(file);
    // curl writes its cookies in an order of its own, which the file keeps.
    const std::string sent = jar.cookieHeaderForUrl(Url(server.url("/app/x"))).value();
    // The place of "lasting" is fixed, since its longer path /app puts it first. The two cookies
    // with path "/" may come in either order.
    EXPECT_TRUE(sent == "lasting=1; id=7; temp=x" || sent == "lasting=1; temp=x; id=7") << sent;
    std::map<std::string, Cookie> byName;
    for (const Cookie& cookie : jar.allCookies()) {
        // emplace keeps the first cookie of a name, so the size check below also shows that there
        // were three different names.
        byName.emplace(cookie.name, cookie);
    }
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_TRUE(byName.at("lasting").httpOnly);
    EXPECT_EQ(byName.at("lasting").path, "/app");
    EXPECT_TRUE(byName.at("id").expiry.has_value());
    EXPECT_FALSE(byName.at("id").httpOnly);
    EXPECT_FALSE(byName.at("temp").expiry.has_value());
}

TEST_F(CookieFileTest, AFileThisJarWritesIsReadByCurl) {
    Testing::TestServer server;
    BrowserCookieJar jar;
    const auto future = std::chrono::system_clock::now() + 1h;
    auto add = [&](const char* name, const char* path, bool httpOnly) {
        Cookie cookie(name, std::string(name) + "-value", Url(server.url("/")));
        cookie.path = path;
        cookie.httpOnly = httpOnly;
        // Without an expiry these would be session cookies, which save() leaves out by default,
        // and curl would have nothing to read.
        cookie.expiry = future;
        jar.insertCookie(std::move(cookie));
    };
    // "a" is HttpOnly, so its line starts with "#" and curl has to take it for a cookie, not a
    // comment. "c" is limited to /elsewhere and must not be sent to /echo.
    add("a", "/", true);
    add("b", "/echo", false);
    add("c", "/elsewhere", false);
    const fs::path file = folder / "ours.txt";
    ASSERT_TRUE(jar.save(file.string()).ok);

    const fs::path output = folder / "echo";
    // curl takes the argument of -b as a file name when it contains no equals sign, so the path
    // must not contain one.
    ASSERT_EQ(runCurl("-b '" + file.string() + "' '" + server.url("/echo") + "'", output), 0);
    const std::string cookie = Testing::parseEchoReport(readAll(output)).header("Cookie");
    // curl sends in an order of its own: compare the pairs.
    EXPECT_TRUE(cookie == "b=b-value; a=a-value" || cookie == "a=a-value; b=b-value") << cookie;
}

#endif

}  // namespace
}  // namespace Velgar::Networking
