/*
 * Runs an httplib server on its own thread and answers requests through the shared echo route. A
 * handler ahead of routing counts each request, and the constructor returns once the server is
 * running.
 */
#include "ProxyServer.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "ServerSupport.h"

namespace Velgar::Testing {

struct ProxyServer::Impl {
    httplib::Server server;
    int port = 0;
    // Atomic because httplib's worker threads increment it while the test reads it.
    std::atomic<std::size_t> requests{0};
    std::thread thread;
};

ProxyServer::ProxyServer() : impl_(std::make_unique<Impl>()) {
    impl_->server.set_keep_alive_timeout(1);
    impl_->server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        ++impl_->requests;
        // Unhandled passes the request on to routing; Handled would end it here, without the echo.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The route is matched against the whole target, scheme and host included.
    detail::installEcho(impl_->server, ".*", true);
    // Binding before the thread starts makes the port known and lets a failure throw with no
    // thread to join.
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) {
        throw std::runtime_error("proxy server: cannot listen on 127.0.0.1");
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() acts on a running server, so an earlier return could let the destructor miss it and
    // hang in join().
    while (!impl_->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ProxyServer::~ProxyServer() {
    impl_->server.stop();
    impl_->thread.join();
}

int ProxyServer::port() const { return impl_->port; }

std::string ProxyServer::address() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::size_t ProxyServer::requestCount() const { return impl_->requests.load(); }

}  // namespace Velgar::Testing
