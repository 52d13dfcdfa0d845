#include "NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "PemFiles.h"
#include "RawServer.h"
#include "SelfSignedCertificate.h"

namespace Velgar::Testing {
namespace {

// Takes the first executable match, in PATH order, then tries the two system folders, which an
// ordinary user's PATH may lack. With PATH unset the list is ":/usr/sbin:/sbin", whose empty first
// entry is skipped. An empty result means nothing was found.
std::string nginxBinary() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) {
            continue;
        }
        const std::string candidate = folder + "/nginx";
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool accepts(int port) {
    // The local variable hides the function of the same name even in its own initializer, hence
    // the "::".
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A completed TCP connect is enough here; no TLS handshake is made, and the connection is
    // closed straight away.
    const bool connected =
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

}  // namespace

struct NginxServer::Impl {
    detail::TemporaryFolder folder;
    pid_t pid = -1;
    int port = -1;

    // Written anew for each start attempt, because the port is part of the text. The stream closes
    // on return, before start() forks.
    void writeConfiguration(int listenPort) const {
        std::ofstream conf(folder.file("nginx.conf"));
        const std::string root = folder.path();
        // Without daemon and master process, the forked pid is the one serving nginx process, so
        // signalling and reaping that pid is enough. The pid file, log and temporary paths point
        // into the folder, so nginx needs no write access to its system-wide locations.
        conf << "daemon off;\n"
                "master_process off;\n"
                "worker_processes 1;\n"
                "pid "
             << root << "/nginx.pid;\n"
             << "error_log " << root << "/error.log warn;\n"
             << "events { worker_connections 64; }\n"
                "http {\n"
                "    access_log off;\n"
                "    client_body_temp_path "
             << root << "/tmp;\n"
             << "    proxy_temp_path " << root << "/tmp;\n"
             << "    fastcgi_temp_path " << root << "/tmp;\n"
             << "    uwsgi_temp_path " << root << "/tmp;\n"
             << "    scgi_temp_path " << root << "/tmp;\n"
             << "    server {\n"
                "        listen 127.0.0.1:"
             << listenPort << " ssl http2;\n"
             << "        ssl_certificate " << root << "/cert.pem;\n"
             << "        ssl_certificate_key " << root << "/key.pem;\n"
             << "        root " << root << "/www;\n"
             << "    }\n"
                "}\n";
        if (!conf) {
            throw std::runtime_error("nginx: cannot write its configuration");
        }
    }

    bool start(const std::string& binary, int listenPort) {
        writeConfiguration(listenPort);
        // The paths are built before fork(), leaving the child little more to do than exec.
        const std::string prefix = folder.path() + "/";
        const std::string conf = folder.file("nginx.conf");
        const std::string errors = folder.file("error.log");
        pid = fork();
        if (pid < 0) {
            throw std::runtime_error("nginx: cannot fork");
        }
        if (pid == 0) {
            // "-e" names the log for messages that come before the configuration has been read.
            execl(binary.c_str(), "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e",
                  errors.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit() skips the exit handlers and stdio buffers
            // copied from the test process, and the parent sees the child end.
            _exit(127);
        }
        for (int attempt = 0; attempt < 200; ++attempt) {
            int status = 0;
            // WNOHANG returns 0 while the child runs. Once it has been reaped, pid is reset so
            // that stop() cannot signal a number the system may reuse.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            if (accepts(listenPort)) {
                port = listenPort;
                return true;
            }
            // 200 rounds of 10 ms give nginx about two seconds, plus the time the probes take.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop();
        return false;
    }

    // Single-process nginx only looks at a SIGTERM after its event loop
    // wakes: one that came before its first wait would leave it waiting for
    // ever. A connection wakes it; a stuck one is killed.
    void stop() {
        if (pid <= 0) {
            return;
        }
        kill(pid, SIGTERM);
        int status = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            if (port > 0) {
                accepts(port);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
    }
};

bool NginxServer::available() { return !nginxBinary().empty(); }

NginxServer::NginxServer() : impl_(std::make_unique<Impl>()) {
    const std::string binary = nginxBinary();
    if (binary.empty()) {
        throw std::runtime_error("nginx is not installed");
    }
    const detail::SelfSignedCertificate identity = detail::makeSelfSignedCertificate();
    detail::writeCertificatePem(impl_->folder.file("cert.pem"), identity.certificate.get());
    detail::writeKeyPem(impl_->folder.file("key.pem"), identity.key.get());
    const std::string www = impl_->folder.file("www");
    const std::string tmp = impl_->folder.file("tmp");
    if (mkdir(www.c_str(), 0755) != 0 || mkdir(tmp.c_str(), 0755) != 0) {
        throw std::runtime_error("nginx: cannot make its folders");
    }
    std::ofstream(www + "/hello.txt") << "hello\n";
    // A free port can be taken between the probe and nginx's bind: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (impl_->start(binary, closedLoopbackPort())) {
            return;
        }
    }
    throw std::runtime_error("nginx did not start; see " + impl_->folder.file("error.log"));
}

NginxServer::~NginxServer() { impl_->stop(); }

int NginxServer::port() const { return impl_->port; }

std::string NginxServer::url(const std::string& pathAndQuery) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + pathAndQuery;
}

std::string NginxServer::certificateFile() const { return impl_->folder.file("cert.pem"); }

}  // namespace Velgar::Testing
