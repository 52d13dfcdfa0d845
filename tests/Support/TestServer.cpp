/*
 * Runs an httplib server on a loopback address with endpoints whose answers tests can predict:
 * echoes, redirects, cookies, delays and bodies sent in pieces. The constructor sets up the plain
 * or TLS server, registers the routes, binds, starts the thread and returns once the server is
 * running. Handlers run on httplib's worker threads, so the counters they share are atomic. Slow
 * handlers wait on one stop signal, which stop() raises first so that the thread can be joined
 * without sitting out their delays.
 */
#include "TestServer.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "EchoReport.h"
#include "SelfSignedCertificate.h"
#include "ServerSupport.h"

namespace Velgar::Testing {
namespace {

constexpr std::size_t providerPiece = 16 * 1024;

std::size_t number(const std::string& text) { return static_cast<std::size_t>(std::stoull(text)); }

std::size_t parameterOr(const httplib::Request& request, const char* name, std::size_t fallback) {
    return request.has_param(name) ? number(request.get_param_value(name)) : fallback;
}

}  // namespace

// Repeats the alphabet, so a test can rebuild the expected body from its length alone: the byte at
// index 27 is 'b', since 27 % 26 is 1.
std::string patternBytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

struct TestServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::string scheme;
    int port = 0;
    std::atomic<std::size_t> requests{0};
    std::atomic<std::size_t> delaying{0};
    std::atomic<std::size_t> mostDelaying{0};
    detail::StopSignal stopSignal;
    std::thread thread;
    std::mutex stopMutex;
    bool stopped = false;
    std::condition_variable stoppedChanged;

    void installRoutes();
    std::string origin() const { return scheme + "://127.0.0.1:" + std::to_string(port); }
};

void TestServer::Impl::installRoutes() {
    httplib::Server& s = *server;
    s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        // Unhandled passes the request on to the routes, so this also counts requests that no
        // route matches.
        ++requests;
        return httplib::Server::HandlerResponse::Unhandled;
    });

    detail::installEcho(s, R"(/echo(/.*)?)", false);

    auto status = [](const httplib::Request& request, httplib::Response& response) {
        response.status = static_cast<int>(number(request.matches[1]));
        response.set_content("status " + std::string(request.matches[1]), "text/plain");
    };
    s.Get(R"(/status/(\d+))", status);
    s.Post(R"(/status/(\d+))", status);

    s.Get("/response-headers", [](const httplib::Request& request, httplib::Response& response) {
        for (const auto& [name, value] : request.params) {
            response.headers.emplace(name, value);
        }
        response.set_content("ok", "text/plain");
    });

    s.Get("/repeated-headers", [](const httplib::Request&, httplib::Response& response) {
        // The repeated names are interleaved with others, so a client has to gather values that
        // are not adjacent.
        response.headers.emplace("Link", "</a>; rel=next");
        response.headers.emplace("WWW-Authenticate", "Basic realm=\"x\"");
        response.headers.emplace("X-Single", "one");
        response.headers.emplace("Link", "</b>; rel=prev");
        response.headers.emplace("WWW-Authenticate", "Bearer");
        response.set_content("ok", "text/plain");
    });

    auto redirect = [this](bool absolute) {
        return [this, absolute](const httplib::Request& request, httplib::Response& response) {
            // Counts down in the path: /redirect/2 leads to /redirect/1, then /redirect/0, which
            // answers with the echo, so a client makes three requests. The absolute variant names
            // scheme and port in each Location, the other gives a path alone.
            const std::size_t remaining = number(request.matches[1]);
            if (remaining == 0) {
                response.set_content(detail::echoText(request, false), "text/plain");
                return;
            }
            const std::string base = absolute ? origin() + "/absolute-redirect/" : "/redirect/";
            response.set_redirect(base + std::to_string(remaining - 1), 302);
        };
    };
    s.Get(R"(/redirect/(\d+))", redirect(false));
    s.Post(R"(/redirect/(\d+))", redirect(false));
    s.Get(R"(/absolute-redirect/(\d+))", redirect(true));

    auto redirectTo = [](const httplib::Request& request, httplib::Response& response) {
        response.set_redirect(request.get_param_value("url"),
                              static_cast<int>(parameterOr(request, "status", 302)));
    };
    s.Get("/redirect-to", redirectTo);
    s.Post("/redirect-to", redirectTo);
    s.Put("/redirect-to", redirectTo);
    s.Patch("/redirect-to", redirectTo);
    s.Delete("/redirect-to", redirectTo);

    s.Get("/redirect-loop", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/redirect-loop", 302);
    });

    auto setCookies = [](const httplib::Request& request, httplib::Response& response) {
        for (const auto& [name, value] : request.params) {
            // One Set-Cookie field for each parameter: ?a=1&b=2 gives two. Path=/ makes them apply
            // to the other routes as well, not just those under /cookies.
            response.headers.emplace("Set-Cookie", name + "=" + value + "; Path=/");
        }
    };
    const auto cookiesSet = [setCookies](const httplib::Request& request, httplib::Response& response) {
        setCookies(request, response);
        response.set_content("ok", "text/plain");
    };
    s.Get("/cookies/set", cookiesSet);
    s.Post("/cookies/set", cookiesSet);
    s.Get("/cookies/redirect",
          [setCookies](const httplib::Request& request, httplib::Response& response) {
              setCookies(request, response);
              // The cookies come with the 302 itself, so a client has to store them before it
              // follows to /echo.
              response.set_redirect("/echo", 302);
          });

    s.Get(R"(/delay/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
        const std::size_t now = ++delaying;
        // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends once
        // this thread has stored its count or another has stored one at least as high: with 3
        // recorded, a thread that counts 2 writes nothing.
        std::size_t most = mostDelaying.load();
        while (now > most && !mostDelaying.compare_exchange_weak(most, now)) {
        }
        const bool waited = stopSignal.sleepFor(std::chrono::milliseconds(number(request.matches[1])));
        --delaying;
        if (!waited) {
            response.status = 503;
            return;
        }
        response.set_content("delayed", "text/plain");
    });

    // Like /trickle, but with the length announced, so progress has a total.
    s.Get("/paced", [this](const httplib::Request& request, httplib::Response& response) {
        const std::size_t count = parameterOr(request, "count", 10);
        const std::size_t size = parameterOr(request, "size", 1);
        const auto interval = std::chrono::milliseconds(parameterOr(request, "interval", 100));
        response.set_content_provider(
            count * size, "application/octet-stream",
            [this, size, interval](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // The first piece goes out at once and each later one after a pause: count=3,
                // size=2 and interval=100 announce 6 bytes, sent at offsets 0, 2 and 4 in about
                // 200 ms. Returning false ends the transfer when the server is stopping.
                if (offset != 0 && !stopSignal.sleepFor(interval)) {
                    return false;
                }
                const std::string piece(size, 'x');
                return sink.write(piece.data(), piece.size());
            });
    });
    s.Get("/trickle", [this](const httplib::Request& request, httplib::Response& response) {
        const std::size_t count = parameterOr(request, "count", 10);
        const std::size_t size = parameterOr(request, "size", 1);
        const auto interval = std::chrono::milliseconds(parameterOr(request, "interval", 100));
        // Shared with the provider, which runs after this handler has returned, and counts pieces
        // across its calls.
        auto sent = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider(
            "application/octet-stream",
            [this, count, size, interval, sent](std::size_t, httplib::DataSink& sink) {
                if (*sent == count) {
                    // With no length announced, done() is what marks the end of the body.
                    sink.done();
                    return true;
                }
                if (*sent != 0 && !stopSignal.sleepFor(interval)) {
                    return false;
                }
                ++*sent;
                const std::string piece(size, 'x');
                return sink.write(piece.data(), piece.size());
            });
    });

    s.Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        // The provider holds a share of the text, which has to outlive this handler.
        auto body = std::make_shared<std::string>(patternBytes(number(request.matches[1])));
        response.set_content_provider(
            body->size(), "application/octet-stream",
            [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // httplib calls again with the offset moved on: 40000 bytes go out as 16384, 16384
                // and 7232.
                return sink.write(body->data() + offset, std::min(length, providerPiece));
            });
    });

    s.Get(R"(/stream-bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        auto body = std::make_shared<std::string>(patternBytes(number(request.matches[1])));
        response.set_chunked_content_provider(
            "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body->data() + offset,
                                  std::min(body->size() - offset, providerPiece));
            });
    });
}

TestServer::TestServer(Tls tls, int port) : impl_(std::make_unique<Impl>()) {
    if (tls == Tls::On) {
        const detail::SelfSignedCertificate identity = detail::makeSelfSignedCertificate();
        impl_->server = std::make_unique<httplib::SSLServer>(identity.certificate.get(),
                                                             identity.key.get());
        impl_->scheme = "https";
    } else {
        impl_->server = std::make_unique<httplib::Server>();
        impl_->scheme = "http";
    }
    if (!impl_->server->is_valid()) {
        throw std::runtime_error("test server: invalid setup");
    }
    // Bounds how long an idle keep-alive connection can hold a worker thread.
    impl_->server->set_keep_alive_timeout(1);
    impl_->installRoutes();

    if (port == 0) {
        impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    } else {
        // Folds a failed bind into -1, so the one check below covers both ways; bind_to_any_port
        // also gives a negative value on failure.
        impl_->port = impl_->server->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (impl_->port <= 0) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    httplib::Server* server = impl_->server.get();
    impl_->thread = std::thread([server] { server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestServer::~TestServer() { stop(); }

int TestServer::port() const { return impl_->port; }

std::string TestServer::url(const std::string& pathAndQuery) const {
    return impl_->origin() + pathAndQuery;
}

std::size_t TestServer::requestCount() const { return impl_->requests.load(); }

std::size_t TestServer::mostConcurrentDelays() const { return impl_->mostDelaying.load(); }

void TestServer::waitUntilStopped() {
    std::unique_lock<std::mutex> lock(impl_->stopMutex);
    // The condition is tested first, so a caller that comes after stop() returns at once.
    impl_->stoppedChanged.wait(lock, [this] { return impl_->stopped; });
}

void TestServer::stop() {
    {
        std::lock_guard<std::mutex> lock(impl_->stopMutex);
        if (impl_->stopped) {
            return;
        }
        // Set under the lock, so of several callers, the destructor among them, one carries out
        // the shutdown.
        impl_->stopped = true;
    }
    // Wakes the sleeping handlers before the join below; the server's thread ends after its
    // workers, so a long /delay would otherwise hold it up.
    impl_->stopSignal.stop();
    impl_->server->stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    impl_->stoppedChanged.notify_all();
}

}  // namespace Velgar::Testing
