// One transfer end to end: the head callback, what a Response carries, the
// request cookies and credentials on each hop, the checks of the URL before
// any transfer, the body limit, and exceptions thrown from callbacks.
#include <Networking/Http/HttpClient.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Support/EchoReport.h>
#include <Support/Environment.h>
#include <Support/ProxyServer.h>
#include <Support/RawServer.h>
#include <Support/TestServer.h>
#include <Support/WindowsLimits.h>

#include "LoopbackClient.h"

namespace {

using namespace Velgar::Networking;
using Velgar::Testing::closedLoopbackPort;
using Velgar::Testing::headLines;
using Velgar::Testing::linesStartingWith;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::patternBytes;
using Velgar::Testing::ProxyServer;
using Velgar::Testing::RawServer;
using Velgar::Testing::requestFor;
using Velgar::Testing::TestServer;

// A whole answer that closes its connection.
std::string answer(const std::string& status, const std::string& fields, const std::string& body) {
    // The length is taken from the body, so callers must not pass their own Content-Length. A
    // non-empty `fields` has to end in its own CRLF, because the next field is appended directly.
    // With empty fields and body, the head carries "Content-Length: 0" and "Connection: close".
    return "HTTP/1.1 " + status + "\r\n" + fields + "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string onLocalhost(int port, const std::string& path) {
    return "http://localhost:" + std::to_string(port) + path;
}

class TransferTest : public Velgar::Testing::LoopbackClientTest {
protected:
    // GoogleTest builds a new fixture object for each test, so every test talks to a server of its
    // own.
    TestServer server;
};

// ---- Options::headCallback

TEST_F(TransferTest, HeadCallbackSeesTheFinalHeadOnceBeforeTheBody) {
    std::vector<std::string> events;
    // The lambda keeps a reference to `events`, so the vector must outlive the transfer. Returning
    // true lets the body follow.
    options.headCallback = [&events](std::int32_t status, const HeaderMap& headers) {
        events.push_back("head " + std::to_string(status) + " " + headers.at("content-type"));
        return true;
    };
    options.writeCallback = [&events](std::string) {
        // A body may arrive in several chunks. Repeated "body" entries are collapsed so that the
        // expected list does not depend on how the transfer is cut up.
        if (events.back() != "body") {
            events.push_back("body");
        }
    };
    const Response response = get(server.url("/redirect/2"));
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // A callback run for the redirect answers too would put their heads in front of this one, and
    // a head reported late would come after "body". Comparing the whole list catches both.
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 text/plain", "body"}));
}

TEST_F(TransferTest, HeadCallbackIsCalledWithoutABodyToo) {
    int calls = 0;
    std::int32_t seen = 0;
    options.headCallback = [&](std::int32_t status, const HeaderMap&) {
        ++calls;
        seen = status;
        return true;
    };
    // The counter runs on across both requests: 1 after the HEAD, 2 after the 204. Neither answer
    // has a body that could trigger the callback.
    ASSERT_EQ(client->head(requestFor(server.url("/echo")), options).error.code, ErrorCode::Ok);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 200);
    ASSERT_EQ(get(server.url("/status/204")).error.code, ErrorCode::Ok);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, 204);
}

TEST_F(TransferTest, HeadCallbackRefusingStopsTheTransferBeforeAnyBody) {
    int chunks = 0;
    // Returning false is the refusal, and here it falls on status 200, which is what the bytes
    // endpoint answers.
    options.headCallback = [](std::int32_t status, const HeaderMap&) { return status != 200; };
    for (const bool streamed : {false, true}) {
        // `options` is shared by both rounds. The first collects the body into the response, the
        // second hands it to a write callback, and a refusal has to stop either kind.
        options.writeCallback = nullptr;
        if (streamed) {
            options.writeCallback = [&chunks](std::string) { ++chunks; };
        }
        const Response response = get(server.url("/bytes/100000"));
        EXPECT_EQ(response.error.code, ErrorCode::RequestCancelled);
        EXPECT_FALSE(response.error.message.empty());
        // The head had already been received when the callback refused it, so its status is
        // reported although the operation counts as cancelled.
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_TRUE(response.text.empty());
    }
    EXPECT_EQ(chunks, 0);
}

// ---- What a Response carries

TEST_F(TransferTest, ResponseTellsTheFinalUrlRedirectsAndTime) {
    // The target is percent-encoded to stay one query value: `%2Fdelay%2F60` decodes to
    // `/delay/60`, which is the final URL expected below.
    const Response response = get(server.url("/redirect-to?url=%2Fdelay%2F60"));
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.url, server.url("/delay/60"));
    EXPECT_EQ(response.redirectCount, 1);
    // The server's 60 ms wait gives the lower bound. The upper one is loose and catches a figure
    // in the wrong unit or from the wrong start, not a slow machine.
    EXPECT_GE(response.elapsed, std::chrono::milliseconds(60));
    EXPECT_LT(response.elapsed, std::chrono::seconds(10));

    const Response direct = get(server.url("/echo"));
    EXPECT_EQ(direct.url, server.url("/echo"));
    EXPECT_EQ(direct.redirectCount, 0);
}

// Each hop is a transfer of its own to libcurl: the figures add them up.
TEST_F(TransferTest, TransferInfoAddsUpTheTimesOfEveryHop) {
    const Response redirected = get(server.url("/redirect-to?url=%2Fdelay%2F150"));
    ASSERT_EQ(redirected.error.code, ErrorCode::Ok) << redirected.error.message;
    const TransferInfo& info = redirected.transferInfo;
    EXPECT_GT(info.connect.count(), 0);
    // Together with the checks below, this fixes the order connect <= startTransfer <= total.
    // Summing one figure over all hops but taking another from a single hop could break it.
    EXPECT_LE(info.connect, info.startTransfer);
    EXPECT_GE(info.startTransfer, std::chrono::milliseconds(150)) << "the final hop's wait";
    EXPECT_LE(info.startTransfer, info.total);
    // `elapsed` covers the whole operation, so the summed hop times may exceed it by no more than
    // the millisecond of slack.
    EXPECT_LE(info.total, redirected.elapsed + std::chrono::milliseconds(1));
    EXPECT_EQ(info.uploadedBytes, 0);

    const Response posted = client->post(requestFor(server.url("/echo")), std::string(1234, 'p'), options);
    ASSERT_EQ(posted.error.code, ErrorCode::Ok) << posted.error.message;
    EXPECT_EQ(posted.transferInfo.uploadedBytes, 1234);

    // Nothing listens on the port, so no first byte arrives and startTransfer has to stay at zero.
    const Response refused =
        get("http://127.0.0.1:" + std::to_string(Velgar::Testing::closedLoopbackPort()) + "/");
    EXPECT_EQ(refused.error.code, ErrorCode::ConnectionFailure);
    EXPECT_EQ(refused.transferInfo.startTransfer.count(), 0);
}

TEST_F(TransferTest, FieldsKeepWireOrderAndSetCookieValuesStaySeparate) {
    RawServer raw([](const std::string&, std::size_t) {
        return answer("200 OK",
                      "x-first: 1\r\nSet-Cookie: a=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT\r\n"
                      "Link: </a>\r\nset-cookie: b=2\r\nLink: </b>\r\n",
                      "ok");
    });
    const Response response = get(raw.url("/"));
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // The list keeps duplicates, arrival order and the spelling of each name. Its last two entries
    // come from `answer()`, where 2 is the length of "ok".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"x-first", "1"},
        {"Set-Cookie", "a=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT"},
        {"Link", "</a>"},
        {"set-cookie", "b=2"},
        {"Link", "</b>"},
        {"Content-Length", "2"},
        {"Connection", "close"},
    };
    EXPECT_EQ(response.fields, expected);
    // Repeated fields are joined with ", " in the map, but Set-Cookie values with a newline, since
    // the comma inside an Expires date would make a comma-joined list ambiguous. The lookups use a
    // different case from some of the wire names, so the map has to ignore case.
    EXPECT_EQ(response.headers.at("Set-Cookie"), "a=1; Expires=Wed, 21 Oct 2099 07:28:00 GMT\nb=2");
    EXPECT_EQ(response.headers.at("link"), "</a>, </b>");
}

TEST_F(TransferTest, TrailersStayOutOfTheHeaders) {
    RawServer raw([](const std::string&, std::size_t) {
        // In chunked coding "5" is the size of "hello" and the chunk of size 0 ends the body. The
        // field after it is the trailer, closed by the empty line.
        return std::string(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n"
            "Connection: close\r\n\r\n5\r\nhello\r\n0\r\nX-Checksum: abc\r\n\r\n");
    });
    const Response response = get(raw.url("/"));
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.text, "hello");
    EXPECT_EQ(response.headers.count("X-Checksum"), 0u);
    // The trailer is still available to callers: it is appended to `fields` after the head's own
    // entries.
    EXPECT_EQ(response.fields.back(), (std::pair<std::string, std::string>{"X-Checksum", "abc"}));
}

TEST_F(TransferTest, CookieListCarriesEveryAttribute) {
    RawServer raw([](const std::string&, std::size_t) {
        return answer("200 OK",
                      "Set-Cookie: plain=1\r\n"
                      "Set-Cookie: scoped=2; Domain=localhost; Path=/app; HttpOnly; "
                      "Expires=Wed, 21 Oct 2099 07:28:00 GMT\r\n"
                      // Secure is settable over https only (RFC 6265bis).
                      "Set-Cookie: guarded=3; Secure\r\n",
                      "");
    });
    // The host has to be localhost to match the scoped cookie's Domain, and the directory of
    // `/app/page` supplies the default path for the plain cookie.
    const Response response = get(onLocalhost(raw.port(), "/app/page"));
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    // Three cookies are sent but two are kept, because this transfer runs over plain http and the
    // Secure one is dropped.
    ASSERT_EQ(response.cookieList.size(), 2u);
    const ResponseCookie* plain = nullptr;
    const ResponseCookie* scoped = nullptr;
    // The pointers are found by name, so the test does not depend on the order of the list.
    // Whatever is not "plain" is taken for "scoped"; the null check below fails if one of them is
    // absent.
    for (const ResponseCookie& cookie : response.cookieList) {
        (cookie.name == "plain" ? plain : scoped) = &cookie;
    }
    ASSERT_TRUE(plain != nullptr && scoped != nullptr);
    EXPECT_EQ(plain->value, "1");
    EXPECT_EQ(plain->domain, "localhost");
    // No Domain attribute was sent, so the cookie belongs to this exact host.
    EXPECT_TRUE(plain->hostOnly);
    EXPECT_EQ(plain->path, "/app");  // RFC 6265's default path for /app/page
    EXPECT_FALSE(plain->secure);
    EXPECT_FALSE(plain->httpOnly);
    // Without an Expires attribute the optional stays empty, rather than holding a zero or made-up
    // date.
    EXPECT_FALSE(plain->expires.has_value());
    EXPECT_EQ(scoped->value, "2");
    EXPECT_EQ(scoped->domain, "localhost");
    EXPECT_EQ(scoped->path, "/app");  // as the server gave it
    EXPECT_FALSE(scoped->secure);
    EXPECT_TRUE(scoped->httpOnly);
    ASSERT_TRUE(scoped->expires.has_value());
    // In seconds of the clock itself: the date is past a 32-bit time_t's end.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(scoped->expires->time_since_epoch()).count(),
              4096250880LL);
    EXPECT_EQ(response.cookies, (std::map<std::string, std::string>{{"plain", "1"}, {"scoped", "2"}}));
}

TEST_F(TransferTest, AnAnnouncedLengthReservesLittleMoreThanArrives) {
    RawServer raw([](const std::string&, std::size_t) {
        // Four billion bytes are announced and one is sent, so the transfer cannot complete
        // successfully.
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\nx");
    });
    const Response response = get(raw.url("/"));
    EXPECT_NE(response.error.code, ErrorCode::Ok);
    // What did arrive is kept even though the operation failed. The capacity is bounded at 8 MiB
    // (8,388,608 bytes), far below the announced length.
    EXPECT_EQ(response.text, "x");
    EXPECT_LE(response.text.capacity(), 8u * 1024 * 1024);
}

// ---- Hops: time, credentials, proxy

TEST_F(TransferTest, TheTimeOutCoversAllHopsTogether) {
    RawServer slow([](const std::string&, std::size_t index) {
        // Each answer takes 700 ms, which is within the 1 s limit on its own. Two hops already
        // need 1400 ms, so a limit restarted for each hop would let all three pass and end in Ok.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return index < 2 ? answer("302 Found", "Location: /next\r\n", "") : answer("200 OK", "", "");
    });
    options.timeout = std::chrono::seconds(1);
    const Response response = get(slow.url("/"));
    EXPECT_EQ(response.error.code, ErrorCode::OperationTimedOut);
    EXPECT_FALSE(response.error.message.empty());
}

// 127.0.0.1 and localhost are two origins on one server.
TEST_F(TransferTest, CredentialsAndCookiesStayWithTheRequestOrigin) {
    struct Case {
        const char* name;
        bool sameOrigin;
        bool userInfo;  // credentials in the URL rather than an Authorization field
    };
    for (const Case& c : std::vector<Case>{{"same origin, field", true, false},
                                           {"same origin, URL", true, true},
                                           {"other origin, field", false, false},
                                           {"other origin, URL", false, true}}) {
        SCOPED_TRACE(c.name);
        // The handler needs the port for its Location, but the port is known once the server
        // exists. It is therefore captured by reference and filled in before the first request is
        // sent.
        int port = 0;
        RawServer hop([&c, &port](const std::string&, std::size_t index) {
            const std::string next = c.sameOrigin ? "/next" : onLocalhost(port, "/next");
            return index == 0 ? answer("302 Found", "Location: " + next + "\r\n", "")
                              : answer("200 OK", "", "");
        });
        port = hop.port();
        Request request = requestFor(hop.url("/start"));
        if (c.userInfo) {
            request.url.setUserInfo({"user", "secret"});
        } else {
            request.headers["Authorization"] = "Bearer token";
        }
        request.headers["X-Kept"] = "1";
        request.cookies["session"] = "s1";
        ASSERT_EQ(client->get(request, options).error.code, ErrorCode::Ok);
        const std::vector<std::string> requests = hop.requests();
        // This must be an ASSERT: the loop below indexes both requests, and going on with fewer
        // would read past the end.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(headLines(requests[1]).at(0), "GET /next HTTP/1.1");
        for (std::size_t i = 0; i < 2; ++i) {
            // The first request carries the credentials in all four cases, the second where the
            // origin is unchanged. X-Kept is the control: an ordinary field has to survive either
            // kind of redirect.
            const bool carried = i == 0 || c.sameOrigin;
            EXPECT_EQ(linesStartingWith(requests[i], "Authorization:").size(), carried ? 1u : 0u)
                << requests[i];
            EXPECT_EQ(linesStartingWith(requests[i], "Cookie:"),
                      carried ? std::vector<std::string>{"Cookie: session=s1"}
                              : std::vector<std::string>{})
                << requests[i];
            EXPECT_EQ(linesStartingWith(requests[i], "X-Kept:").size(), 1u);
        }
    }
}

TEST_F(TransferTest, AnExplicitProxyServesHostsThatNoProxyExempts) {
    ProxyServer proxy;
    const char* saved = std::getenv("no_proxy");
    // The value is copied before `setenv`, which may invalidate the pointer `getenv` returned.
    // Afterwards `saved` is just compared with null, to tell an unset variable from an empty one.
    const std::string restore = saved != nullptr ? saved : "";
    // "*" exempts every host from proxying, so the request reaches the proxy if the explicit
    // option outweighs the variable.
    setenv("no_proxy", "*", 1);
    options.proxy = proxy.address();
    // Nothing listens on the target port. A direct connection would fail, so success is itself a
    // sign that the proxy answered.
    const std::string target =
        "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/data";
    const Response response = get(target);
    // The environment belongs to the whole process and a failed ASSERT returns at once, so it is
    // restored before the first assertion.
    if (saved != nullptr) {
        setenv("no_proxy", restore.c_str(), 1);
    } else {
        unsetenv("no_proxy");
    }
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_TRUE(parseEchoReport(response.text).viaProxy);
    EXPECT_EQ(proxy.requestCount(), 1u);
}

// ---- The URL that reaches libcurl

TEST_F(TransferTest, UrlsLibcurlWouldReadOtherwiseAreRefusedBeforeAnyTransfer) {
    RawServer raw(RawServer::Mode::EchoRawHead);
    const std::string port = std::to_string(raw.port());
    // The NUL bytes are added as one-character strings, because a C string literal would end at
    // the first NUL when converted. The other entries hold a tab, a DEL, user info before the host
    // "0", and percent-encoded dots in the host.
    for (const std::string& text :
         {"http://127.0.0.1" + std::string(1, '\0') + ".allowed.example:" + port + "/",
          "http://127.0.0.1:" + port + "/echo" + std::string(1, '\0') + "/../admin",
          "http://127.0.0.1:" + port + "/a\tb", "http://127.0.0.1:" + port + "/a\x7f",
          "http://allowed.example@0:" + port + "/",
          "http://127%2e0%2e0%2e1:" + port + "/"}) {
        const Url url(text);
        // Either layer may do the refusing. Texts that `Url` accepts have to be stopped by the
        // client instead.
        if (!url.isValid()) {
            continue;  // refused by Url itself
        }
        SCOPED_TRACE(text);
        Request request;
        request.url = url;
        // Twice: the second time libcurl's reading is the one kept from the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Response response = client->get(request, options);
            EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
            EXPECT_FALSE(response.error.message.empty());
        }
    }
    // Checked after all the texts, so a request that connected first and was reported as
    // NotPerformed later would still fail the test.
    EXPECT_EQ(raw.connectionCount(), 0u);
}

// ---- Limits and failures inside the transfer

TEST_F(TransferTest, MaxBodyBytesLimitsCollectedBodiesOnly) {
    ClientSettings settings;
    settings.maxBodyBytes = 100000;
    const std::unique_ptr<IHttpClient> limited = createHttpClient(HttpClientType::Cpr, settings);
    struct Case {
        std::string path;
        bool streamed;
        ErrorCode expected;
    };
    // The limit is inclusive: 100000 bytes pass and 100001 do not. The last case is three times
    // the limit and still succeeds, because a streamed body is not collected.
    for (const Case& c : std::vector<Case>{{"/bytes/100000", false, ErrorCode::Ok},
                                           {"/bytes/100001", false, ErrorCode::InternalError},
                                           {"/stream-bytes/300000", false, ErrorCode::InternalError},
                                           {"/bytes/300000", true, ErrorCode::Ok}}) {
        SCOPED_TRACE(c.path);
        std::string streamed;
        // The previous round's callback refers to that round's `streamed` string, so it is cleared
        // before the next transfer.
        options.writeCallback = nullptr;
        if (c.streamed) {
            options.writeCallback = [&streamed](std::string chunk) { streamed += chunk; };
        }
        const Response response = limited->get(requestFor(server.url(c.path)), options);
        EXPECT_EQ(response.error.code, c.expected) << response.error.message;
        if (c.expected == ErrorCode::InternalError) {
            // The message has to name the limit, and no partial body may be left in the response.
            EXPECT_NE(response.error.message.find("100000"), std::string::npos);
            EXPECT_TRUE(response.text.empty());
        } else if (c.streamed) {
            EXPECT_EQ(streamed.size(), 300000u);
        } else {
            EXPECT_EQ(response.text.size(), 100000u);
        }
    }
}

// A type of its own shows that the exception arrives unchanged. Rethrown as a plain
// `std::runtime_error`, it would not match EXPECT_THROW.
struct CallbackFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST_F(TransferTest, ACallbackExceptionLeavesTheOperationAsItself) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*arm)(Options&);
    };
    const std::vector<Case> cases = {
        {"writeCallback",
         [](Options& o) { o.writeCallback = [](std::string) { throw CallbackFailure("write"); }; }},
        {"headCallback",
         [](Options& o) {
             // The return type is spelled out because a body that just throws would deduce void,
             // which does not convert to the bool the callback returns.
             o.headCallback = [](std::int32_t, const HeaderMap&) -> bool {
                 throw CallbackFailure("head");
             };
         }},
        {"progressCallback",
         [](Options& o) {
             o.progressInterval = std::chrono::milliseconds(0);
             o.progressCallback = [](std::int64_t, std::int64_t) { throw CallbackFailure("progress"); };
         }},
        {"isCancelled", [](Options& o) { o.isCancelled = []() -> bool { throw CallbackFailure("poll"); }; }},
    };
    // Listing the directory opens a descriptor itself. That happens in every count alike, so
    // comparisons are not affected.
    auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The throwing callbacks go into a separate `Options`, which leaves the fixture's own
        // clear for the check that follows.
        Options thrower;
        c.arm(thrower);
        for (int i = 0; i < 5; ++i) {
            EXPECT_THROW(client->get(requestFor(server.url("/bytes/200000")), thrower),
                         CallbackFailure);
        }
        // The client is unharmed.
        const Response after = get(server.url("/bytes/10"));
        EXPECT_EQ(after.error.code, ErrorCode::Ok) << after.error.message;
    }
    if (Velgar::Testing::underWine()) {
        GTEST_SKIP() << "the descriptor check: " << Velgar::Testing::wineOwnDescriptors;
    }
    // Each session closed its connection on the way out. The in-process
    // server closes its side when it notices, which may take a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Four cases of five throws make 20 aborted transfers. One leaked descriptor for each would
    // far exceed the margin of 2, while the wait gives the server up to two seconds to close its
    // ends.
    while (openDescriptors() > before + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(openDescriptors(), before + 2);
}

// ---- Request cookies on the wire

class CookieWireTest : public Velgar::Testing::LoopbackClientTest {
protected:
    // The Cookie lines of the one request head a fresh recording server saw.
    std::vector<std::string> cookieLinesFor(const std::string& path,
                                            const std::map<std::string, std::string>& cookies) {
        RawServer raw([](const std::string&, std::size_t) { return answer("200 OK", "", ""); });
        Request request = requestFor(raw.url(path));
        request.cookies = cookies;
        const Response response = client->get(request, options);
        EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        const std::vector<std::string> requests = raw.requests();
        EXPECT_EQ(requests.size(), 1u);
        // ASSERT macros cannot be used in a function that returns a value, so the empty case is
        // handled by hand before the first element is read.
        if (requests.empty()) {
            return {};
        }
        // The head is whole: it ends in its empty line.
        EXPECT_EQ(requests[0].substr(requests[0].size() - 4), "\r\n\r\n");
        return linesStartingWith(requests[0], "Cookie");
    }
};

TEST_F(CookieWireTest, EverySizeGoesOutWholeInMapOrder) {
    std::map<std::string, std::string> many;
    std::string manyField = "Cookie: ";
    for (int i = 0; i < 200; ++i) {
        many["c" + std::to_string(1000 + i)] = "v" + std::to_string(i);
    }
    for (const auto& [name, value] : many) {
        // "Cookie: " is 8 characters long, so a longer string means a pair is already there and a
        // separator is due.
        manyField += (manyField.size() > 8 ? "; " : "") + name + "=" + value;
    }
    std::map<std::string, std::string> halves;
    std::string halvesField = "Cookie: ";
    for (int i = 0; i < 4; ++i) {
        // Each pair is 3 + 1020 bytes. Four pairs and three separators make 4098 bytes, about as
        // much as the path they are sent with.
        halves["h" + std::to_string(i)] = std::string(1020, static_cast<char>('a' + i));
    }
    for (const auto& [name, value] : halves) {
        halvesField += (halvesField.size() > 8 ? "; " : "") + name + "=" + value;
    }
    struct Case {
        const char* name;
        std::string path;
        std::map<std::string, std::string> cookies;
        std::string expected;
    };
    // With the "Cookie: big=" prefix the first two lines are 8112 and 8182 bytes long. The quoted
    // value must keep its quotes, and "aaaa" comes before "b" although its name is longer.
    const std::vector<Case> cases = {
        {"one of 8100 bytes", "/", {{"big", std::string(8100, 'x')}}, "Cookie: big=" + std::string(8100, 'x')},
        {"one of 8170 bytes", "/", {{"big", std::string(8170, 'y')}}, "Cookie: big=" + std::string(8170, 'y')},
        {"4 KiB of path and 4 KiB of cookies", "/" + std::string(4096, 'p'), halves, halvesField},
        {"200 small ones", "/", many, manyField},
        {"map order, not name length", "/", {{"aaaa", "1"}, {"b", "2"}, {"cc", "3"}},
         "Cookie: aaaa=1; b=2; cc=3"},
        {"a quoted value", "/", {{"q", "\"abc\""}}, "Cookie: q=\"abc\""},
        {"half a million bytes", "/", {{"huge", std::string(500000, 'z')}},
         "Cookie: huge=" + std::string(500000, 'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing with a one-element list rejects a shortened value and also a set split over
        // several Cookie fields.
        EXPECT_EQ(cookieLinesFor(c.path, c.cookies), std::vector<std::string>{c.expected});
    }
}

TEST_F(CookieWireTest, ASetNoHeadCanCarryIsRefusedBeforeAnyTransfer) {
    RawServer raw(RawServer::Mode::EchoRawHead);
    Request request = requestFor(raw.url("/"));
    // At 2 MiB this is about four times the largest set that the test above expects to go out
    // whole.
    request.cookies["huge"] = std::string(2 * 1024 * 1024, 'z');
    options.timeout = std::chrono::seconds(0);
    const Response response = client->get(request, options);
    EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
    EXPECT_NE(response.error.message.find("cookies"), std::string::npos);
    EXPECT_EQ(raw.connectionCount(), 0u);
}

TEST_F(CookieWireTest, ASameHostHopThatRenewsACookieSendsOneFieldWithTheNewValue) {
    RawServer raw([](const std::string&, std::size_t index) {
        return index == 0 ? answer("302 Found", "Set-Cookie: session=renewed; Path=/\r\n"
                                                "Location: /next\r\n", "")
                          : answer("200 OK", "", "");
    });
    Request request = requestFor(raw.url("/start"));
    request.cookies = {{"session", "s1"}, {"theme", "dark"}};
    const Response response = client->get(request, options);
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    const std::vector<std::string> requests = raw.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(linesStartingWith(requests[0], "Cookie"),
              std::vector<std::string>{"Cookie: session=s1; theme=dark"});
    // The renewed value replaces the caller's in its place and the untouched cookie stays. A
    // second Cookie field, or both session values side by side, would fail here.
    EXPECT_EQ(linesStartingWith(requests[1], "Cookie"),
              std::vector<std::string>{"Cookie: session=renewed; theme=dark"});
    // The response lists what the server set during the hops, so the caller's "theme" does not
    // appear.
    EXPECT_EQ(response.cookies, (std::map<std::string, std::string>{{"session", "renewed"}}));
}

}  // namespace
