// Serves one auto-config script at /proxy.pac on 127.0.0.1, on a port the OS
// chooses, counting the times it did; /silent accepts a request and answers
// only when the server stops.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace OrbTest {

class ScriptServer {
public:
    explicit ScriptServer(std::string script) : script_(std::move(script)) {
        server_.Get("/proxy.pac", [this](const httplib::Request&, httplib::Response& response) {
            ++fetches_;
            response.set_content(script_, "application/x-ns-proxy-autoconfig");
        });
        server_.Get("/silent", [this](const httplib::Request&, httplib::Response&) {
            std::unique_lock<std::mutex> lock(mutex_);
            stopped_.wait(lock, [this] { return stopping_; });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() before the server runs would be lost, and the join wait
        // for ever.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~ScriptServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        server_.stop();
        thread_.join();
    }
    // Times /proxy.pac was served.
    int fetches() const { return fetches_; }
    std::string url(const std::string& path = "/proxy.pac") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::string script_;
    std::atomic<int> fetches_{0};
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

}  // namespace OrbTest
