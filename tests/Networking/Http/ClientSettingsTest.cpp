// ClientSettings as a host uses them: clients made with settings, against
// loopback servers (HTTP, HTTPS, one that asks for a client certificate, and
// nginx offering HTTP/2).
#include <Networking/Http/ClientSettings.h>
#include <Networking/Http/HttpClient.h>
#include <Networking/Adapters/Adapters.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <Support/CountingServer.h>
#include <Support/EchoReport.h>
#include <Support/NginxServer.h>
#include <Support/ProxyServer.h>
#include <Support/RawServer.h>
#include <Support/StalledListener.h>
#include <Support/TestServer.h>
#include <Support/WindowsLimits.h>

namespace {

using namespace Velgar::Networking;
using Velgar::Testing::CountingServer;
using Velgar::Testing::EchoReport;
using Velgar::Testing::parseEchoReport;
using Velgar::Testing::ProxyServer;
using Velgar::Testing::RawServer;
using Velgar::Testing::TestServer;

// Only the URL is set; a case that needs headers or cookies adds them to the returned request
// before sending it.
Request requestFor(const std::string& url) {
    Request request;
    request.url = Url(url);
    return request;
}

// Differs from the default settings only in reuseConnections. Every call makes a separate client,
// so two callers do not share kept connections.
std::unique_ptr<IHttpClient> reusingClient() {
    ClientSettings settings;
    settings.reuseConnections = true;
    return createHttpClient(HttpClientType::Cpr, settings);
}

// Counts connections by the distinct client ports the server saw: requests sent over one kept
// connection come from one port, so twenty sequential requests show up as 20 ports or as 1.
TEST(ClientSettingsClient, ConnectionsPerTwentyRequests) {
    struct Case {
        const char* name;
        // A factory rather than a finished client, so that the loop can create the client after
        // its server and destroy it first.
        std::function<std::shared_ptr<IHttpClient>()> make;
        std::size_t connections;
    };
    const Case cases[] = {
        {"no settings", [] { return createHttpClient(HttpClientType::Cpr); }, 20},
        {"default settings",
         [] { return createHttpClient(HttpClientType::Cpr, ClientSettings{}); }, 20},
        {"reuse", [] { return reusingClient(); }, 1},
        // Every copy of a client in an adapter chain shares its connections.
        {"reuse under adapters",
         [] {
             // The same client is passed in twice, beneath the protocol adapter and as the client
             // of the second retry entry. Both routes lead to one set of connections, which is why
             // the expected count stays 1.
             const std::shared_ptr<IHttpClient> reusing = reusingClient();
             return addRetriesAdapter(
                 Velgar::NotNull<std::shared_ptr<IHttpClient>>(addForceProtocolAdapter(
                     Velgar::NotNull(reusing), ForceProtocolSettings::ForceHttp)),
                 {{std::chrono::seconds(10), nullptr}, {std::chrono::seconds(10), reusing}});
         },
         1},
    };
    for (const Case& c : cases) {
        // A new server for each case starts the port count at zero, so the result can be compared
        // with the expected number directly.
        CountingServer server;
        // Gone before the server, which would wait for its kept connections.
        const std::shared_ptr<IHttpClient> client = c.make();
        for (int i = 0; i < 20; ++i) {
            const Response response = client->get(requestFor(server.url("/bytes/1024")), {});
            // A failed request ends the test here, because the connection count at the end means
            // something only if all twenty requests were answered.
            ASSERT_EQ(response.error.code, ErrorCode::Ok) << c.name << ": " << response.error.message;
            ASSERT_EQ(response.text.size(), 1024u) << c.name;
        }
        EXPECT_EQ(server.distinctClientPorts(), c.connections) << c.name;
    }
}

// This process's connections to `port` on 127.0.0.1 that are still open
// (ESTABLISHED in /proc/net/tcp, whose addresses are in hex).
std::size_t openConnectionsTo(int port) {
    // The kernel lists one socket per line after a header line. If the table cannot be opened,
    // both reads fail and the result is 0.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    std::size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream columns(line);
        std::string slot, local, peer, state;
        columns >> slot >> local >> peer >> state;
        // Matching the peer column picks the client's end of a connection. The server's end has
        // the port in its local column, so a loopback connection, which is listed once for each
        // end, is counted once.
        if (peer == remote && state == "01") {
            ++count;
        }
    }
    return count;
}

// The hops of one request to one origin share a connection; a client without
// reuse closes it when the request ends, however it ends.
TEST(ClientSettingsClient, RedirectHopsToTheSameOriginShareAConnection) {
    // One server serves all the cases, so its counters keep growing; each case compares against
    // the values it read before it started.
    CountingServer server;
    struct Case {
        const char* name;
        bool reuse;
        std::string path;
        // With a limit of 1 on "/hops/3", the first request and one followed redirect reach the
        // server. The next redirect then ends the request with TooManyRedirects, which makes 2
        // requests on 1 connection.
        std::int32_t maxRedirects;
        ErrorCode expected;
        std::size_t requestsEach;
        std::size_t connectionsEach;  // per request; with reuse, in all
    };
    const std::string elsewhere = "/to-localhost/hops/1";
    const Case cases[] = {
        {"three hops", false, "/hops/3", 50, ErrorCode::Ok, 4, 1},
        {"three hops, reusing client", true, "/hops/3", 50, ErrorCode::Ok, 4, 1},
        // 127.0.0.1, then localhost twice.
        {"to another host and on", false, elsewhere, 50, ErrorCode::Ok, 3, 2},
        {"stopped by the redirect limit", false, "/hops/3", 1, ErrorCode::TooManyRedirects, 2, 1},
    };
    constexpr std::size_t requests = 5;
    for (const Case& c : cases) {
        const std::size_t portsBefore = server.distinctClientPorts();
        const std::size_t requestsBefore = server.requestCount();
        {
            // The enclosing block destroys the client before the next case begins. Otherwise the
            // connection kept by the reusing client would still be open when the following case
            // expects none.
            ClientSettings settings;
            settings.reuseConnections = c.reuse;
            const auto client = createHttpClient(HttpClientType::Cpr, settings);
            Options options;
            options.maxRedirects = c.maxRedirects;
            for (std::size_t i = 0; i < requests; ++i) {
                const Response response = client->get(requestFor(server.url(c.path)), options);
                ASSERT_EQ(response.error.code, c.expected) << c.name << ": " << response.error.message;
                if (c.expected == ErrorCode::Ok) {
                    EXPECT_EQ(response.text, "arrived") << c.name;
                }
            }
            // Redirect hops count as requests of their own: five runs of "/hops/3" make 5 * 4 =
            // 20, and five runs to the other host make 5 * 3 = 15.
            EXPECT_EQ(server.requestCount() - requestsBefore, requests * c.requestsEach) << c.name;
            // Without reuse each of the five requests opens its own connections, so the case with
            // two hosts expects 5 * 2 = 10 new ports. With reuse the five requests together expect
            // 1.
            EXPECT_EQ(server.distinctClientPorts() - portsBefore,
                      c.reuse ? c.connectionsEach : requests * c.connectionsEach)
                << c.name;
            // Closed while the client lives, unless it keeps connections.
            EXPECT_EQ(openConnectionsTo(server.port()), c.reuse ? 1u : 0u) << c.name;
        }
    }
}

// Eight threads share one client without any locking of their own, so the client itself has to
// keep concurrent requests apart.
TEST(ClientSettingsClient, ConcurrentEightThreadsOnOneReusingClient) {
    CountingServer server;
    const std::unique_ptr<IHttpClient> client = reusingClient();
    // The threads only count failures; the main thread checks the total once they have finished.
    // An ASSERT inside a thread's lambda would return from that lambda alone and not end the test.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const Response response = client->get(requestFor(server.url("/bytes/256")), {});
                if (response.error.code != ErrorCode::Ok || response.text.size() != 256) {
                    ++failures;
                }
            }
        });
    }
    // The lambdas hold references to the server, the client and the counter, so every thread must
    // be joined before these are read for the checks or go out of scope.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(server.requestCount(), 160u);
    // At most eight requests run at the same time, so a client that reuses connections never needs
    // a ninth. It is an upper bound because threads that do not overlap can share a connection.
    EXPECT_LE(server.distinctClientPorts(), 8u);
}

// A reusing client keeps its easy handles between requests: nothing one
// request put on its handle (method, body, fields, cookies, a cookie a
// server set, proxy, callbacks) may reach the next, which must put on the
// wire exactly what a fresh handle would. Each request is checked after a
// plain one and after every other kind.
TEST(ClientSettingsClient, AKeptHandleCarriesNothingToTheNextRequest) {
    TestServer server;
    ProxyServer proxy;
    RawServer echo(RawServer::Mode::EchoRawHead);
    // The reference for the whole test: the raw request head sent by a client that has made no
    // earlier request. The plain GET case compares its own head with this text.
    const std::string plainHead =
        createHttpClient(HttpClientType::Cpr)->get(requestFor(echo.url("/plain")), {}).text;
    // Without this check a failed request could leave the reference empty, and later empty answers
    // would then compare as equal.
    ASSERT_NE(plainHead.find("GET /plain HTTP/1.1"), std::string::npos) << plainHead;

    struct Case {
        const char* name;
        // Makes the request and checks what it did.
        std::function<void(IHttpClient&)> request;
    };
    const Case cases[] = {
        {"a plain GET",
         [&](IHttpClient& client) {
             const Response response = client.get(requestFor(echo.url("/plain")), {});
             // Comparing the complete head, not single fields, also reveals leftovers that no case
             // names, such as an extra header or a changed request line.
             EXPECT_EQ(response.text, plainHead);
             EXPECT_EQ(response.url, echo.url("/plain"));
             EXPECT_TRUE(response.cookies.empty());
         }},
        // Cookies are scoped by host, not port: the echo server shares it.
        {"a cookie a server set",
         [&](IHttpClient& client) {
             const Response response =
                 client.get(requestFor(server.url("/cookies/set?left=1")), {});
             EXPECT_EQ(response.cookies.count("left"), 1u);
         }},
        {"the request's cookies and fields",
         [&](IHttpClient& client) {
             Request request = requestFor(server.url("/echo"));
             request.cookies = {{"mine", "1"}};
             request.headers = {{"Authorization", "Bearer x"}, {"X-Left", "1"}};
             const EchoReport report = parseEchoReport(client.get(request, {}).text);
             // An exact match: a "left=1" kept from the cookie case would appear next to "mine=1"
             // and fail here. The Authorization field is not checked in this case, but if it
             // stayed on the handle it would show in the plain GET's head.
             EXPECT_EQ(report.header("Cookie"), "mine=1");
             EXPECT_EQ(report.header("X-Left"), "1");
         }},
        {"a POST body",
         [&](IHttpClient& client) {
             const EchoReport report =
                 parseEchoReport(client.post(requestFor(server.url("/echo")), "body", {}).text);
             EXPECT_EQ(report.method, "POST");
             EXPECT_EQ(report.body, "body");
         }},
        {"a multipart form",
         [&](IHttpClient& client) {
             const EchoReport report = parseEchoReport(
                 client.post(requestFor(server.url("/echo")),
                             std::vector<MultipartPart>{{"name", "value", "text/plain"}}, {})
                     .text);
             // Guards the index on the next line. Inside the lambda a failed ASSERT leaves only
             // this case, and the remaining pairs still run.
             ASSERT_EQ(report.parts.size(), 1u);
             EXPECT_EQ(report.parts[0].content, "value");
         }},
        {"a PUT",
         [&](IHttpClient& client) {
             const EchoReport report =
                 parseEchoReport(client.send(requestFor(server.url("/echo")), "PUT", "x", {}).text);
             EXPECT_EQ(report.method, "PUT");
             EXPECT_EQ(report.body, "x");
         }},
        {"a HEAD",
         [&](IHttpClient& client) {
             const Response response = client.head(requestFor(server.url("/echo")), {});
             EXPECT_EQ(response.statusCode, 200);
             EXPECT_TRUE(response.text.empty());
         }},
        {"a proxy",
         [&](IHttpClient& client) {
             Options options;
             options.proxy = proxy.address();
             // The echo report shows whether the request came through the proxy. That the other
             // cases bypass it is checked at the end, through the proxy's request count.
             EXPECT_TRUE(parseEchoReport(client.get(requestFor(server.url("/echo")), options).text)
                             .viaProxy);
         }},
        {"callbacks and limits",
         [&](IHttpClient& client) {
             Options options;
             // The callback refers to this local, which is gone once the case returns. A callback
             // still set on the handle for the next request would write through a dangling
             // reference.
             std::size_t streamed = 0;
             options.writeCallback = [&streamed](std::string chunk) { streamed += chunk.size(); };
             options.progressCallback = [](std::int64_t, std::int64_t) {};
             options.isCancelled = [] { return false; };
             options.timeout = std::chrono::seconds(5);
             // Together with the next line this tolerates anything but a transfer below one byte
             // per second for five seconds, so the limits are set on the handle without ending the
             // download.
             options.lowSpeedLimit = 1;
             options.lowSpeedTime = 5;
             const Response response = client.get(requestFor(server.url("/bytes/100000")), options);
             EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
             EXPECT_EQ(streamed, 100000u);
         }},
        {"redirects",
         [&](IHttpClient& client) {
             EXPECT_EQ(client.get(requestFor(server.url("/redirect/2")), {}).redirectCount, 2);
         }},
        {"a callback that threw",
         [&](IHttpClient& client) {
             Options options;
             options.writeCallback = [](std::string) { throw std::runtime_error("stop"); };
             // The exception from the callback must come out of get() to the caller, and the
             // client must remain usable, since another case runs on it straight afterwards.
             EXPECT_THROW(client.get(requestFor(server.url("/bytes/10")), options),
                          std::runtime_error);
         }},
    };
    // One client lives through all the pairs, so a later pair also runs on handles that have been
    // through every earlier one.
    const std::unique_ptr<IHttpClient> client = reusingClient();
    std::size_t proxied = 0;
    for (const Case& before : cases) {
        // Both loops run over the full list, so each case also follows itself: 11 cases give 121
        // ordered pairs.
        for (const Case& after : cases) {
            // The checks sit in shared lambdas, so a failure's line number does not tell which
            // pair was running; the trace adds both names.
            SCOPED_TRACE(std::string(before.name) + ", then " + after.name);
            before.request(*client);
            after.request(*client);
            // Each comparison adds 0 or 1, so the proxy case paired with itself adds 2. Over all
            // pairs the case comes first 11 times and second 11 times, which makes 22.
            proxied += (std::string(before.name) == "a proxy") + (std::string(after.name) == "a proxy");
        }
    }
    // An exact total catches both directions: a proxy setting carried over to another case would
    // raise the count, and a proxy case that went direct would lower it.
    EXPECT_EQ(proxy.requestCount(), proxied);
}

TEST(ClientSettingsClient, SelfSignedServerTrustedOnlyWhenTold) {
    CountingServer server(CountingServer::Tls::On);
    struct Case {
        const char* name;
        std::string caFile;
        bool verifyPeer;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"its certificate as caFile", server.certificateFile(), true, ErrorCode::Ok},
        {"the system's store", "", true, ErrorCode::SslRemoteCertificateError},
        {"verifyPeer off", "", false, ErrorCode::Ok},
    };
    bool skipped = false;
    for (const Case& c : cases) {
        // Only the case that relies on the system's store is left out under Wine; the others still
        // run, and the flag postpones the skip until after the loop.
        if (Velgar::Testing::underWine() && c.verifyPeer && c.caFile.empty()) {
            skipped = true;
            continue;
        }
        ClientSettings settings;
        settings.tls.caFile = c.caFile;
        settings.tls.verifyPeer = c.verifyPeer;
        const auto client = createHttpClient(HttpClientType::Cpr, settings);
        // Schannel matches DNS names only (see SelfSignedCertificate.cpp).
        const std::string url =
            Velgar::Testing::onWindows() ? server.localhostUrl("/bytes/3") : server.url("/bytes/3");
        const Response response = client->get(requestFor(url), {});
        EXPECT_EQ(response.error.code, c.expected) << c.name << ": " << response.error.message;
        // A refused certificate ends the exchange before any HTTP response, so the status stays 0
        // and is not an HTTP error code.
        EXPECT_EQ(response.statusCode, c.expected == ErrorCode::Ok ? 200 : 0) << c.name;
    }
    if (skipped) {
        GTEST_SKIP() << "the system's store case: " << Velgar::Testing::wineAcceptsAnyCertificate;
    }
}

// Unusable TLS files must show up as an error in the response to a request, not as an exception,
// and the message must contain the path of the file at fault.
TEST(ClientSettingsClient, BadTlsFilesFailEachRequestNamingTheFile) {
    if (Velgar::Testing::onWindows()) {
        GTEST_SKIP() << Velgar::Testing::schannelTakesNoPem;
    }
    CountingServer server(CountingServer::Tls::RequireClientCertificate);
    struct Case {
        const char* name;
        TlsSettings tls;
        ErrorCode expected;
        std::string named;
    };
    TlsSettings missingCa;
    missingCa.caFile = "/nonexistent/orb-ca.pem";
    TlsSettings mismatchedKey;
    mismatchedKey.caFile = server.certificateFile();
    mismatchedKey.clientCertificate = server.clientCertificateFile();
    mismatchedKey.clientKey = server.otherKeyFile();
    // Copied after the CA file and certificate are set, so this case differs from the mismatched
    // key only in the key file and its password.
    TlsSettings wrongPassword = mismatchedKey;
    wrongPassword.clientKey = server.encryptedClientKeyFile();
    wrongPassword.clientKeyPassword = "not it";
    const Case cases[] = {
        {"missing CA file", missingCa, ErrorCode::SslError, missingCa.caFile},
        {"mismatched key", mismatchedKey, ErrorCode::SslLocalCertificateError,
         mismatchedKey.clientKey},
        {"wrong key password", wrongPassword, ErrorCode::SslLocalCertificateError,
         wrongPassword.clientKey},
    };
    for (const Case& c : cases) {
        ClientSettings settings;
        settings.tls = c.tls;
        const auto client = createHttpClient(HttpClientType::Cpr, settings);
        // The second request shows that the failure repeats: a client that has failed once neither
        // proceeds without the file nor reports something else.
        for (int i = 0; i < 2; ++i) {
            Response response;
            // The response is declared outside the macro because the macro encloses its statement
            // in a block of its own.
            ASSERT_NO_THROW(response = client->get(requestFor(server.url("/bytes/3")), {}));
            EXPECT_EQ(response.error.code, c.expected) << c.name << ": " << response.error.message;
            EXPECT_NE(response.error.message.find(c.named), std::string::npos)
                << c.name << ": " << response.error.message;
        }
    }
    // Counted over all three cases and both rounds: the failures come before a request is sent, so
    // the server never gets one.
    EXPECT_EQ(server.requestCount(), 0u);
}

// OpenSSL asks the terminal for the pass phrase of an encrypted key when it
// is given none, which blocks the request past any time-out. The request
// runs in a child whose controlling terminal is a pseudo-terminal we read.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Their runtimes may hold a lock of another thread (a test server's) at the
// fork, which the child then waits for.
constexpr bool forkedClientRuns = false;
#else
// A constant tested at run time, not a conditional block around the test, so the body is still
// compiled in builds where it is skipped.
constexpr bool forkedClientRuns = true;
#endif

// The child makes the request and sends the outcome back through a pipe, while the parent collects
// what appears on the terminal. Keeping the two channels apart lets a prompt be told from the
// result.
TEST(ClientSettingsClient, AnEncryptedKeyWithoutPasswordFailsAtOnceWithoutPrompting) {
#ifdef _WIN32
    GTEST_SKIP() << Velgar::Testing::schannelTakesNoPem;
#else
    if (!forkedClientRuns) {
        GTEST_SKIP() << "a sanitizer's runtime cannot run the client in a child forked from the "
                        "test's threads";
    }
    // Started before the fork because only the forking thread continues in the child; the server's
    // threads stay in the parent and serve the child from there.
    CountingServer server(CountingServer::Tls::RequireClientCertificate);
    ClientSettings settings;
    settings.tls.caFile = server.certificateFile();
    settings.tls.clientCertificate = server.clientCertificateFile();
    settings.tls.clientKey = server.encryptedClientKeyFile();
    const std::string url = server.url("/bytes/3");

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    int terminal = -1;
    // forkpty starts the child in a new session with the pseudo-terminal as its controlling
    // terminal, so a prompt that opens /dev/tty directly also arrives at the parent's end.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        Options options;
        // Well below the parent's 15 seconds, so a request that respects its time-out returns
        // before the parent gives up.
        options.timeout = std::chrono::seconds(5);
        const auto client = createHttpClient(HttpClientType::Cpr, settings);
        const Response response = client->get(requestFor(url), options);
        const std::string line =
            std::to_string(static_cast<int>(response.error.code)) + " " + response.error.message;
        const ssize_t written = write(report[1], line.data(), line.size());
        // _exit leaves without running exit handlers or the destructors of the copied test
        // objects, which belong to the parent. It also keeps the child from returning into the
        // test runner.
        _exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    // The parent has to drop its copy of the write end, or the read loop further down would never
    // see the end of the pipe.
    close(report[1]);
    std::string shown;
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Three things end the wait: the child exits, the deadline passes, or a prompt appears, in
    // which case there is no point in waiting for the child any longer.
    while (!exited && std::chrono::steady_clock::now() < deadline &&
           shown.find("pass phrase") == std::string::npos) {
        pollfd wait{terminal, POLLIN, 0};
        // The 50 ms limit brings the loop back to check for the child's exit even when nothing is
        // printed, which is the expected course.
        if (poll(&wait, 1, 50) > 0) {
            char chunk[256];
            const ssize_t got = read(terminal, chunk, sizeof chunk);
            if (got > 0) {
                shown.append(chunk, static_cast<std::size_t>(got));
            }
        }
        // With WNOHANG the call returns 0 while the child runs and its id once it has ended. That
        // also reaps the child, so it must not be waited for a second time.
        exited = waitpid(child, &status, WNOHANG) == child;
    }
    // A child blocked at a prompt would never exit by itself. Killing and reaping it also closes
    // its end of the pipe, so the read below cannot hang.
    if (!exited) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::string line;
    char chunk[512];
    for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;) {
        line.append(chunk, static_cast<std::size_t>(got));
    }
    close(report[0]);
    close(terminal);
    // Checked before the exit, so that a prompt is reported with its text and not just as a
    // request that did not return.
    EXPECT_EQ(shown.find("pass phrase"), std::string::npos) << shown;
    ASSERT_TRUE(exited) << "the request did not return";
    // The child's line is the error code as a number, a space and the message, so the part before
    // the first space is the code.
    EXPECT_EQ(line.substr(0, line.find(' ')),
              std::to_string(static_cast<int>(ErrorCode::SslLocalCertificateError)))
        << line;
    EXPECT_NE(line.find(settings.tls.clientKey), std::string::npos) << line;
    EXPECT_EQ(server.requestCount(), 0u);
#endif
}

TEST(ClientSettingsClient, ClientCertificateWhenTheServerAsksForOne) {
    if (Velgar::Testing::onWindows()) {
        GTEST_SKIP() << Velgar::Testing::schannelTakesNoPem;
    }
    CountingServer server(CountingServer::Tls::RequireClientCertificate);
    ClientSettings settings;
    settings.tls.caFile = server.certificateFile();
    const auto anonymous = createHttpClient(HttpClientType::Cpr, settings);
    // The exact code is left open: under TLS 1.3 a client can finish its side of the handshake
    // before the server's refusal arrives, so the failure can surface at different steps.
    EXPECT_NE(anonymous->get(requestFor(server.url("/bytes/3")), {}).error.code, ErrorCode::Ok);

    // The same settings object is extended for a second client, so the two differ only in the
    // certificate, its key and the password.
    settings.tls.clientCertificate = server.clientCertificateFile();
    settings.tls.clientKey = server.encryptedClientKeyFile();
    settings.tls.clientKeyPassword = server.clientKeyPassword();
    const auto identified = createHttpClient(HttpClientType::Cpr, settings);
    const Response response = identified->get(requestFor(server.url("/bytes/3")), {});
    EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_EQ(response.text, "xxx");
    // Only the identified client's request counts; the anonymous one was turned away before the
    // server handled any HTTP.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(ClientSettingsClient, Http1_1AgainstNginxOfferingHttp2) {
    if (!Velgar::Testing::NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    Velgar::Testing::NginxServer nginx;
    // HTTP/2 has no reason phrase, so its status line ends after the code, whereas HTTP/1.1 adds
    // "OK". The pairs store the texts as pointers, so literals of different lengths still give one
    // element type for the list.
    for (const auto& [version, statusLine] : {std::pair{HttpVersion::Automatic, "HTTP/2 200"},
                                              std::pair{HttpVersion::Http1_1, "HTTP/1.1 200 OK"}}) {
        ClientSettings settings;
        settings.httpVersion = version;
        settings.tls.caFile = nginx.certificateFile();
        const auto client = createHttpClient(HttpClientType::Cpr, settings);
        const Response response = client->get(requestFor(nginx.url("/hello.txt")), {});
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        EXPECT_EQ(response.statusLine, statusLine);
        EXPECT_EQ(response.text, "hello\n");
    }
}

TEST(ClientSettingsClient, ConnectTimeoutEndsAStalledConnect) {
    const Velgar::Testing::StalledListener stalled;
    ClientSettings settings;
    // Much shorter than the 10 seconds allowed for the whole request. Either limit would end in
    // OperationTimedOut, so the elapsed time below is what shows that this one applied.
    settings.connectTimeout = std::chrono::milliseconds(200);
    const auto client = createHttpClient(HttpClientType::Cpr, settings);
    Options options;
    options.timeout = std::chrono::seconds(10);
    const auto started = std::chrono::steady_clock::now();
    const Response response = client->get(requestFor(stalled.url()), options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(response.error.code, ErrorCode::OperationTimedOut) << response.error.message;
    // Three seconds leaves ample room above 200 ms for a slow machine and is still far from the 10
    // seconds of the overall time-out.
    EXPECT_LT(took, std::chrono::seconds(3));
}

// Whether the trace holds `text` as a line of that kind.
bool traced(const std::vector<std::pair<TraceKind, std::string>>& lines, TraceKind kind,
            const std::string& text) {
    // Kind and text must both match, and the text as a whole line, so a header with anything added
    // to it is not found.
    return std::find(lines.begin(), lines.end(), std::pair{kind, text}) != lines.end();
}

TEST(ClientSettingsClient, TraceSeesTheHeadsOfARequest) {
    CountingServer server;
    std::vector<std::pair<TraceKind, std::string>> lines;
    ClientSettings settings;
    settings.trace = [&lines](TraceKind kind, const std::string& line) {
        // The line is stored before the throw, so the first one is in the list too, and the size
        // equals 1 only once: the callback throws a single time.
        lines.emplace_back(kind, line);
        if (lines.size() == 1) {
            // Dropped at the boundary: the request goes on.
            throw std::runtime_error("a faulty trace");
        }
    };
    const auto client = createHttpClient(HttpClientType::Cpr, settings);
    const Response response = client->get(requestFor(server.url("/bytes/32")), {});
    ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    auto has = [&lines](TraceKind kind, const std::string& text) {
        return traced(lines, kind, text);
    };
    EXPECT_TRUE(has(TraceKind::RequestHead, "GET /bytes/32 HTTP/1.1"));
    EXPECT_TRUE(has(TraceKind::ResponseHead, "HTTP/1.1 200 OK"));
    EXPECT_TRUE(has(TraceKind::ResponseHead, "Content-Length: 32"));
    // The body is 32 times 'x', so a traced line that carried it whole would contain this run.
    for (const auto& entry : lines) {
        EXPECT_EQ(entry.second.find(std::string(32, 'x')), std::string::npos) << "body traced";
    }
}

// A cookie is a session's credential: its value stays out of the trace
// unless the caller asks for it, in both directions.
TEST(ClientSettingsClient, TraceHidesCookieValuesUnlessAskedToShowThem) {
    TestServer server;
    for (const bool showCookies : {false, true}) {
        std::vector<std::pair<TraceKind, std::string>> lines;
        ClientSettings settings;
        settings.traceCookies = showCookies;
        settings.trace = [&lines](TraceKind kind, const std::string& line) {
            lines.emplace_back(kind, line);
        };
        const auto client = createHttpClient(HttpClientType::Cpr, settings);
        Request request = requestFor(server.url("/cookies/set?given=fromServer"));
        request.cookies["sent"] = "fromClient";
        const Response response = client->get(request, {});
        ASSERT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
        auto has = [&lines](TraceKind kind, const std::string& text) {
            return traced(lines, kind, text);
        };
        // Comparing with the flag checks both modes in one statement: with showCookies false the
        // redacted line must be present, with true it must be absent. The plain lines below are
        // checked the other way round.
        EXPECT_EQ(has(TraceKind::RequestHead, "Cookie: [redacted]"), !showCookies) << showCookies;
        EXPECT_EQ(has(TraceKind::ResponseHead, "Set-Cookie: [redacted]"), !showCookies)
            << showCookies;
        EXPECT_EQ(has(TraceKind::RequestHead, "Cookie: sent=fromClient"), showCookies)
            << showCookies;
        // Shown in full the field keeps its attributes, while the redacted form replaces
        // everything after the field name, including the cookie's name and path.
        EXPECT_EQ(has(TraceKind::ResponseHead, "Set-Cookie: given=fromServer; Path=/"), showCookies)
            << showCookies;
        if (!showCookies) {
            // (The request line names the server's value: it is in the URL.)
            for (const auto& [kind, line] : lines) {
                // Response lines are searched for the value the server set, lines of any other
                // kind for the value the client sent.
                EXPECT_EQ(line.find(kind == TraceKind::ResponseHead ? "fromServer" : "fromClient"),
                          std::string::npos)
                    << line;
            }
        }
    }
}

TEST(ClientSettingsClient, UserAgentOfEveryRequestUnlessTheRequestNamesOne) {
    TestServer server;
    struct Case {
        const char* name;
        std::string setting;
        std::string field;
        std::string expected;
    };
    const Case cases[] = {
        {"no setting", "", "", "curl/"},
        {"a setting", "MyApp/2.1", "", "MyApp/2.1"},
        {"a setting and the request's field", "MyApp/2.1", "Probe/1", "Probe/1"},
    };
    for (const Case& c : cases) {
        ClientSettings settings;
        settings.userAgent = c.setting;
        const auto client = createHttpClient(HttpClientType::Cpr, settings);
        Request request = requestFor(server.url("/echo"));
        // The header is added only if the case names one, so in the other cases the client's
        // setting alone decides what is sent.
        if (!c.field.empty()) {
            request.headers["User-Agent"] = c.field;
        }
        for (int i = 0; i < 2; ++i) {  // a copied handle too
            const Response response = client->get(request, {});
            ASSERT_EQ(response.error.code, ErrorCode::Ok) << c.name << ": " << response.error.message;
            const std::string sent = parseEchoReport(response.text).header("User-Agent");
            // libcurl's own names its version.
            EXPECT_EQ(c.expected == "curl/" ? sent.substr(0, 5) : sent, c.expected) << c.name;
        }
    }
}

}  // namespace
