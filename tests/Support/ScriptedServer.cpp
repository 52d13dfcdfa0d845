/*
 * Plays a fixed list of answers over raw loopback sockets, so a test controls the exact bytes and
 * timing a client sees. The listener hands each connection to Impl::serve, which picks the answer
 * by a running count; respond then reads and records the request before it writes anything back.
 * rangeStart decides between the whole body and a 206 with the rest. The recorded requests are
 * shared with the test's thread and sit behind a mutex.
 */
#include "ScriptedServer.h"

#include "LoopbackSocket.h"

#include "Sockets.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

namespace Velgar::Testing {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string reasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Status";
    }
}

std::string fieldOf(const ScriptedServer::Answer& answer, const std::string& name) {
    for (const auto& [field, value] : answer.headers) {
        if (lowered(field) == lowered(name)) {
            return value;
        }
    }
    return "";
}

// Where a range request for the rest of the answer's entity starts, or npos
// when the request does not ask for a continuation the server can give.
std::size_t rangeStart(const ScriptedServer::Answer& answer, const std::string& head) {
    // Only the open form counts: "bytes=5-" passes, while "bytes=0-4" fails on its last character.
    // An absent header gives an empty string, which fails the prefix test before back() could
    // touch it.
    const std::string range = headerOf(head, "Range");
    if (!answer.ranges || range.rfind("bytes=", 0) != 0 || range.back() != '-') {
        return std::string::npos;
    }
    std::string validator = fieldOf(answer, "ETag");
    if (validator.empty()) {
        validator = fieldOf(answer, "Last-Modified");
    }
    const std::string ifRange = headerOf(head, "If-Range");
    if (!ifRange.empty() && (validator.empty() || ifRange != validator)) {
        return std::string::npos;
    }
    // Drops the six characters of "bytes=" and the final dash: for "bytes=5-", eight long,
    // substr(6, 1) gives "5". A bare "bytes=-" leaves nothing and is refused.
    const std::string digits = range.substr(6, range.size() - 7);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::string::npos;
    }
    const std::size_t start = std::stoul(digits);
    return start < answer.body.size() ? start : std::string::npos;
}

}  // namespace

std::string headerOf(const std::string& head, const std::string& name) {
    const std::string wanted = lowered(name) + ":";
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        line += 2;
        const std::size_t end = head.find("\r\n", line);
        // The empty line ends the head, so a recorded body after it is not searched for fields.
        if (end == std::string::npos || end == line) {
            break;
        }
        const std::string text = head.substr(line, end - line);
        if (lowered(text.substr(0, wanted.size())) == wanted) {
            const std::size_t value = text.find_first_not_of(" \t", wanted.size());
            return value == std::string::npos ? "" : text.substr(value);
        }
        line = end;
    }
    return "";
}

struct ScriptedServer::Impl {
    std::vector<Answer> script;
    std::size_t served = 0;
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    // Last: its thread reads the members above until it is destroyed.
    std::unique_ptr<detail::LoopbackListener> listener;

    void serve(int connection) {
        // Stays on the last answer once the script runs out: with two answers, requests one to
        // four use indexes 0, 1, 1, 1. The constructor's refusal of an empty script keeps size() -
        // 1 from wrapping.
        const Answer& answer = script[std::min(served, script.size() - 1)];
        ++served;
        respond(connection, answer);
    }

    void respond(int connection, const Answer& answer) {
        std::string request = detail::readRequestHead(connection);
        detail::readBody(connection, request);
        {
            // Recorded before anything is sent, so a client that has its answer finds its request
            // in requests().
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
        }
        if (!answer.raw.empty()) {
            detail::sendAll(connection, answer.raw);
            return;
        }

        int status = answer.status;
        std::string body = answer.body;
        std::string head;
        const std::size_t start = rangeStart(answer, request);
        if (start != std::string::npos) {
            status = 206;
            // For a body of 8 bytes and a start of 5 this gives "bytes 5-7/8" and a body of 3
            // bytes; the end is inclusive, hence the minus one.
            head += "Content-Range: bytes " + std::to_string(start) + "-" +
                    std::to_string(answer.body.size() - 1) + "/" +
                    std::to_string(answer.body.size()) + "\r\n";
            body = answer.body.substr(start);
        }
        if (answer.ranges) {
            head += "Accept-Ranges: bytes\r\n";
        }
        // The length is that of the whole remaining body even if stallAfter cuts the sending
        // short, which is what keeps the client waiting for more.
        head = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
               "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
               head;
        for (const auto& [name, value] : answer.headers) {
            head += name + ": " + value + "\r\n";
        }
        const bool headOnly = request.rfind("HEAD ", 0) == 0;
        detail::sendAll(connection, head + "\r\n");
        if (headOnly) {
            return;
        }
        detail::sendAll(connection, body.substr(0, answer.stallAfter));
        if (answer.stallAfter < body.size()) {
            holdUntilClosed(connection);
        }
    }

    // Waits for the client to give up (or the server to stop).
    void holdUntilClosed(int connection) {
        char buffer[256];
        while (!listener->stopping()) {
            pollfd readable{connection, POLLIN, 0};
            // Polls in steps of 50 ms so that a stopping server is noticed soon, even if the
            // client never closes.
            const int ready = pollSockets(&readable, 1, 50);
            if (ready < 0) {
                return;
            }
            if (ready > 0 && recv(connection, buffer, sizeof buffer, 0) <= 0) {
                return;
            }
        }
    }
};

ScriptedServer::ScriptedServer(std::vector<Answer> script) : impl_(std::make_unique<Impl>()) {
    if (script.empty()) {
        throw std::runtime_error("scripted server: empty script");
    }
    impl_->script = std::move(script);
    // Started last: a connection may reach serve() as soon as the listener exists, so the script
    // must be in place. The handler keeps a plain pointer to Impl, which owns the listener.
    impl_->listener = std::make_unique<detail::LoopbackListener>(
        "scripted server", [impl = impl_.get()](int connection) { impl->serve(connection); });
}

ScriptedServer::~ScriptedServer() = default;

int ScriptedServer::port() const { return impl_->listener->port(); }

std::string ScriptedServer::url(const std::string& pathAndQuery) const {
    return impl_->listener->url(pathAndQuery);
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace Velgar::Testing
