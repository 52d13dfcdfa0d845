// Transport failures come back as values: each class that loopback can
// produce, with its code and the transport's message.
#include <Networking/Http/HttpClient.h>

#include <gtest/gtest.h>

#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <Support/LoopbackSocket.h>
#include <Support/RawServer.h>
#include <Support/TestServer.h>
#include <Support/WindowsLimits.h>

#include "LoopbackClient.h"

namespace {

using namespace Velgar::Networking;
using Velgar::Testing::closedLoopbackPort;
using Velgar::Testing::RawServer;
using Velgar::Testing::TestServer;

// Sends requests through the inherited client to servers and ports on this machine and reads each
// outcome from the returned Response. expectFailure holds the shape shared by transfers that end
// without any answer: a code, a message, and no status, headers or body. Where bad input must be
// refused up front, the tests also count the server's connections, and zero shows that the check
// came before the network. The out-of-memory test stands apart from the fixture: it caps the
// address space of a forked child and gets the outcome back through a pipe.
class ErrorsTest : public Velgar::Testing::LoopbackClientTest {
protected:
    // Hides the base class's get and returns the response unchecked, because its callers expect
    // errors. A plain string converts to Url here.
    Response get(const Url& url) {
        Request request;
        request.url = url;
        return client->get(request, options);
    }
};

// Fits only failures that come before any answer. After a redirect hop has answered, a test checks
// code and message by hand, as the ftp case below does.
void expectFailure(const Response& response, ErrorCode code) {
    EXPECT_EQ(response.error.code, code);
    EXPECT_FALSE(response.error.message.empty());
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_TRUE(response.text.empty());
    EXPECT_TRUE(response.headers.empty());
}

TEST_F(ErrorsTest, RefusedConnection) {
    const Response response =
        get(Url("http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/"));
    expectFailure(response, ErrorCode::ConnectionFailure);
    EXPECT_TRUE(response.statusLine.empty());
    EXPECT_EQ(response.error.transportCode, 7);  // CURLE_COULDNT_CONNECT
}

TEST_F(ErrorsTest, ConnectionClosedWithoutAnswer) {
    RawServer silent(RawServer::Mode::CloseWithoutAnswer);
    const Response response = get(Url(silent.url("/")));
    expectFailure(response, ErrorCode::EmptyResponse);
    EXPECT_EQ(response.error.transportCode, 52);  // CURLE_GOT_NOTHING
    // A silent retry would raise this to 2.
    EXPECT_EQ(silent.connectionCount(), 1u);
}

TEST_F(ErrorsTest, UntrustedServerCertificateIsRefused) {
    if (Velgar::Testing::underWine()) {
        GTEST_SKIP() << Velgar::Testing::wineAcceptsAnyCertificate;
    }
    TestServer tls(TestServer::Tls::On);
    expectFailure(get(Url(tls.url("/echo"))), ErrorCode::SslRemoteCertificateError);
    // The handshake fails before the request is written, so neither its path nor its headers reach
    // the unverified server.
    EXPECT_EQ(tls.requestCount(), 0u);
}

TEST_F(ErrorsTest, UrlsTheTransportRejects) {
    struct Case {
        std::string url;
        ErrorCode expected;
    };
    for (const Case& c : std::vector<Case>{
             {"http://127.0.0.1:70000/", ErrorCode::InvalidUrlFormat},
             {"http://bad host/", ErrorCode::InvalidUrlFormat},
             // Refused before libcurl sees it: see the URL tests on the wire.
             {"http://127.0.0.1/a\r\nX-Injected: 1", ErrorCode::NotPerformed},
             {"nosuchscheme://127.0.0.1/", ErrorCode::UnsupportedProtocol},
         }) {
        const Url url(c.url);
        // Url itself accepts these texts, port 70000 included, so the errors below come from the
        // client and not from parsing.
        ASSERT_TRUE(url.isValid()) << c.url;
        SCOPED_TRACE(c.url);
        expectFailure(get(url), c.expected);
    }
}

// A request URL may come from outside text: other schemes libcurl knows must
// not read local files or talk other protocols, neither at once nor through
// a redirect.
TEST_F(ErrorsTest, OnlyHttpAndHttpsAreFetched) {
    // mkstemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/orb-errors-test-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_NE(descriptor, -1);
    close(descriptor);
    // The file exists and has content, so a client that did fetch file URLs would return this text
    // and fail the check for an empty body.
    std::ofstream(path) << "local secret";
    const Response file = get(Url(std::string("file://localhost") + path));
    // Removed before the check, so that a failing expectation leaves no file behind.
    std::remove(path);
    expectFailure(file, ErrorCode::UnsupportedProtocol);

    TestServer server;
    Url redirect(server.url("/redirect-to"));
    // The port is closed, so a client that did follow the redirect would report a connection error
    // and not the unsupported protocol.
    redirect.addParameter("url", "ftp://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/");
    redirect.addParameter("status", "302");
    const Response redirected = get(redirect);
    EXPECT_EQ(redirected.error.code, ErrorCode::UnsupportedProtocol) << redirected.error.message;
    EXPECT_FALSE(redirected.error.message.empty());
}

TEST_F(ErrorsTest, HeadersThatWouldChangeTheRequestHeadAreRefusedBeforeAnyTransfer) {
    RawServer raw(RawServer::Mode::EchoRawHead);
    struct Case {
        std::string name;
        std::string value;
    };
    // The NUL case gives its length because a plain literal would end at the NUL and become the
    // harmless value "a".
    for (const Case& c : std::vector<Case>{
             {"X-Injected", "a\r\nX-Admin: 1"},
             {"X-Line", "a\nb"},
             {"X-Return", "a\rb"},
             {"X-Nul", std::string("a\0b", 3)},
             {"X-Bad\r\nName", "v"},
             {"X-Colon:", "v"},
             {"X Space", "v"},
             {"X-Tab\t", "v"},
             {"", "v"},
         }) {
        Request request;
        request.url = Url(raw.url("/"));
        // A valid header travels along, so one bad header must be enough to refuse the whole
        // request.
        request.headers["Accept"] = "text/plain";
        request.headers[c.name] = c.value;
        // Each way of sending has to apply the check: without a body, with a plain body and with a
        // form.
        const std::vector<Response> responses = {
            client->get(request, options),
            client->head(request, options),
            client->post(request, std::string("body"), options),
            client->post(request, std::vector<MultipartPart>{{"a", "b", ""}}, options),
        };
        for (const Response& response : responses) {
            EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
            EXPECT_EQ(response.statusCode, 0);
            EXPECT_NE(response.error.message.find("Request header"), std::string::npos);
            // The message names the header but cannot itself break a line.
            EXPECT_EQ(response.error.message.find_first_of(std::string("\r\n\0", 3)),
                      std::string::npos);
        }
        // The first three characters stand before any escaped byte: "X-Bad\r\nName" is looked up
        // as "X-B". The empty name has nothing to look for and is left out.
        if (c.name.size() > 2) {
            EXPECT_NE(responses[0].error.message.find(c.name.substr(0, 3)), std::string::npos);
        }
    }
    EXPECT_EQ(raw.connectionCount(), 0u);
}

// libcurl writes a part's content type into the form as it is, so a line
// break in it would add headers to the part; a NUL would cut its name short.
TEST_F(ErrorsTest, MultipartPartsThatWouldChangeTheFormAreRefusedBeforeAnyTransfer) {
    RawServer raw(RawServer::Mode::EchoRawHead);
    struct Case {
        MultipartPart part;
        std::string named;  // how the message names the part
    };
    // Bytes that would break the message appear in it as \x and two hex digits, so a NUL inside
    // the name gives "fi\x00le". The two literals with a NUL carry explicit lengths, 12 and 5, to
    // keep what follows it.
    for (const Case& c : std::vector<Case>{
             {{"file", "v", "text/plain\r\nContent-Disposition: form-data; name=\"x\""}, "\"file\""},
             {{"file", "v", "text/plain\n"}, "\"file\""},
             {{"file", "v", "text/plain\r"}, "\"file\""},
             {{"file", "v", std::string("text/plain\0x", 12)}, "\"file\""},
             {{std::string("fi\0le", 5), "v", ""}, "\"fi\\x00le\""},
             {{"fi\r\nle", "v", ""}, "\"fi\\x0D\\x0Ale\""},
             {{"file\n", "v", ""}, "\"file\\x0A\""},
         }) {
        Request request;
        request.url = Url(raw.url("/"));
        const Response response =
            client->post(request, std::vector<MultipartPart>{{"first", "ok", ""}, c.part}, options);
        EXPECT_EQ(response.error.code, ErrorCode::NotPerformed);
        EXPECT_EQ(response.statusCode, 0);
        EXPECT_NE(response.error.message.find("Multipart part " + c.named), std::string::npos)
            << response.error.message;
        EXPECT_EQ(response.error.message.find_first_of(std::string("\r\n\0", 3)),
                  std::string::npos);
    }
    EXPECT_EQ(raw.connectionCount(), 0u);
}

// The counterpart of the refusals above: tabs, quotes, colons, commas and bytes above 0x7F are
// legal in a value, so a stricter check would break ordinary callers.
TEST_F(ErrorsTest, OrdinaryHeaderValuesAreNotRefused) {
    RawServer raw(RawServer::Mode::EchoRawHead);
    Request request;
    request.url = Url(raw.url("/"));
    request.headers["X-Tab"] = "a\tb";
    request.headers["X-Text"] = "quoted \"text\": with: colons; and, commas";
    // The two bytes of a UTF-8 letter, which must arrive without being re-encoded.
    request.headers["X-Bytes"] = "\xc3\xa9";
    const Response response = client->get(request, options);
    EXPECT_EQ(response.error.code, ErrorCode::Ok) << response.error.message;
    EXPECT_NE(response.text.find("X-Tab: a\tb\r\n"), std::string::npos);
    EXPECT_NE(response.text.find("X-Bytes: \xc3\xa9\r\n"), std::string::npos);
}

}  // namespace

namespace {

// A response head too large for the transport says so.
TEST_F(ErrorsTest, AnOversizedResponseHeadIsNamedAsSuch) {
    // The value alone is 300 * 1024 = 307200 bytes and the body is empty, so only the head can
    // cause the failure.
    RawServer server([](const std::string&, std::size_t) {
        return "HTTP/1.1 200 OK\r\nX-Large: " + std::string(300 * 1024, 'a') +
               "\r\nContent-Length: 0\r\n\r\n";
    });
    const Response response = get(server.url("/"));
    EXPECT_EQ(response.error.code, ErrorCode::InternalError);
    EXPECT_NE(response.error.message.find("response head over "), std::string::npos)
        << response.error.message;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces the sanitizers through these macros, Clang through __has_feature. That query needs
// its own nested #if, since a preprocessor without it could not parse the call even after a
// defined() test on the same line.
constexpr bool limitsAddressSpace = false;  // the sanitizers reserve terabytes
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool limitsAddressSpace = false;
#else
constexpr bool limitsAddressSpace = true;
#endif
#else
constexpr bool limitsAddressSpace = true;
#endif

// An endless body collected without maxBodyBytes runs out of memory: in a
// child whose address space is capped, get() must answer, not throw.
TEST(ErrorsOutOfMemory, AnEndlessCollectedBodyEndsInInternalErrorNotAnException) {
#ifdef _WIN32
    GTEST_SKIP() << "the child whose address space is capped is made with fork and setrlimit, "
                    "which Windows lacks";
#else
    if (!limitsAddressSpace) {
        GTEST_SKIP() << "a sanitizer's address space cannot be capped";
    }
    // With no Content-Length the body ends only when the connection closes, and this handler sends
    // until the client hangs up. MSG_NOSIGNAL turns that into a failed send instead of a SIGPIPE
    // that would kill the test process.
    Velgar::Testing::detail::LoopbackListener endless("endless body", [](int connection) {
        char request[4096];
        if (recv(connection, request, sizeof request, 0) <= 0) {
            return;
        }
        std::string chunk = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
        chunk.resize(256 * 1024, 'x');
        while (send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            chunk.assign(256 * 1024, 'x');
        }
    });
    const std::string url = endless.url("/endless");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // Only the calling thread is copied into the child, so the listener goes on serving from the
    // parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        std::string line;
        {
            // Created before the size is read, so the client's own setup counts as memory already
            // held.
            const auto client = createHttpClient(HttpClientType::Cpr);
            Options options;
            // If memory did not run out, the transfer would end here with another error code
            // instead of running on.
            options.timeout = std::chrono::seconds(60);
            // Room for what the process holds now and 256 MiB more.
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1) {
                    pages = 0;
                }
                std::fclose(statm);
            }
            // The first number in statm is the total size in pages. With 50000 pages of 4096 bytes
            // the cap is 204800000 + 268435456 = 473235456 bytes.
            const rlim_t cap =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
            const rlimit limit{cap, cap};
            if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
                // Status 2 means the cap could not be set, 1 that the report was not written in
                // full. _exit keeps the child from running the exit handlers and flushing the
                // buffers it copied from the parent.
                _exit(2);
            }
            try {
                const Response response = client->get(Velgar::Testing::requestFor(url), options);
                line = std::to_string(static_cast<int>(response.error.code)) + " " +
                       response.error.message;
            } catch (const std::exception& thrown) {
                // The child still exits with 0 after an exception; the parent notices because
                // "threw" stands where the error code should be.
                line = std::string("threw ") + thrown.what();
            }
        }
        const ssize_t written = write(report[1], line.data(), line.size());
        _exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    // While the parent held this end open, read would not report the end of the data and the loop
    // below would hang.
    close(report[1]);
    std::string line;
    char chunk[512];
    // Reads to the end before waiting, so the child cannot block on a full pipe while the parent
    // waits for its exit.
    for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;) {
        line.append(chunk, static_cast<std::size_t>(got));
    }
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died: " << line;
    ASSERT_EQ(WEXITSTATUS(status), 0) << line;
    // The part before the first space is the numeric code, the rest is the message.
    EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(static_cast<int>(ErrorCode::InternalError)))
        << line;
    EXPECT_NE(line.find("memory"), std::string::npos) << line;
#endif
}

}  // namespace
