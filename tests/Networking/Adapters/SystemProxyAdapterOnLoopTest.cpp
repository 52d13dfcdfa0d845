// The system proxy adapter started on a TransferLoop, with a KDE desktop of
// this process's own whose settings name an auto-config script on a loopback
// server: the script is fetched as a transfer of the same loop before the
// call goes on, kept for the calls that follow, and a cancelled fetch ends
// the call.
#include "../NativeProxyProvider/Linux/ScriptServer.h"
#include "../NativeProxyProvider/ScopedProxyEnvironment.h"
#include "LoopFakeClient.h"

#include <Networking/Adapters/Adapters.h>
#include <Networking/Http/TransferLoop.h>

#include <Support/EchoReport.h>
#include <Support/ProxyServer.h>
#include <Support/TestServer.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using OrbTest::ScopedProxyEnvironment;
using OrbTest::ScriptServer;
using Testing::answer;
using Testing::LoopFakeClient;
using Reply = LoopFakeClient::Reply;
using ClientPointer = std::shared_ptr<IHttpClient>;
namespace fs = std::filesystem;

Request requestFor(const std::string& url) {
    Request request;
    request.url = Url(url);
    return request;
}

// KDE's settings in a folder of the test's own, naming `scriptUrl`.
class KdeScriptDesktop {
public:
    // The process id keeps test processes running side by side apart, the counter keeps desktops
    // within one process apart; the first folder made here ends in -1.
    explicit KdeScriptDesktop(const std::string& scriptUrl)
        : folder_(fs::temp_directory_path() /
                  ("orb-kde-" + std::to_string(::getpid()) + "-" + std::to_string(++made_))) {
        fs::create_directories(folder_);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the environment points to its folder.
        std::ofstream(folder_ / "kioslaverc")
            << "[Proxy Settings]\nProxyType=2\nProxy Config Script=" << scriptUrl << "\n";
        // Copied before the variable is replaced, since setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            saved_ = old;
        }
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        environment_.set("KDE_FULL_SESSION", "true");
    }
    ~KdeScriptDesktop() {
        // A variable that was unset is removed again, not left behind as an empty string.
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        std::error_code ignored;
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the process.
        fs::remove_all(folder_, ignored);
    }

private:
    // A plain int, so desktops must be made from one thread at a time.
    static inline int made_ = 0;
    ScopedProxyEnvironment environment_;
    fs::path folder_;
    // Empty when the variable was not set, which differs from set to an empty string.
    std::optional<std::string> saved_;
};

const std::string pacScript =
    "function FindProxyForURL(url, host) { return 'PROXY pac.test:8080; DIRECT'; }";

// The adapter over a client that runs on the loop, on a desktop whose
// script is at `path` of a loopback script server.
struct ScriptedDesktop {
    explicit ScriptedDesktop(const std::string& path = "/proxy.pac")
        : script(pacScript), desktop(script.url(path)) {}

    // The order of the members matters: the desktop needs the script server's URL, and the adapter
    // needs the base client, while the settings are in place before the adapter is made.
    // Destruction runs the other way, so the loop goes first and the script server last.
    ScriptServer script;
    KdeScriptDesktop desktop;
    // The fake answers any request with 200 after 5 ms, so hosts such as a.test need not exist;
    // what counts is the options it was started with.
    std::shared_ptr<LoopFakeClient> base = std::make_shared<LoopFakeClient>(
        [](const LoopFakeClient::Started&) { return Reply{5ms, answer(200)}; });
    std::unique_ptr<IHttpClient> adapter = addSystemProxyAdapter(NotNull<ClientPointer>(base));
    TransferLoop loop;
};

TEST(SystemProxyOnLoop, AMissingScriptIsFetchedOnTheLoopBeforeTheCallThenKept) {
    ScriptedDesktop scripted;
    // The names refer to the members of scripted in their declared order, so a member added or
    // moved there must be matched here.
    auto& [script, desktop, base, adapter, loop] = scripted;
    std::vector<Response> completions;
    const auto done = [&](Response response) { completions.push_back(response); };
    adapter->start(loop, requestFor("http://a.test/1"), "GET", "", Options{}, done);
    EXPECT_TRUE(base->started().empty()) << "the script comes first";
    // Runs the script's fetch and then the call that waited for it, up to the completion.
    loop.run();
    ASSERT_EQ(base->started().size(), 1u);
    // The script's PROXY entry reaches the client as an http URL, and the first entry is taken
    // before DIRECT.
    EXPECT_EQ(base->started()[0].options.proxy, "http://pac.test:8080");
    EXPECT_EQ(script.fetches(), 1);

    // Another host on purpose: the script is kept for the desktop's setting, not for the site
    // first asked for.
    adapter->start(loop, requestFor("http://b.test/2"), "GET", "", Options{}, done);
    EXPECT_EQ(base->started().size(), 2u) << "a kept script lets the call go on at once";
    loop.run();
    // Still one fetch after both calls.
    EXPECT_EQ(script.fetches(), 1);
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[1].statusCode, 200);
}

TEST(SystemProxyOnLoop, AFailedFetchIsKeptAndTheCallGoesOnWithoutAProxy) {
    ScriptedDesktop scripted("/missing.pac");
    auto& [script, desktop, base, adapter, loop] = scripted;
    int completions = 0;
    // The loop runs to its end in each pass, so the second call starts after the first one's fetch
    // has already failed.
    for (int i = 0; i < 2; ++i) {
        adapter->start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                       [&](Response) { ++completions; });
        loop.run();
    }
    EXPECT_EQ(completions, 2);
    ASSERT_EQ(base->started().size(), 2u);
    // An empty proxy means that a failed script does not fail the call; the request goes on as if
    // no proxy had been found.
    EXPECT_EQ(base->started()[0].options.proxy, "");
    EXPECT_EQ(base->started()[1].options.proxy, "");
}

TEST(SystemProxyOnLoop, CancellingDuringTheFetchEndsTheCall) {
    ScriptedDesktop scripted;
    auto& [script, desktop, base, adapter, loop] = scripted;
    std::vector<Response> completions;
    const TransferId id = adapter->start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                                         [&](Response response) { completions.push_back(response); });
    // The id returned by start covers the whole call, so it can be cancelled while only the
    // script's fetch exists.
    EXPECT_TRUE(loop.cancel(id));
    loop.run();
    // Exactly one completion: the cancelled call must neither go silent nor be reported again when
    // the loop runs on.
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error.code, ErrorCode::RequestCancelled);
    // The request itself must not be sent once its call has been cancelled.
    EXPECT_TRUE(base->started().empty());
}

// The real client fetching from a server that never answers: the call ends
// when cancelled, long before the fetch's time-out.
TEST(SystemProxyOnLoop, CancellingDuringARealFetchEndsTheCallAtOnce) {
    ScriptedDesktop scripted("/silent");
    auto& [script, desktop, base, adapter, loop] = scripted;
    std::vector<Response> completions;
    const TransferId id = adapter->start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                                         [&](Response response) { completions.push_back(response); });
    const auto start = std::chrono::steady_clock::now();
    // False means that work is left on the loop after 200 ms, so the cancel below meets a fetch
    // that is truly in progress.
    EXPECT_FALSE(loop.runFor(200ms)) << "the fetch is under way on the loop";
    EXPECT_TRUE(loop.cancel(id));
    loop.run();
    // The time includes the 200 ms above; the two seconds leave room for a slow machine yet stay
    // short of waiting out the fetch.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].error.code, ErrorCode::RequestCancelled);
    EXPECT_TRUE(base->started().empty());
}

// The real client: the script names a loopback proxy, which the request then
// goes through.
TEST(SystemProxyOnLoop, EndToEndTheScriptsProxyCarriesTheRequest) {
    Velgar::Testing::TestServer server;
    Velgar::Testing::ProxyServer proxy;
    // No DIRECT is offered as a second choice, so a request can succeed only through the proxy.
    ScriptServer script("function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" +
                        std::to_string(proxy.port()) + "'; }");
    KdeScriptDesktop desktop(script.url());
    const std::unique_ptr<IHttpClient> adapter =
        addSystemProxyAdapter(NotNull<ClientPointer>(createHttpClient(HttpClientType::Cpr)));
    TransferLoop loop;
    std::vector<Response> completions;
    Options options;
    options.timeout = 10s;
    // Each call is finished before the next starts, so the second finds the script already kept.
    for (int i = 0; i < 2; ++i) {
        adapter->start(loop, requestFor(server.url("/echo/" + std::to_string(i))), "GET", "",
                       options, [&](Response response) { completions.push_back(response); });
        loop.run();
    }
    ASSERT_EQ(completions.size(), 2u);
    for (const Response& response : completions) {
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        EXPECT_EQ(response.statusCode, 200);
    }
    // Only the two requests pass through the proxy; the fetch of the script does not.
    EXPECT_EQ(proxy.requestCount(), 2u);
    EXPECT_EQ(script.fetches(), 1);
}

}  // namespace
}  // namespace Velgar::Networking
