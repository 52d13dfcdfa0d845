// The network client started on a TransferLoop: requests run side by side on
// the driving thread and answer as the blocking calls do (methods, bodies,
// forms, redirects, cookies, the deadline, streaming, progress, the head
// callback, streamed uploads, isCancelled); refusals come as completions.
#include <Networking/CookieJar/CookieJar.h>
#include <Networking/Http/HttpClient.h>
#include <Networking/Http/TransferLoop.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tests/Support/CountingServer.h>
#include <tests/Support/EchoReport.h>
#include <tests/Support/ProxyServer.h>
#include <tests/Support/RequestFor.h>
#include <tests/Support/StreamedSource.h>
#include <tests/Support/TestServer.h>

namespace Velgar::Networking {
namespace {

using namespace std::chrono_literals;
using Testing::requestFor;
using Testing::TestServer;

// One request started on `loop`, with its response once the loop ran it.
struct Started {
    TransferId id = 0;
    // Empty until the completion has run, so tests read it only after loop.run().
    std::optional<Response> response;
    // A count instead of a flag, so that a test can tell "not yet" (0) from "exactly once" (1) and
    // from a repeated completion.
    int completions = 0;
    std::thread::id thread;
};

// The completion keeps a reference to `into`, so that object must stay at the same address until
// the loop has finished the request. Tests with several requests size their vector before the
// first start and never grow it.
void start(IHttpClient& client, TransferLoop& loop, Started& into, const Request& request,
           const std::string& method = "GET", const std::string& body = "",
           const Options& options = {}) {
    into.id = client.start(loop, request, method, body, options, [&into](Response response) {
        ++into.completions;
        // Recorded inside the completion, to be compared with the thread that called run().
        into.thread = std::this_thread::get_id();
        into.response = std::move(response);
    });
}

TEST(ClientOnLoop, RunsRequestsSideBySideOnTheDrivingThread) {
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "reusing connections" : "a connection each");
        TestServer server;
        ClientSettings settings;
        settings.reuseConnections = reuse;
        const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, settings);
        TransferLoop loop;
        // No more: the server's listen backlog (5) drops further connections
        // that arrive at once, which libcurl then retries only after a second.
        std::vector<Started> started(5);
        for (Started& one : started) {
            // The delay of one second keeps all five answers outstanding together, which is what
            // lets the server see them overlap.
            start(*client, loop, one, requestFor(server.url("/delay/1000")));
        }
        // start() only starts: nothing has completed yet.
        for (const Started& one : started) {
            EXPECT_EQ(one.completions, 0);
        }
        // Drives all five requests to their end on this thread; afterwards the loop must have
        // nothing left to do.
        loop.run();
        EXPECT_TRUE(loop.idle());
        for (const Started& one : started) {
            // Asserted before the response is dereferenced below, since without a completion the
            // optional would be empty.
            ASSERT_EQ(one.completions, 1);
            EXPECT_EQ(one.thread, std::this_thread::get_id());
            EXPECT_EQ(one.response->error.code, ErrorCode::Ok) << one.response->error.message;
            EXPECT_EQ(one.response->statusCode, 200);
            EXPECT_EQ(one.response->text, "delayed");
        }
        // Over plain HTTP/1.1 none waits for another's answer, reusing or not.
        EXPECT_EQ(server.mostConcurrentDelays(), started.size());
    }
}

// What a blocking call and the same request on a loop answer.
struct Case {
    // Shown through SCOPED_TRACE, so that a failed comparison names its row.
    const char* name;
    std::string path;
    std::string method;
    std::string body;
    // A form instead of a body.
    bool form = false;
};

TEST(ClientOnLoop, EachKindOfRequestAnswersAsTheBlockingCallDoes) {
    TestServer server;
    const std::vector<Case> cases = {
        {"get", "/echo/a?x=1", "GET", ""},
        {"head", "/echo", "HEAD", ""},
        {"post", "/echo", "POST", "a=1&b=2"},
        {"put", "/echo", "PUT", R"({"name":"orb"})"},
        {"delete without body", "/echo", "DELETE", ""},
        {"form", "/echo", "POST", "", true},
        {"relative redirects", "/redirect/3", "GET", ""},
        {"absolute redirects", "/absolute-redirect/2", "GET", ""},
        {"cookies across a redirect", "/cookies/redirect?k=v", "GET", ""},
        {"error status", "/status/404", "GET", ""},
        {"redirect loop", "/redirect-loop", "GET", ""},
    };
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    // Used only by the row with `form` set. The first part is a plain field, the second carries a
    // content type of its own, so both shapes are compared.
    std::vector<MultipartPart> parts(2);
    parts[0].name = "field";
    parts[0].value = "value";
    parts[1].name = "file";
    parts[1].value = "contents";
    parts[1].contentType = "text/plain";
    Options options;
    // Leaves room for the rows that ask for 3 and 2 redirects, while the redirect loop has no end
    // of its own and needs a limit to give an answer that can be compared.
    options.maxRedirects = 5;

    TransferLoop loop;
    // Full size from the outset: the completions hold references to the elements, which a growing
    // vector would move.
    std::vector<Started> started(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& each = cases[i];
        const Request request = requestFor(server.url(each.path));
        if (each.form) {
            // The form overload takes parts in place of method and body, so the start() helper
            // does not fit and the completion is written out here.
            client->start(loop, request, parts, options,
                          [&into = started[i]](Response response) { into.response = response; });
        } else {
            start(*client, loop, started[i], request, each.method, each.body, options);
        }
    }
    // All rows run together on one loop first. The blocking calls follow one by one, against the
    // same server and with the same client and options.
    loop.run();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& each = cases[i];
        SCOPED_TRACE(each.name);
        const Request request = requestFor(server.url(each.path));
        // The request is built again from the same path, so the only difference between the two
        // answers is the way the call was made.
        const Response blocking = each.form ? client->post(request, parts, options)
                                            : client->send(request, each.method, each.body, options);
        ASSERT_TRUE(started[i].response.has_value());
        const Response& looped = *started[i].response;
        EXPECT_EQ(looped.error.code, blocking.error.code);
        // The text is compared as well as the code, so failing rows must explain themselves in the
        // same words both ways.
        EXPECT_EQ(looped.error.message, blocking.error.message);
        EXPECT_EQ(looped.statusCode, blocking.statusCode);
        EXPECT_EQ(looped.statusLine, blocking.statusLine);
        if (each.form) {
            // Each form has a boundary of its own.
            const Testing::EchoReport loopedEcho = Testing::parseEchoReport(looped.text);
            const Testing::EchoReport blockingEcho = Testing::parseEchoReport(blocking.text);
            // Two parts went out, so two must come back before they are indexed. Comparing the
            // parts instead of the raw text leaves the differing boundary out of it.
            ASSERT_EQ(loopedEcho.parts.size(), 2u);
            for (std::size_t part = 0; part < 2; ++part) {
                EXPECT_EQ(loopedEcho.parts[part].name, blockingEcho.parts[part].name);
                EXPECT_EQ(loopedEcho.parts[part].content, blockingEcho.parts[part].content);
                EXPECT_EQ(loopedEcho.parts[part].contentType, blockingEcho.parts[part].contentType);
            }
        } else {
            EXPECT_EQ(looped.text, blocking.text);
        }
        EXPECT_EQ(looped.url, blocking.url);
        EXPECT_EQ(looped.redirectCount, blocking.redirectCount);
        EXPECT_EQ(looped.cookies, blocking.cookies);
        EXPECT_EQ(looped.headers.count("Content-Type"), blocking.headers.count("Content-Type"));
    }
}

TEST(ClientOnLoop, ACookieJarGivesAndTakesTheCookiesOfEveryHop) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    auto jar = std::make_shared<CookieJar>();
    Options options;
    // The options hold a shared pointer, so both requests below work on this one jar.
    options.cookieJar = jar;
    TransferLoop loop;
    Started set;
    start(*client, loop, set, requestFor(server.url("/cookies/redirect?session=abc")), "GET", "",
          options);
    loop.run();
    ASSERT_EQ(set.response->error.code, ErrorCode::Ok);
    // The redirect's hop already sent the cookie its first hop was given.
    EXPECT_EQ(Testing::parseEchoReport(set.response->text).header("Cookie"), "session=abc");

    Started next;
    // This URL names no cookie, so the session can only come from the jar, which the first request
    // filled. The loop is driven a second time after it has run dry.
    start(*client, loop, next, requestFor(server.url("/echo")), "GET", "", options);
    loop.run();
    EXPECT_EQ(Testing::parseEchoReport(next.response->text).header("Cookie"), "session=abc");
}

TEST(ClientOnLoop, ARequestWithAProxyGoesThroughItAndOneWithoutGoesDirect) {
    TestServer server;
    Testing::ProxyServer proxy;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Options viaProxy;
    viaProxy.proxy = proxy.address();
    TransferLoop loop;
    Started proxied;
    Started direct;
    // Names under .invalid are reserved never to resolve, so an Ok answer proves that the proxy
    // was asked and that the host was not looked up here.
    start(*client, loop, proxied, requestFor("http://origin.invalid/path?q=1"), "GET", "",
          viaProxy);
    // Runs on the same loop at the same time but without the proxy option, to show that the
    // setting belongs to one request and does not spread.
    start(*client, loop, direct, requestFor(server.url("/echo")));
    loop.run();
    ASSERT_EQ(proxied.response->error.code, ErrorCode::Ok) << proxied.response->error.message;
    const Testing::EchoReport echo = Testing::parseEchoReport(proxied.response->text);
    EXPECT_TRUE(echo.viaProxy);
    // A proxy receives the whole URL in the request line, where an origin server would see only
    // the path and query.
    EXPECT_EQ(echo.target, "http://origin.invalid/path?q=1");
    EXPECT_EQ(proxied.response->proxy, proxy.address());
    EXPECT_FALSE(Testing::parseEchoReport(direct.response->text).viaProxy);
    EXPECT_TRUE(direct.response->proxy.empty());
    // One request for two transfers: the direct one did not pass through the proxy.
    EXPECT_EQ(proxy.requestCount(), 1u);
}

TEST(ClientOnLoop, TheDeadlineEndsASlowRequestWithoutHoldingUpTheOthers) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;
    Options limited;
    // Far below the 5000 ms that the two limited requests would wait for, and above the 100 ms of
    // the quick one.
    limited.timeoutMs = 300ms;
    Started slow;
    Started redirectedSlow;
    Started quick;
    start(*client, loop, slow, requestFor(server.url("/delay/5000")), "GET", "", limited);
    // One deadline over every hop of the call.
    start(*client, loop, redirectedSlow,
          requestFor(server.url("/redirect-to?url=%2Fdelay%2F5000")), "GET", "", limited);
    // Has no limit of its own and must finish normally while the other two run into theirs.
    start(*client, loop, quick, requestFor(server.url("/delay/100")));
    const auto began = std::chrono::steady_clock::now();
    loop.run();
    // Below the 5 s delay, so the loop can only get here in time if the deadline ended both slow
    // requests. The wide gap to 300 ms allows for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
    EXPECT_EQ(slow.response->error.code, ErrorCode::OperationTimedOut);
    EXPECT_EQ(redirectedSlow.response->error.code, ErrorCode::OperationTimedOut);
    EXPECT_EQ(quick.response->error.code, ErrorCode::Ok);
    EXPECT_EQ(quick.response->text, "delayed");
}

TEST(ClientOnLoop, StreamsTheBodyReportsProgressAndHandsOverTheHead) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    std::string streamed;
    // Holds the latest report only; after the run it must have reached the full size.
    std::int64_t lastReport = 0;
    std::int32_t headStatus = 0;
    std::thread::id callbackThread;
    Options options;
    // Takes the body chunk by chunk. Joined in order of arrival, the chunks must give the exact
    // bytes, which also rules out loss and repetition.
    options.writeCallback = [&](std::string chunk) {
        callbackThread = std::this_thread::get_id();
        streamed += chunk;
    };
    options.progressCallback = [&](std::int64_t received, std::int64_t total) {
        // Checked on each call, so the total has to be right from the first report and not just at
        // the end.
        EXPECT_EQ(total, 300000);
        lastReport = received;
    };
    options.headCallback = [&](std::int32_t status, const HeaderMap&) {
        headStatus = status;
        // True lets the transfer go on to the body; the next test returns false.
        return true;
    };
    TransferLoop loop;
    Started started;
    start(*client, loop, started, requestFor(server.url("/bytes/300000")), "GET", "", options);
    loop.run();
    ASSERT_EQ(started.response->error.code, ErrorCode::Ok);
    // With a write callback set, the body goes there and is not collected in the response a second
    // time.
    EXPECT_TRUE(started.response->text.empty());
    EXPECT_EQ(streamed, Testing::patternBytes(300000));
    EXPECT_EQ(lastReport, 300000);
    EXPECT_EQ(headStatus, 200);
    // Compares the thread of the last chunk with this one: the callbacks run inside run(), so they
    // need no locking against the test.
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
}

TEST(ClientOnLoop, AHeadCallbackThatSaysNoEndsItsRequestAsCancelled) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Options options;
    options.headCallback = [](std::int32_t, const HeaderMap&) { return false; };
    TransferLoop loop;
    Started started;
    start(*client, loop, started, requestFor(server.url("/bytes/1000")), "GET", "", options);
    loop.run();
    // The caller's refusal is reported like any other cancellation, although the server answered
    // properly.
    EXPECT_EQ(started.response->error.code, ErrorCode::RequestCancelled);
}

TEST(ClientOnLoop, SendsAStreamedBodyFromItsReadCallback) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    const std::string body = Testing::patternBytes(200000);
    // Once with the length announced and once without, when HTTP/1.1 has to send the body in
    // chunks.
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with its length" : "chunked");
        Testing::StreamedSource source(body, 7000);
        Options options;
        source.attach(options, withLength, true);
        std::int64_t uploaded = 0;
        options.uploadProgressCallback = [&](std::int64_t sent, std::int64_t) { uploaded = sent; };
        TransferLoop loop;
        Started started;
        // The body argument stays empty. What the server echoes can only come from the source
        // attached to the options.
        start(*client, loop, started, requestFor(server.url("/echo")), "PUT", "", options);
        loop.run();
        ASSERT_EQ(started.response->error.code, ErrorCode::Ok) << started.response->error.message;
        EXPECT_EQ(Testing::parseEchoReport(started.response->text).body, body);
        // The callback keeps the latest count, so the last report must cover all 200000 bytes in
        // both modes.
        EXPECT_EQ(uploaded, static_cast<std::int64_t>(body.size()));
    }
}

TEST(ClientOnLoop, IsCancelledEndsEvenAQuietRequest) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Options options;
    const auto began = std::chrono::steady_clock::now();
    // Turns true by the clock alone, 200 ms after `began`. It holds a reference to `began`, which
    // must therefore outlive the run.
    options.isCancelled = [&] { return std::chrono::steady_clock::now() - began > 200ms; };
    TransferLoop loop;
    Started quiet;
    Started other;
    // The server stays silent for ten seconds, so no arriving data can prompt the question. The
    // loop has to ask isCancelled on its own while it waits.
    start(*client, loop, quiet, requestFor(server.url("/delay/10000")), "GET", "", options);
    start(*client, loop, other, requestFor(server.url("/delay/100")));
    loop.run();
    // Half the server's delay: passing it means that the request was cut short and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ(quiet.response->error.code, ErrorCode::RequestCancelled);
    EXPECT_EQ(other.response->error.code, ErrorCode::Ok);

    // Cancelled from the start: not a byte reaches the write callback.
    Options already;
    already.isCancelled = [] { return true; };
    bool wrote = false;
    already.writeCallback = [&](std::string) { wrote = true; };
    Started never;
    // Uses the same loop again, which shows that a cancelled request leaves it fit for further
    // work.
    start(*client, loop, never, requestFor(server.url("/bytes/1000")), "GET", "", already);
    loop.run();
    EXPECT_EQ(never.response->error.code, ErrorCode::RequestCancelled);
    EXPECT_FALSE(wrote);
}

TEST(ClientOnLoop, RefusalsComeAsCompletionsOnTheNextDrive) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Request badHeader = requestFor(server.url("/echo"));
    // A space is not allowed in a header name.
    badHeader.headers["Bad Name"] = "x";
    Request invalid;
    invalid.url = Url("not a url");
    MultipartPart missingFile;
    missingFile.name = "f";
    // A part whose file cannot be opened, so the form cannot be put together.
    missingFile.filePath = "/nonexistent/for/sure";
    Options badProxy;
    // The bracket of an IPv6 host is opened but never closed, so no proxy address can be read from
    // it.
    badProxy.proxy = "http://[";

    TransferLoop loop;
    std::vector<Started> started(5);
    // The positions matter: the check below expects a different error code for index 4, the bad
    // proxy, than for the four before it.
    start(*client, loop, started[0], invalid);
    start(*client, loop, started[1], requestFor(server.url("/echo")), "GE T");
    start(*client, loop, started[2], badHeader);
    client->start(loop, requestFor(server.url("/echo")), {missingFile}, Options{},
                  [&](Response response) {
                      ++started[3].completions;
                      started[3].response = response;
                  });
    start(*client, loop, started[4], requestFor(server.url("/echo")), "GET", "", badProxy);
    // Even a request that is refused at once must not complete inside start(), so callers can
    // finish their own setup before a completion reaches them.
    for (const Started& one : started) {
        EXPECT_EQ(one.completions, 0);
    }
    loop.run();
    for (std::size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(started[i].completions, 1);
        const ErrorCode expected =
            i == 4 ? ErrorCode::ProxyResolutionFailure : ErrorCode::NotPerformed;
        EXPECT_EQ(started[i].response->error.code, expected);
        EXPECT_FALSE(started[i].response->error.message.empty());
    }
    // All five were turned away before anything was sent; the server, which would have answered
    // three of the URLs, saw no request.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(ClientOnLoop, TheStubClientAnswersEmptyAndOkOnTheLoop) {
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Stub);
    TransferLoop loop;
    Started get;
    Started refused;
    start(*client, loop, get, requestFor("http://example.invalid/"));
    // The stub sends nothing, yet it must still refuse a method with a space in it.
    start(*client, loop, refused, requestFor("http://example.invalid/"), "GE T");
    int forms = 0;
    client->start(loop, requestFor("http://example.invalid/"), std::vector<MultipartPart>{},
                  Options{}, [&](Response response) {
                      EXPECT_EQ(response.error.code, ErrorCode::Ok);
                      ++forms;
                  });
    EXPECT_EQ(get.completions, 0);
    loop.run();
    ASSERT_EQ(get.completions, 1);
    EXPECT_EQ(get.response->error.code, ErrorCode::Ok);
    // No server was asked, so there is no status: Ok together with 0 is what tells a stub answer
    // from a real one.
    EXPECT_EQ(get.response->statusCode, 0);
    EXPECT_TRUE(get.response->text.empty());
    EXPECT_NE(refused.response->error.code, ErrorCode::Ok);
    EXPECT_EQ(forms, 1);
}

TEST(ClientOnLoop, ReusingClientsOnOneLoopKeepTheirConnectionsToThemselves) {
    // Each connection comes from a client port of its own, so the number of distinct ports is the
    // number of connections opened.
    Testing::CountingServer server;
    ClientSettings settings;
    settings.reuseConnections = true;
    std::unique_ptr<IHttpClient> first = createHttpClient(HttpClientType::Cpr, settings);
    const std::unique_ptr<IHttpClient> second = createHttpClient(HttpClientType::Cpr, settings);
    TransferLoop loop;
    // Runs the loop to the end each time, so that the connection is idle again before the next
    // fetch asks for one.
    const auto fetch = [&](IHttpClient& client) {
        Started started;
        start(client, loop, started, requestFor(server.url("/bytes/10")));
        loop.run();
        EXPECT_EQ(started.response->error.code, ErrorCode::Ok);
    };
    fetch(*first);
    fetch(*first);
    EXPECT_EQ(server.distinctClientPorts(), 1u);
    // The first client's idle connection to this server exists by now, but the second client must
    // open its own.
    fetch(*second);
    fetch(*second);
    fetch(*first);
    // Five fetches over two connections: the last one found the first client's connection still
    // kept, although the second client had used the loop in between.
    EXPECT_EQ(server.distinctClientPorts(), 2u);
    // A client made after one is gone (perhaps where it was) has none.
    first.reset();
    const std::unique_ptr<IHttpClient> third = createHttpClient(HttpClientType::Cpr, settings);
    fetch(*third);
    // A third port shows that the new client did not inherit the connection of the destroyed one,
    // even if it sits at the same address.
    EXPECT_EQ(server.distinctClientPorts(), 3u);
}

TEST(ClientOnLoop, AFutureIsReadyOnceTheLoopRanAndHoldsWhatACallbackThrew) {
    TestServer server;
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;
    std::future<Response> answered =
        startFuture(*client, loop, requestFor(server.url("/echo")), "GET", "", Options{});
    Options throwing;
    throwing.writeCallback = [](std::string) { throw std::runtime_error("write"); };
    std::future<Response> thrown =
        startFuture(*client, loop, requestFor(server.url("/bytes/1000")), "GET", "", throwing);
    // Polls without waiting. A plain get() here would block forever, because this thread is the
    // one that has to drive the loop.
    EXPECT_EQ(answered.wait_for(0s), std::future_status::timeout);
    // What the callback threw leaves run() as well as going into the future. The other request may
    // still be under way then, so the loop is driven again to finish it.
    EXPECT_THROW(loop.run(), std::runtime_error);
    loop.run();
    EXPECT_EQ(answered.get().error.code, ErrorCode::Ok);
    EXPECT_THROW(thrown.get(), std::runtime_error);
}

TEST(ClientOnLoop, AClientDestroyedWhileItsRequestsRunLeavesThemRunning) {
    TestServer server;
    std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    TransferLoop loop;
    Started started;
    start(*client, loop, started, requestFor(server.url("/delay/100")));
    // Destroyed after start() and before the loop is driven, so whatever the transfer needs must
    // not depend on the client object.
    client.reset();
    loop.run();
    EXPECT_EQ(started.response->error.code, ErrorCode::Ok);
    EXPECT_EQ(started.response->text, "delayed");
}

}  // namespace
}  // namespace Velgar::Networking
