// SiteServer: one loopback HTTP server that plays every web site a cookie test
// needs. Used as a forward proxy (Options::proxy), it receives requests for
// any host name, so domain rules can be exercised without DNS; reached
// directly, it is the site of 127.0.0.1 or localhost. Each answer depends on
// the Host field and the path:
//
//   /set?c000=<Set-Cookie value>&c001=...  200 "ok", one Set-Cookie per cNNN,
//                                          in that order
//   /redirect?to=<url>&c000=...            302 to <url>, with those cookies
//   anything else                          200, body: the request's Cookie
//                                          fields, "\n"-joined ("" if none)
//
// Query values are percent-decoded by the server; build them with
// `encoded`. (A Url holds one value per parameter name, hence the numbers.) The server records the host of every request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Velgar::Testing {

inline std::string encoded(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// "/set?c000=...&c001=..." (or another path) for these Set-Cookie values.
inline std::string setting(const std::vector<std::string>& cookies,
                           const std::string& path = "/set") {
    std::string query;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "c%03zu", i);
        query += (i == 0 ? "?" : "&") + std::string(name) + "=" + encoded(cookies[i]);
    }
    return path + query;
}

// The pairs of a Cookie field's value, in no order.
inline std::set<std::string> pairsOf(const std::string& field) {
    std::set<std::string> pairs;
    std::size_t start = 0;
    while (start < field.size()) {
        const std::size_t end = field.find("; ", start);
        pairs.insert(field.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? field.size() : end + 2;
    }
    return pairs;
}

class SiteServer {
public:
    SiteServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("site server: cannot listen on 127.0.0.1");
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~SiteServer() {
        server_.stop();
        thread_.join();
    }
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    int port() const { return port_; }
    // As a proxy: "http://127.0.0.1:<port>".
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> hostsSeen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return hosts_;
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        std::string path = request.path;
        // Through a proxy the target is absolute: "http://host:port/path".
        if (path.rfind("http://", 0) == 0) {
            const std::size_t slash = path.find('/', 7);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        std::string host = request.get_header_value("Host");
        host = host.substr(0, host.rfind(':') == std::string::npos ? host.size() : host.rfind(':'));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hosts_.push_back(host);
        }
        // The parameters come sorted by name: c000, c001, ...
        for (const auto& [name, value] : request.params) {
            if (name.size() == 4 && name[0] == 'c') {
                response.headers.emplace("Set-Cookie", value);
            }
        }
        if (path == "/set") {
            response.set_content("ok", "text/plain");
        } else if (path == "/redirect") {
            response.status = 302;
            response.headers.emplace("Location", request.get_param_value("to"));
            response.set_content("moved", "text/plain");
        } else {
            std::string fields;
            const std::size_t cookieFields = request.get_header_value_count("Cookie");
            for (std::size_t i = 0; i < cookieFields; ++i) {
                fields += (i == 0 ? "" : "\n") + request.get_header_value("Cookie", i);
            }
            response.set_content(fields, "text/plain");
        }
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> hosts_;
};

}  // namespace Velgar::Testing
