// Cancellation latency: how long a request to a server that accepts it and
// then sends nothing takes to end once isCancelled starts saying true. The
// library alternates with a raw libcurl loop whose progress function asks the
// same predicate (libcurl calls it only when it runs), each against its own
// silent listener on loopback, after a warm-up of both.
//
//   bench_cancel [pairs]        (default 15)
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <Networking/Http/HttpClient.h>

#include "Support/LoopbackListener.h"
#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;
using Clock = std::chrono::steady_clock;

// Accepts connections, reads what comes, answers nothing.
class SilentListener {
public:
    SilentListener() {
        listener_ = OrbBench::listenOnLoopback(64, port_, "listen");
        thread_ = std::thread([this] {
            while (true) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0) {
                    return;
                }
                connections_.push_back(connection);  // held open, never answered
            }
        });
    }
    ~SilentListener() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (const int connection : connections_) {
            ::close(connection);
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/silent"; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> connections_;
    std::thread thread_;
};

// When the predicate turns, after the request starts: varied from pair to
// pair, so that it falls anywhere between two polls.
std::chrono::milliseconds cancelAfter(int pair) { return std::chrono::milliseconds(300 + pair * 7 % 50); }

struct Predicate {
    Clock::time_point cancelAt;
    bool operator()() const { return Clock::now() >= cancelAt; }
};

// Milliseconds from the moment the predicate could first say true to the
// call's return (negative: the call failed otherwise).
double library(IHttpClient& client, const std::string& url, int pair) {
    Predicate predicate{Clock::now() + cancelAfter(pair)};
    Request request;
    request.url = Url(url);
    Options options;
    options.timeout = std::chrono::seconds(10);
    options.isCancelled = [&predicate] { return predicate(); };
    const Response response = client.get(request, options);
    const auto latency = Clock::now() - predicate.cancelAt;
    if (response.error.code != ErrorCode::RequestCancelled) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(latency).count();
}

int onProgress(void* predicate, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return (*static_cast<Predicate*>(predicate))() ? 1 : 0;
}

double raw(const std::string& url, int pair) {
    Predicate predicate{Clock::now() + cancelAfter(pair)};
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &predicate);
    const CURLcode code = curl_easy_perform(handle);
    const auto latency = Clock::now() - predicate.cancelAt;
    curl_easy_cleanup(handle);
    if (code != CURLE_ABORTED_BY_CALLBACK) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(latency).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const SilentListener forLibrary;
    const SilentListener forRaw;
    const auto client = createHttpClient(HttpClientType::Cpr);
    library(*client, forLibrary.url(), 0);  // warm-up
    raw(forRaw.url(), 0);
    std::vector<double> ours;
    std::vector<double> libcurls;
    bool ok = true;
    for (int i = 0; i < pairs; ++i) {
        const double first =
            i % 2 == 0 ? library(*client, forLibrary.url(), i) : raw(forRaw.url(), i);
        const double second =
            i % 2 == 0 ? raw(forRaw.url(), i) : library(*client, forLibrary.url(), i);
        const double mine = i % 2 == 0 ? first : second;
        const double theirs = i % 2 == 0 ? second : first;
        ok = ok && mine >= 0 && theirs >= 0;
        ours.push_back(mine);
        libcurls.push_back(theirs);
    }
    const double highest = *std::max_element(ours.begin(), ours.end());
    const double ourMedian = median(ours);
    std::printf("library: median %.1f ms, range %.1f-%.1f ms; raw libcurl: median %.1f ms, range %.1f-%.1f ms\n",
                ourMedian, *std::min_element(ours.begin(), ours.end()), highest, median(libcurls),
                *std::min_element(libcurls.begin(), libcurls.end()),
                *std::max_element(libcurls.begin(), libcurls.end()));
    OrbBench::printResult("Cancellation latency on a silent server, library (most of " +
                              std::to_string(pairs) + ")",
                          OrbBench::format("%.1f ms", highest) + " (median " + OrbBench::format("%.1f", ourMedian) + ")", "<= 100 ms",
                          ok && highest <= 100.0);
    OrbBench::printResult("Cancellation latency on a silent server, raw libcurl (median)",
                          OrbBench::format("%.1f ms", median(libcurls)), "", true);
    curl_global_cleanup();
    return ok ? 0 : 1;
}
