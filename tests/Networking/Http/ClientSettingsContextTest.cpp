// ClientContext on raw easy handles: what each client setting does to a
// transfer, seen from loopback servers.
#include <Networking/Transport/ClientContext.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Support/CountingServer.h"
#include "Support/NginxServer.h"
#include <Support/WindowsLimits.h>
#include "Support/ProxyServer.h"
#include "Support/StalledListener.h"

#ifndef _WIN32
#include <Networking/Transport/TrustStore.h>
#endif
#include <Networking/Transport/WireTrace.h>

#include <openssl/x509_vfy.h>

namespace {

using Velgar::Networking::ClientSettings;
using Velgar::Networking::HttpVersion;
using Velgar::Networking::TraceKind;
using Velgar::Networking::detail::ClientContext;
using Velgar::Testing::CountingServer;

// What is left of a transfer once its handle is gone. `status` stays 0 when no response arrived.
struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    long httpVersion = 0;
    std::string body;
    std::string message;
};

// libcurl's write callback, with the string to fill as its last argument. It must return the
// number of bytes it was given; any other number makes libcurl end the transfer with a write
// error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// One request on a fresh easy handle, as the client makes it: the context's
// settings applied, then performed by the context.
Outcome transfer(const ClientContext& context, const std::string& url,
                 const std::string& proxy = "") {
    Outcome outcome;
    // Zeroed so that an empty buffer can mean "no detail given". libcurl writes into it during the
    // transfer, so it has to live as long as the handle uses it.
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        throw std::runtime_error("no easy handle");
    }
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its time-outs, which is needed as some tests run
    // transfers on several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &outcome.body);
    // An upper bound of 10 s, so that a transfer that hangs fails its test instead of stopping the
    // whole run.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 10000L);
    if (!proxy.empty()) {
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    }
    const std::string refused = context.apply(handle);
    // apply() answers with a text, empty when it took all settings. This is EXPECT and not ASSERT
    // because ASSERT can only be used in functions returning void.
    EXPECT_EQ(refused, "");
    outcome.code = context.perform(handle);
    // The details belong to the handle, so they are read before the cleanup.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &outcome.httpVersion);
    // Prefers libcurl's specific text, such as one naming a file, and falls back on the general
    // one for the code.
    outcome.message = error[0] != '\0' ? error : curl_easy_strerror(outcome.code);
    curl_easy_cleanup(handle);
    return outcome;
}

// Settings with reuse switched on. Passing 0 keeps reuse on but allows no idle connection, which
// is a case of its own in the table below.
ClientSettings reusing(std::size_t maxIdle = 16) {
    ClientSettings settings;
    settings.reuseConnections = true;
    settings.maxIdleConnections = maxIdle;
    return settings;
}

// --- Connection reuse ------------------------------------------------------

struct ReuseCase {
    const char* name;
    CountingServer::Tls tls;
    ClientSettings settings;
    // Out of twenty requests: 20 means a new connection each time, 1 that all went over the first.
    std::size_t expectedConnections;
};

void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

class ConnectionReuse : public testing::TestWithParam<ReuseCase> {};

TEST_P(ConnectionReuse, TwentySequentialRequestsOpenTheExpectedConnections) {
    const ReuseCase& param = GetParam();
    CountingServer server(param.tls);
    // A copy, because the path of the certificate is known only once the server exists, long after
    // the table was built.
    ClientSettings settings = param.settings;
    settings.tls.caFile = server.certificateFile();
    // One context for all twenty requests. Each transfer uses a fresh easy handle, so whatever is
    // reused must be held by the context.
    const ClientContext context(settings);
    for (int i = 0; i < 20; ++i) {
        // Schannel matches DNS names only (see SelfSignedCertificate.cpp).
        const bool byName = param.tls != CountingServer::Tls::Off && Velgar::Testing::onWindows();
        const Outcome outcome =
            transfer(context, byName ? server.localhostUrl("/bytes/1024") : server.url("/bytes/1024"));
        // Stops at the first failure, since the connection count means nothing unless all requests
        // succeeded.
        ASSERT_EQ(outcome.code, CURLE_OK) << outcome.message;
        ASSERT_EQ(outcome.body.size(), 1024u);
    }
    EXPECT_EQ(server.requestCount(), 20u);
    EXPECT_EQ(server.distinctClientPorts(), param.expectedConnections);
}

INSTANTIATE_TEST_SUITE_P(
    ClientSettings, ConnectionReuse,
    testing::Values(ReuseCase{"HttpWithoutReuse", CountingServer::Tls::Off, ClientSettings{}, 20},
                    ReuseCase{"HttpWithReuse", CountingServer::Tls::Off, reusing(), 1},
                    ReuseCase{"HttpsWithoutReuse", CountingServer::Tls::On, ClientSettings{}, 20},
                    ReuseCase{"HttpsWithReuse", CountingServer::Tls::On, reusing(), 1},
                    // Reuse of DNS answers and TLS sessions, but no idle connection kept.
                    ReuseCase{"ReuseWithoutIdleConnections", CountingServer::Tls::Off, reusing(0),
                              20}),
    [](const testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

TEST(ClientSettingsReuse, ConcurrentEightThreadsShareOneReusingClient) {
    CountingServer server;
    const ClientContext context(reusing());
    constexpr int threads = 8;
    constexpr int requestsPerThread = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The workers hold references to the server, the context and the counter, so they must be
        // joined before this function ends.
        workers.emplace_back([&] {
            for (int i = 0; i < requestsPerThread; ++i) {
                const Outcome outcome = transfer(context, server.url("/bytes/512"));
                if (outcome.code != CURLE_OK || outcome.body.size() != 512) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 8 threads with 25 requests each make 200, all of which must have reached the server.
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(threads * requestsPerThread));
    // One connection per transfer under way at most, never one per request.
    EXPECT_LE(server.distinctClientPorts(), static_cast<std::size_t>(threads));
}

// Counts the entries of /proc/self/fd, so it works only where that directory exists. The
// descriptor used for the listing is counted too, but in each call alike, so two results can be
// compared.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

TEST(ClientSettingsReuse, DestroyingTheClientClosesItsConnections) {
    if (Velgar::Testing::underWine()) {
        GTEST_SKIP() << Velgar::Testing::wineOwnDescriptors;
    }
    CountingServer server;
    // Taken after the server has started, so that its own descriptors are part of the baseline.
    const std::size_t before = openDescriptors();
    {
        // The inner block ends the context's life while the server goes on, so a drop in
        // descriptors can only come from the context.
        const ClientContext context(reusing());
        ASSERT_EQ(transfer(context, server.url("/bytes/8")).code, CURLE_OK);
        ASSERT_EQ(transfer(context, server.url("/bytes/8")).code, CURLE_OK);
        // The kept connection (both its ends live in this process).
        EXPECT_GT(openDescriptors(), before);
    }
    // The server closes its end once it reads the client's close; without
    // that close it would wait seconds for its keep-alive time-out.
    for (int i = 0; i < 200 && openDescriptors() != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(openDescriptors(), before);
    // Confirms that a kept connection was really in play: both requests came over one.
    EXPECT_EQ(server.distinctClientPorts(), 1u);
}

TEST(ClientSettingsReuse, ProxiedAndDirectRequestsNeverShareAConnection) {
    CountingServer server;
    Velgar::Testing::ProxyServer proxy;
    const ClientContext context(reusing());
    // The same URL all the way through, so only the choice of proxy tells the three requests
    // apart.
    const std::string url = server.url("/bytes/16");

    ASSERT_EQ(transfer(context, url).code, CURLE_OK);
    // The kept connection to the server must not carry the proxied request.
    ASSERT_EQ(transfer(context, url, proxy.address()).code, CURLE_OK);
    EXPECT_EQ(proxy.requestCount(), 1u);
    // Nor the kept connection to the proxy the direct one.
    ASSERT_EQ(transfer(context, url).code, CURLE_OK);
    EXPECT_EQ(proxy.requestCount(), 1u);
    // The two direct requests. The proxied one was answered by the proxy and never reached this
    // server.
    EXPECT_EQ(server.requestCount(), 2u);
    // The third request found the connection of the first still open, so the proxied one in
    // between did not displace it.
    EXPECT_EQ(server.distinctClientPorts(), 1u);
}

TEST(ClientSettingsReuse, DifferentPortsNeverShareAConnection) {
    CountingServer first;
    CountingServer second;
    const ClientContext context(reusing());
    // Alternates between two servers on the same host, so matching a kept connection by host alone
    // would send requests to the wrong one. Three requests to each must still need only one
    // connection each.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(transfer(context, first.url("/bytes/8")).code, CURLE_OK);
        ASSERT_EQ(transfer(context, second.url("/bytes/8")).code, CURLE_OK);
    }
    EXPECT_EQ(first.requestCount(), 3u);
    EXPECT_EQ(second.requestCount(), 3u);
    EXPECT_EQ(first.distinctClientPorts(), 1u);
    EXPECT_EQ(second.distinctClientPorts(), 1u);
}

// --- TLS trust ---------------------------------------------------------------

struct TrustCase {
    const char* name;
    bool trustServerCertificate;
    bool verifyPeer;
    bool viaLocalhost;  // a host name the certificate does not name
    CURLcode expected;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class TlsTrust : public testing::TestWithParam<TrustCase> {};

TEST_P(TlsTrust, VerifiesPeerAndHostUnlessTurnedOff) {
    // The row's viaLocalhost means "use the name that does not match". On Windows the comparison
    // with != swaps the two: a row with false then goes to localhost, which is the matching name
    // there.
    const TrustCase& param = GetParam();
    // Only a row that expects an untrusted certificate to be refused is skipped here.
    if (Velgar::Testing::underWine() && param.verifyPeer && !param.trustServerCertificate) {
        GTEST_SKIP() << Velgar::Testing::wineAcceptsAnyCertificate;
    }
    // Schannel matches DNS names only: on Windows the certificate's right
    // name is localhost and 127.0.0.1 the one it does not match.
    const bool viaLocalhost = param.viaLocalhost != Velgar::Testing::onWindows();
    CountingServer server(CountingServer::Tls::On);
    // With reuse on, a TLS session or connection may be carried over, which must not let a second
    // request past a check that the first one failed.
    for (const bool reuse : {false, true}) {
        ClientSettings settings;
        settings.reuseConnections = reuse;
        settings.tls.verifyPeer = param.verifyPeer;
        // Without a CA file the system's store decides, and it does not know the self-signed
        // certificate of the server.
        if (param.trustServerCertificate) {
            settings.tls.caFile = server.certificateFile();
        }
        const ClientContext context(settings);
        // Twice: the second handshake must be judged as strictly as the first.
        for (int i = 0; i < 2; ++i) {
            const Outcome outcome = transfer(
                context, viaLocalhost ? server.localhostUrl("/bytes/4") : server.url("/bytes/4"));
            EXPECT_EQ(outcome.code, param.expected) << outcome.message << " reuse " << reuse;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClientSettings, TlsTrust,
    testing::Values(TrustCase{"TrustedCaFile", true, true, false, CURLE_OK},
                    TrustCase{"SystemStoreRefusesSelfSigned", false, true, false,
                              CURLE_PEER_FAILED_VERIFICATION},
                    TrustCase{"TrustedCaFileWrongHostName", true, true, true,
                              CURLE_PEER_FAILED_VERIFICATION},
                    TrustCase{"VerifyPeerOffAcceptsAnyCertificate", false, false, false, CURLE_OK},
                    TrustCase{"VerifyPeerOffAcceptsAnyHostName", false, false, true, CURLE_OK}),
    [](const testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

TEST(ClientSettingsTls, MissingCaFileFailsEachRequestNamingTheFile) {
    CountingServer server(CountingServer::Tls::On);
    ClientSettings settings;
    settings.tls.caFile = "/nonexistent/orb-ca.pem";
    const ClientContext context(settings);
    // Twice with the same context: the failure must come back for each request, with the same code
    // and the file's name.
    for (int i = 0; i < 2; ++i) {
        const Outcome outcome = transfer(context, server.url("/bytes/4"));
        EXPECT_EQ(outcome.code, CURLE_SSL_CACERT_BADFILE);
        EXPECT_NE(outcome.message.find("/nonexistent/orb-ca.pem"), std::string::npos)
            << outcome.message;
    }
    // The failure comes before any request is sent, so a missing file never leads to an unverified
    // exchange.
    EXPECT_EQ(server.requestCount(), 0u);
}

#ifndef _WIN32
// The OpenSSL store (Windows trusts through Schannel).
// The store that replaces libcurl's own loading holds what libcurl would have
// loaded: every certificate of its built-in bundle.
TEST(ClientSettingsTls, SystemStoreHoldsLibcurlsBundle) {
    CURL* handle = curl_easy_init();
    const char* bundle = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle);
    // Copied into a string before the cleanup, so that nothing depends on memory of the handle. A
    // null pointer becomes an empty path and leads to the skip below.
    const std::string bundleFile = bundle != nullptr ? bundle : "";
    curl_easy_cleanup(handle);
    if (bundleFile.empty()) {
        GTEST_SKIP() << "libcurl has no built-in CA bundle";
    }
    X509_STORE* expected = X509_STORE_new();
    ASSERT_EQ(X509_STORE_load_file(expected, bundleFile.c_str()), 1) << bundleFile;

    const auto trust = Velgar::Networking::detail::TrustStore::forSystem();
    // Asking twice must give the same object, so the system's certificates are shared and not
    // loaded anew for each caller.
    EXPECT_EQ(trust, Velgar::Networking::detail::TrustStore::forSystem());
    ASSERT_TRUE(trust->usable());
    // The caller gets a reference of its own and has to give it back with X509_STORE_free, as
    // happens below.
    X509_STORE* store = trust->acquire();
    ASSERT_NE(store, nullptr);
    // Without this check two empty stores would pass the comparison that follows.
    EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(expected)), 0);
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)),
              sk_X509_OBJECT_num(X509_STORE_get0_objects(expected)));
    X509_STORE_free(store);
    X509_STORE_free(expected);
}

TEST(ClientSettingsTls, UnreadableLocationsGiveNoStore) {
    const auto trust =
        Velgar::Networking::detail::TrustStore::forLocations("/nonexistent/orb-ca.pem", "");
    // The failure shows in the object and not as a null pointer: callers ask usable(), and
    // acquire() hands out nothing.
    EXPECT_FALSE(trust->usable());
    EXPECT_EQ(trust->acquire(), nullptr);
}
#endif

struct IdentityCase {
    const char* name;
    bool certificate;
    // Which key file goes with the certificate: none, the right one, the right one encrypted, or
    // one that belongs to another certificate.
    enum Key { None, Plain, Encrypted, Other } key;
    const char* password;
    bool succeeds;
    // Which file the failure names; empty: not checked.
    enum Names { Nothing, KeyFile } names;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class ClientCertificate : public testing::TestWithParam<IdentityCase> {};

TEST_P(ClientCertificate, IsPresentedFromPemFiles) {
    const IdentityCase& param = GetParam();
    // The row without a certificate needs no PEM file and still runs on Windows.
    if (Velgar::Testing::onWindows() && param.certificate) {
        GTEST_SKIP() << Velgar::Testing::schannelTakesNoPem;
    }
    CountingServer server(CountingServer::Tls::RequireClientCertificate);
    ClientSettings settings;
    settings.tls.caFile = server.certificateFile();
    if (param.certificate) {
        settings.tls.clientCertificate = server.clientCertificateFile();
    }
    switch (param.key) {
        case IdentityCase::None:
            break;
        case IdentityCase::Plain:
            settings.tls.clientKey = server.clientKeyFile();
            break;
        case IdentityCase::Encrypted:
            settings.tls.clientKey = server.encryptedClientKeyFile();
            break;
        case IdentityCase::Other:
            settings.tls.clientKey = server.otherKeyFile();
            break;
    }
    // Set in each row, so the table uses "" and not a null pointer where there is no password.
    settings.tls.clientKeyPassword = param.password;
    const ClientContext context(settings);
    const Outcome outcome = transfer(context, server.url("/bytes/4"));
    if (param.succeeds) {
        EXPECT_EQ(outcome.code, CURLE_OK) << outcome.message;
        EXPECT_EQ(outcome.status, 200);
        return;
    }
    // The exact code is left open for the row without a certificate. Under TLS 1.3 a client can
    // finish its side of the handshake before the server refuses it, so the error may surface at a
    // later step.
    EXPECT_NE(outcome.code, CURLE_OK);
    EXPECT_EQ(server.requestCount(), 0u);
    if (param.names == IdentityCase::KeyFile) {
        // A wrong password and a key that does not fit are both found on the client's side, so
        // here the code is certain and the message must name the key file.
        EXPECT_EQ(outcome.code, CURLE_SSL_CERTPROBLEM) << outcome.message;
        EXPECT_NE(outcome.message.find(settings.tls.clientKey), std::string::npos)
            << outcome.message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClientSettings, ClientCertificate,
    testing::Values(
        IdentityCase{"WithoutCertificateRefused", false, IdentityCase::None, "", false,
                     IdentityCase::Nothing},
        IdentityCase{"CertificateAndKey", true, IdentityCase::Plain, "", true,
                     IdentityCase::Nothing},
        IdentityCase{"EncryptedKeyWithPassword", true, IdentityCase::Encrypted, "correct horse",
                     true, IdentityCase::Nothing},
        IdentityCase{"EncryptedKeyWrongPassword", true, IdentityCase::Encrypted, "wrong", false,
                     IdentityCase::KeyFile},
        IdentityCase{"MismatchedKey", true, IdentityCase::Other, "", false,
                     IdentityCase::KeyFile}),
    [](const testing::TestParamInfo<IdentityCase>& info) { return std::string(info.param.name); });

// --- HTTP version, connect time-out, trace ---------------------------------

TEST(ClientSettingsHttpVersion, Http1_1AgainstAServerOfferingHttp2) {
    if (!Velgar::Testing::NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    Velgar::Testing::NginxServer nginx;
    // The constants are turned into long, the type that libcurl reports the version in, which also
    // gives the three pairs one common type. Automatic must arrive at HTTP/2 just as an explicit
    // Http2 does.
    for (const auto& [version, expected] :
         {std::pair{HttpVersion::Automatic, long{CURL_HTTP_VERSION_2_0}},
          std::pair{HttpVersion::Http1_1, long{CURL_HTTP_VERSION_1_1}},
          std::pair{HttpVersion::Http2, long{CURL_HTTP_VERSION_2_0}}}) {
        ClientSettings settings;
        settings.httpVersion = version;
        settings.tls.caFile = nginx.certificateFile();
        const ClientContext context(settings);
        const Outcome outcome = transfer(context, nginx.url("/hello.txt"));
        ASSERT_EQ(outcome.code, CURLE_OK) << outcome.message;
        EXPECT_EQ(outcome.body, "hello\n");
        EXPECT_EQ(outcome.httpVersion, expected) << static_cast<int>(version);
    }
}

TEST(ClientSettingsConnectTimeout, EndsAStalledConnect) {
    // Accepts no connection, so the transfer never gets beyond connecting.
    const Velgar::Testing::StalledListener stalled;
    ClientSettings settings;
    settings.connectTimeout = std::chrono::milliseconds(200);
    const ClientContext context(settings);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = transfer(context, stalled.url());
    const auto took = std::chrono::steady_clock::now() - started;
    // libcurl uses this code both for the connect limit and for the limit on the whole transfer;
    // only the time taken, checked below, tells which one struck.
    EXPECT_EQ(outcome.code, CURLE_OPERATION_TIMEDOUT) << outcome.message;
    // A little under the 200 ms set, to allow for the grain of timers, yet long enough to rule out
    // an immediate failure.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    // Well before the whole-transfer limit of the helper (10 s).
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(ClientSettingsTrace, HeadsAndRemarksLineByLineNeverBody) {
    CountingServer server;
    std::vector<std::pair<TraceKind, std::string>> lines;
    ClientSettings settings;
    // Holds a reference to `lines`, which is declared before the context and so outlives it.
    settings.trace = [&lines](TraceKind kind, const std::string& line) {
        lines.emplace_back(kind, line);
    };
    const ClientContext context(settings);
    const Outcome outcome = transfer(context, server.url("/bytes/64"));
    ASSERT_EQ(outcome.code, CURLE_OK) << outcome.message;

    // True if some line of this kind starts with the prefix. rfind with position 0 can match only
    // at the very start, so it does not search the rest of the line.
    auto seen = [&lines](TraceKind kind, const std::string& prefix) {
        for (const auto& [lineKind, line] : lines) {
            if (lineKind == kind && line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(seen(TraceKind::RequestHead, "GET /bytes/64 HTTP/1.1"));
    EXPECT_TRUE(seen(TraceKind::RequestHead, "Host: 127.0.0.1:"));
    EXPECT_TRUE(seen(TraceKind::ResponseHead, "HTTP/1.1 200 OK"));
    EXPECT_TRUE(seen(TraceKind::ResponseHead, "Content-Length: 64"));
    // Every line starts with the empty prefix, so this asks only whether there was any remark at
    // all; the wording belongs to libcurl and may change.
    EXPECT_TRUE(seen(TraceKind::Info, ""));
    for (const auto& [kind, line] : lines) {
        // A head arrives with line ends and a closing blank line. Neither may show: each call
        // carries one line with text in it.
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        EXPECT_EQ(line.find(std::string(64, 'x')), std::string::npos) << "body traced";
    }
}

TEST(ClientSettingsTrace, ThrowingTraceDoesNotEndTheTransfer) {
    CountingServer server;
    int calls = 0;
    ClientSettings settings;
    settings.trace = [&calls](TraceKind, const std::string&) {
        // Counted before the throw, so that calls which fail are counted too.
        ++calls;
        throw std::runtime_error("trace failed");
    };
    const ClientContext context(settings);
    const Outcome outcome = transfer(context, server.url("/bytes/10"));
    EXPECT_EQ(outcome.code, CURLE_OK) << outcome.message;
    EXPECT_EQ(outcome.body.size(), 10u);
    // More than one call means that tracing went on after the first exception and was not switched
    // off by it.
    EXPECT_GT(calls, 1);
}

TEST(ClientSettingsTrace, CredentialsAreRedacted) {
    const std::string secret = "QWgmTVQrizupeAZnTFYvy4DjXS==";
    std::vector<std::string> lines;
    Velgar::Networking::detail::TraceFunction trace = [&lines](TraceKind, const std::string& line) {
        lines.push_back(line);
    };
    // The second header name is in lower case, so the match must ignore case while the output
    // keeps the spelling it was given.
    const std::string head = "GET / HTTP/1.1\r\nAuthorization: Basic " + secret +
                             "\r\nproxy-authorization: Basic " + secret + "\r\nAccept: */*\r\n\r\n";
    // The whole head goes in as one block with its length, and traceLines() does the splitting. No
    // transfer is needed.
    Velgar::Networking::detail::traceLines(trace, TraceKind::RequestHead, head.data(), head.size());
    // Five line ends give four lines, as the blank one that closes the head is dropped. The entire
    // value is replaced, including the word "Basic", while the other lines pass unchanged.
    EXPECT_EQ(lines, (std::vector<std::string>{"GET / HTTP/1.1", "Authorization: [redacted]",
                                               "proxy-authorization: [redacted]", "Accept: */*"}));
}

}  // namespace
