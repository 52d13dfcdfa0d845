// Streamed uploads: a body of SIZE bytes read through Options::readCallback
// (each call copies from one 64 KiB block, as a file read would fill the
// buffer) and sent with its length to a sink in this process that reads and
// drops it. "memory" reports the process's peak resident memory for one
// upload through the library; "throughput" alternates the library and a raw
// libcurl loop with the same read callback and the same settings (each on a
// sink of its own, so its own port) after a warm-up, and reports the
// library's throughput relative to the raw loop's.
//
//   bench_upload memory 1073741824
//   bench_upload throughput 1073741824
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <Networking/Http/HttpClient.h>

#include "Support/Paired.h"
#include "Support/LoopbackListener.h"
#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;

using OrbBench::peakMiB;

// Reads each request's head and the body its Content-Length announces,
// answering 100 Continue when asked and then 200 when every byte came (400
// otherwise); one request per connection.
class Sink {
public:
    Sink() {
        listener_ = OrbBench::listenOnLoopback(16, port_, "sink");
        thread_ = std::thread([this] { serve(); });
    }
    ~Sink() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }

private:
    void serve() {
        std::unique_ptr<char[]> buffer(new char[bufferBytes]);
        while (!stopping_) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) {
                continue;
            }
            answer(connection, buffer.get());
            ::close(connection);
        }
    }

    static void answer(int connection, char* buffer) {
        std::string head;
        std::size_t end = std::string::npos;
        while (end == std::string::npos) {
            const ssize_t count = ::recv(connection, buffer, bufferBytes, 0);
            if (count <= 0) {
                return;
            }
            head.append(buffer, static_cast<std::size_t>(count));
            end = head.find("\r\n\r\n");
        }
        std::string lower = head.substr(0, end);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::size_t field = lower.find("\r\ncontent-length:");
        const std::uint64_t expected =
            field == std::string::npos ? 0 : std::strtoull(lower.c_str() + field + 17, nullptr, 10);
        std::uint64_t received = head.size() - (end + 4);
        if (lower.find("\r\nexpect: 100-continue") != std::string::npos) {
            sendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        while (received < expected) {
            const ssize_t count = ::recv(connection, buffer, bufferBytes, 0);
            if (count <= 0) {
                break;
            }
            received += static_cast<std::uint64_t>(count);
        }
        sendAll(connection, received == expected
                                ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n");
    }

    static void sendAll(int connection, const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t count = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(count);
        }
    }

    static constexpr std::size_t bufferBytes = 256 * 1024;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The body both contenders send: SIZE bytes, copied from one block.
struct Source {
    explicit Source(std::uint64_t size) : left(size) {}
    std::size_t fill(char* buffer, std::size_t size) {
        static const std::string block(64 * 1024, 'u');
        const std::size_t given =
            static_cast<std::size_t>(std::min<std::uint64_t>({size, block.size(), left}));
        std::memcpy(buffer, block.data(), given);
        left -= given;
        return given;
    }
    std::uint64_t left;
};

std::size_t rawRead(char* buffer, std::size_t size, std::size_t count, void* source) {
    return static_cast<Source*>(source)->fill(buffer, size * count);
}

std::size_t dropChunk(char*, std::size_t size, std::size_t count, void*) { return size * count; }

bool libraryUpload(IHttpClient& client, const Request& request, std::uint64_t size) {
    Source source(size);
    Options options;
    options.readCallback = [&source](char* buffer, std::size_t room) {
        return source.fill(buffer, room);
    };
    options.readLength = static_cast<std::int64_t>(size);
    const Response response = client.send(request, "PUT", "", options);
    return response.error.code == ErrorCode::Ok && response.statusCode == 200 && source.left == 0;
}

// The raw loop: a fresh handle with the transport's settings, the body read
// by the same callback, sent as the library sends a PUT of a stream.
bool rawUpload(const std::string& url, std::uint64_t size) {
    Source source(size);
    CURL* handle = curl_easy_init();
    curl_slist* fields = curl_slist_append(nullptr, "Content-Type:");
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, fields);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, rawRead);
    curl_easy_setopt(handle, CURLOPT_READDATA, &source);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, dropChunk);
    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    curl_slist_free_all(fields);
    return code == CURLE_OK && status == 200 && source.left == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s memory|throughput SIZE\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
    const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    Sink librarySink;
    Request request;
    request.url = Url(librarySink.url());
    int status = 0;
    if (mode == "memory") {
        const double before = peakMiB();
        const bool ok = libraryUpload(*client, request, size);
        const double peak = peakMiB();
        OrbBench::printResult(OrbBench::format("Uploading %.0f MiB through readCallback", mib),
                              ok ? OrbBench::format("%.1f MiB peak", peak) +
                                       OrbBench::format(" (%.1f MiB before the transfer)", before)
                                 : std::string("the upload failed"),
                              "< 32 MiB", ok && peak < 32.0);
        status = ok ? 0 : 1;
    } else {
        Sink rawSink;
        const std::string rawUrl = rawSink.url();
        // Raw time over library time: the library's share of the raw throughput.
        const OrbBench::PairedResult result =
            OrbBench::pairedRun([&] { return rawUpload(rawUrl, size); },
                                [&] { return libraryUpload(*client, request, size); }, 5, 1);
        const double peak = peakMiB();
        OrbBench::printResult(
            OrbBench::format("Uploading %.0f MiB through readCallback", mib) +
                ", library vs raw libcurl",
            OrbBench::describeThroughput(result, mib, peak), ">= 0.90x",
            result.ok && result.ratio >= 0.9);
        status = result.ok ? 0 : 1;
    }
    curl_global_cleanup();
    return status;
}
