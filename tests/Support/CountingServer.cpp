/*
 * Runs an httplib server on a background thread and tallies, for each request that a route
 * handles, one count and the client's port. The constructor does everything in order: write the
 * PEM files, build the server, register the routes, bind, start the thread and wait until it runs.
 * Handlers run on the server's threads and share one heap-allocated Impl with the accessors,
 * through an atomic counter and a mutex-guarded set. The destructor stops the server and joins the
 * thread before Impl goes away.
 */
#include "CountingServer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "PemFiles.h"
#include "SelfSignedCertificate.h"

namespace Velgar::Testing {

struct CountingServer::Impl {
    // Declared before the server and the thread, so it is destroyed after them.
    detail::TemporaryFolder folder;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::string scheme = "http";
    int port = -1;
    Tls tls = Tls::Off;
    std::atomic<std::size_t> requests{0};
    mutable std::mutex portsMutex;
    std::set<int> ports;

    // Called by each route before it fills in its answer, so a client that has its response finds
    // that request counted. Twenty requests over one kept-alive connection raise requests by 20
    // but leave one entry in ports, since the set drops duplicates.
    void record(const httplib::Request& request) {
        ++requests;
        const std::lock_guard<std::mutex> lock(portsMutex);
        ports.insert(request.remote_port);
    }
};

CountingServer::CountingServer(Tls tls) : impl_(std::make_unique<Impl>()) {
    // Must precede the PEM writing below: the file accessors consult tls and return an empty path
    // while it is still Off.
    impl_->tls = tls;
    if (tls == Tls::Off) {
        impl_->server = std::make_unique<httplib::Server>();
    } else {
        const detail::SelfSignedCertificate identity = detail::makeSelfSignedCertificate();
        detail::writeCertificatePem(certificateFile(), identity.certificate.get());
        X509_STORE* clients = nullptr;
        // The store holds just this one self-signed certificate, so it is the only client identity
        // that verifies. The second identity exists for its key alone, and its certificate is not
        // written out.
        if (tls == Tls::RequireClientCertificate) {
            const detail::SelfSignedCertificate client = detail::makeSelfSignedCertificate();
            const detail::SelfSignedCertificate other = detail::makeSelfSignedCertificate();
            detail::writeCertificatePem(clientCertificateFile(), client.certificate.get());
            detail::writeKeyPem(clientKeyFile(), client.key.get());
            detail::writeKeyPem(encryptedClientKeyFile(), client.key.get(), clientKeyPassword());
            detail::writeKeyPem(otherKeyFile(), other.key.get());
            // httplib takes the store over and asks every client for a
            // certificate that it verifies.
            clients = X509_STORE_new();
            if (clients == nullptr || X509_STORE_add_cert(clients, client.certificate.get()) != 1) {
                X509_STORE_free(clients);
                throw std::runtime_error("counting server: client store");
            }
        }
        impl_->server = std::make_unique<httplib::SSLServer>(identity.certificate.get(),
                                                             identity.key.get(), clients);
        impl_->scheme = "https";
    }
    if (!impl_->server->is_valid()) {
        throw std::runtime_error("counting server: invalid setup");
    }
    // A lower limit would make the server close connections by itself, and distinctClientPorts
    // would then rise although the client reuses connections properly.
    impl_->server->set_keep_alive_max_count(1000);
    // Head and body go out in two writes; without this a kept-alive
    // connection waits for the client's delayed acknowledgement each time.
    impl_->server->set_tcp_nodelay(true);
    // The handlers capture this raw pointer; it stays valid because they run only between the
    // start of the thread and the join in the destructor.
    Impl* impl = impl_.get();
    impl_->server->Get(R"(/bytes/(\d+))",
                       [impl](const httplib::Request& request, httplib::Response& response) {
                           impl->record(request);
                           // The route pattern admits digits only, so stoul has a number to parse.
                           const std::size_t size = std::stoul(request.matches[1]);
                           response.set_content(std::string(size, 'x'), "application/octet-stream");
                       });
    impl_->server->Get(R"(/hops/(\d+))",
                       [impl](const httplib::Request& request, httplib::Response& response) {
                           impl->record(request);
                           const std::size_t left = std::stoul(request.matches[1]);
                           if (left == 0) {
                               response.set_content("arrived", "text/plain");
                           } else {
                               // The Location has no host, so the client stays on this server.
                               // /hops/2 leads to /hops/1 and then /hops/0, which makes three
                               // counted requests for two redirects.
                               response.set_redirect("/hops/" + std::to_string(left - 1), 302);
                           }
                       });
    impl_->server->Get(R"(/to-localhost(/.*))",
                       [this, impl](const httplib::Request& request, httplib::Response& response) {
                           impl->record(request);
                           // The captured group keeps its leading slash: /to-localhost/bytes/5
                           // redirects to /bytes/5 under the other host name, on the same port.
                           response.set_redirect(localhostUrl(request.matches[1]), 302);
                       });
    impl_->server->Get("/headers", [impl](const httplib::Request& request,
                                          httplib::Response& response) {
        impl->record(request);
        std::string text;
        for (const auto& [name, value] : request.headers) {
            text += name + ": " + value + "\n";
        }
        response.set_content(text, "text/plain");
    });
    // Binding before the thread starts fixes the port for url() and for the redirect handler, and
    // lets a failure be thrown from the constructor.
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) {
        throw std::runtime_error("counting server: cannot listen on 127.0.0.1");
    }
    httplib::Server* server = impl_->server.get();
    // Nothing after this may throw: the destructor does not run for a half-built object, and
    // destroying a joinable std::thread terminates the program.
    impl_->thread = std::thread([server] { server->listen_after_bind(); });
    // Without this wait, a short-lived object could call stop() before the server runs, where it
    // has no effect, and then hang in the join.
    while (!server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

CountingServer::~CountingServer() {
    impl_->server->stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

int CountingServer::port() const { return impl_->port; }

std::string CountingServer::url(const std::string& pathAndQuery) const {
    return impl_->scheme + "://127.0.0.1:" + std::to_string(impl_->port) + pathAndQuery;
}

std::string CountingServer::localhostUrl(const std::string& pathAndQuery) const {
    return impl_->scheme + "://localhost:" + std::to_string(impl_->port) + pathAndQuery;
}

std::size_t CountingServer::requestCount() const { return impl_->requests.load(); }

std::size_t CountingServer::distinctClientPorts() const {
    // Handlers may still be inserting ports while a test asks.
    const std::lock_guard<std::mutex> lock(impl_->portsMutex);
    return impl_->ports.size();
}

// The constructor writes to the path this returns, so the file name is stated once; the other file
// accessors work the same way.
std::string CountingServer::certificateFile() const {
    return impl_->tls == Tls::Off ? std::string() : impl_->folder.file("server.pem");
}

std::string CountingServer::clientCertificateFile() const {
    return impl_->tls == Tls::RequireClientCertificate ? impl_->folder.file("client.pem")
                                                       : std::string();
}

std::string CountingServer::clientKeyFile() const {
    return impl_->tls == Tls::RequireClientCertificate ? impl_->folder.file("client-key.pem")
                                                       : std::string();
}

std::string CountingServer::encryptedClientKeyFile() const {
    return impl_->tls == Tls::RequireClientCertificate
               ? impl_->folder.file("client-key-encrypted.pem")
               : std::string();
}

// Returned in every mode, unlike the paths, because it depends on no file.
std::string CountingServer::clientKeyPassword() const { return "correct horse"; }

std::string CountingServer::otherKeyFile() const {
    return impl_->tls == Tls::RequireClientCertificate ? impl_->folder.file("other-key.pem")
                                                       : std::string();
}

}  // namespace Velgar::Testing
