// Many transfers at once on one TransferLoop (Networking/Http/TransferLoop.h),
// against servers in a child process that hold each answer back
// (Support/DelayServerProcess.h), each contender on a port of its own:
//   - 1,000 GETs of 1 KiB answered after 50 ms, 100 in flight on one thread:
//     the loop against raw curl_multi with 100 in flight (the same handle
//     settings, Support/RawEasy.h), wall and CPU time, one interleaved run;
//   - the same 1,000 GETs through the library's blocking calls from 8 threads;
//   - 100, 1,000 and 10,000 transfers in flight at once on one loop: CPU time
//     per transfer (a step that grows with the count shows as a ratio above
//     1, beside raw libcurl's own on its socket interface) and the memory a
//     transfer in flight takes;
//   - given nginx over HTTPS with HTTP/2 (scripts/bench.sh), 100 transfers at
//     once to it: the connections nginx accepted meanwhile.
//
//   bench_loop [HTTPS_URL STATUS_URL]   (ORB_BENCH_CA_BUNDLE: what HTTPS trusts;
//                                        ORB_BENCH_REPETITIONS: default 5)
#include <curl/curl.h>

#include <sys/epoll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <Networking/Http/HttpClient.h>
#include <Networking/Http/TransferLoop.h>

#include "Support/DelayServerProcess.h"
#include "Support/Paired.h"
#include "Support/RawEasy.h"
#include "Support/Results.h"

namespace {

using namespace Velgar::Networking;
using OrbBench::format;
using OrbBench::formatRatio;
using OrbBench::printResult;

constexpr int requestCount = 1000;
constexpr int inFlight = 100;
constexpr std::size_t bodySize = 1024;
const char* const delayedPath = "/wait/50/1024";
// Long enough for 10,000 connections to be set up while the first still waits.
const char* const heldPath = "/wait/3000/1024";
constexpr int largestCount = 10000;

// The whole process: the servers' time is the child's.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The user part of it: the library's and libcurl's own work, without the
// kernel's.
double userSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Each transfer holds a socket, and the servers' ends are the child's.
void raiseOpenFileLimit(rlim_t needed) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
        std::fprintf(stderr,
                     "bench_loop: %lu transfers at once need %lu open files, and the hard limit is %lu: raise it"
                     " (ulimit -Hn, or LimitNOFILE for a service) and run again\n",
                     static_cast<unsigned long>(largestCount), static_cast<unsigned long>(needed),
                     static_cast<unsigned long>(limit.rlim_max));
        std::exit(1);
    }
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = needed;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::perror("bench_loop: cannot raise the open-file limit");
            std::exit(1);
        }
    }
}

bool answered(const Response& response, std::size_t size) {
    return response.error.code == ErrorCode::Ok && response.statusCode == 200 && response.text.size() == size;
}

// Plain HTTP figures speak HTTP/1.1 on both sides, so that neither waits to
// see whether a connection multiplexes.
std::unique_ptr<IHttpClient> reusingClient(const std::string& caFile = "") {
    ClientSettings settings;
    settings.reuseConnections = true;
    settings.tls.caFile = caFile;
    settings.httpVersion = caFile.empty() ? HttpVersion::Http1_1 : HttpVersion::Automatic;
    return createHttpClient(HttpClientType::Cpr, settings);
}

void setUpRaw(CURL* easy, const std::string& url, OrbBench::Body& body, std::string& headers) {
    OrbBench::setUpLikeTheClient(easy, url, "", body, headers);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
}

// `total` GETs of `url` through `client` on `loop`, `most` at a time: each
// completion starts the next, as a program that keeps a window does.
bool loopRun(IHttpClient& client, TransferLoop& loop, const std::string& url, int total, int most,
             const std::function<void()>& whileRunning = nullptr) {
    Request request;
    request.url = Url(url);
    const Options options;
    int started = 0;
    int succeeded = 0;
    std::function<void()> startOne = [&] {
        ++started;
        client.start(loop, request, "GET", "", options, [&](Response response) {
            succeeded += answered(response, bodySize) ? 1 : 0;
            if (started < total) {
                startOne();
            }
        });
    };
    for (int i = 0; i < most && started < total; ++i) {
        startOne();
    }
    if (whileRunning) {
        while (!loop.runFor(std::chrono::milliseconds(20))) {
            whileRunning();
        }
    } else {
        loop.run();
    }
    return succeeded == total;
}

// One raw transfer: its handle (CURLOPT_PRIVATE points back here) and what
// it received.
struct RawSlot {
    CURL* easy = nullptr;
    OrbBench::Body body;
    std::string headers;
};

// When `message` tells of a transfer's end: takes it off `multi`, counts it
// in `succeeded` when it brought the whole body, and returns its slot.
RawSlot* takeDone(CURLM* multi, const CURLMsg& message, int& succeeded) {
    if (message.msg != CURLMSG_DONE) {
        return nullptr;
    }
    RawSlot* slot = nullptr;
    curl_easy_getinfo(message.easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&slot));
    long status = 0;
    curl_easy_getinfo(slot->easy, CURLINFO_RESPONSE_CODE, &status);
    succeeded += message.data.result == CURLE_OK && status == 200 && slot->body.text.size() == bodySize;
    curl_multi_remove_handle(multi, slot->easy);
    return slot;
}

// The raw side of the first figure: curl_multi with `most` easy handles, each
// added again for the next request once its transfer is done. The multi
// handle and its connections are kept from call to call, as the library's
// loop and client keep theirs.
class RawMulti {
public:
    explicit RawMulti(int most) : multi_(curl_multi_init()) {
        for (int i = 0; i < most; ++i) {
            slots_.push_back(std::make_unique<RawSlot>());
        }
    }
    ~RawMulti() {
        for (auto& slot : slots_) {
            curl_easy_cleanup(slot->easy);
        }
        curl_multi_cleanup(multi_);
    }
    RawMulti(const RawMulti&) = delete;
    RawMulti& operator=(const RawMulti&) = delete;

    bool run(const std::string& url, int total) {
        int started = 0;
        int succeeded = 0;
        auto add = [&](RawSlot& slot) {
            if (slot.easy == nullptr) {
                slot.easy = curl_easy_init();
                setUpRaw(slot.easy, url, slot.body, slot.headers);
                curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
            }
            slot.body.text.clear();
            slot.body.text.shrink_to_fit();
            slot.headers.clear();
            curl_multi_add_handle(multi_, slot.easy);
            ++started;
        };
        for (auto& slot : slots_) {
            if (started < total) {
                add(*slot);
            }
        }
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                RawSlot* slot = takeDone(multi_, *message, succeeded);
                if (slot != nullptr && started < total) {
                    add(*slot);
                    running = 1;
                }
            }
            if (running > 0) {
                curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
            }
        }
        return succeeded == total;
    }

private:
    CURLM* multi_;
    std::vector<std::unique_ptr<RawSlot>> slots_;
};

// The raw floor of the scaling figure: `count` easy handles at once on a
// fresh multi handle driven through libcurl's socket interface and epoll, as
// an event loop drives it (curl_multi_perform would visit every handle on
// every call).
bool rawSocketRun(const std::string& url, int count) {
    using Clock = std::chrono::steady_clock;
    struct Driver {
        int epoll = ::epoll_create1(EPOLL_CLOEXEC);
        // When libcurl wants CURL_SOCKET_TIMEOUT; none while it wants none.
        std::optional<Clock::time_point> deadline;
    } driver;
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION,
                      +[](CURL*, curl_socket_t socket, int what, void* user, void*) -> int {
                          auto* driver = static_cast<Driver*>(user);
                          epoll_event event{};
                          event.data.fd = socket;
                          event.events = (what == CURL_POLL_IN || what == CURL_POLL_INOUT ? EPOLLIN : 0u) |
                                         (what == CURL_POLL_OUT || what == CURL_POLL_INOUT ? EPOLLOUT : 0u);
                          if (what == CURL_POLL_REMOVE) {
                              ::epoll_ctl(driver->epoll, EPOLL_CTL_DEL, socket, nullptr);
                          } else if (::epoll_ctl(driver->epoll, EPOLL_CTL_MOD, socket, &event) != 0) {
                              ::epoll_ctl(driver->epoll, EPOLL_CTL_ADD, socket, &event);
                          }
                          return 0;
                      });
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, &driver);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, +[](CURLM*, long timeoutMs, void* user) -> int {
        auto& deadline = static_cast<Driver*>(user)->deadline;
        deadline.reset();
        if (timeoutMs >= 0) {
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        }
        return 0;
    });
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, &driver);
    std::vector<RawSlot> slots(static_cast<std::size_t>(count));
    for (RawSlot& slot : slots) {
        slot.easy = curl_easy_init();
        setUpRaw(slot.easy, url, slot.body, slot.headers);
        curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
        curl_multi_add_handle(multi, slot.easy);
    }
    int running = count;
    int succeeded = 0;
    std::vector<epoll_event> events(1024);
    while (running > 0) {
        long wait = 1000;
        if (driver.deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*driver.deadline - Clock::now());
            wait = std::max(0L, std::min(wait, static_cast<long>(left.count())));
        }
        const int ready = ::epoll_wait(driver.epoll, events.data(), static_cast<int>(events.size()),
                                       static_cast<int>(wait));
        if (driver.deadline && Clock::now() >= *driver.deadline) {
            driver.deadline.reset();
            curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        for (int i = 0; i < ready; ++i) {
            const int mask = ((events[i].events & EPOLLIN) != 0 ? CURL_CSELECT_IN : 0) |
                             ((events[i].events & EPOLLOUT) != 0 ? CURL_CSELECT_OUT : 0) |
                             ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0 ? CURL_CSELECT_ERR : 0);
            curl_multi_socket_action(multi, events[i].data.fd, mask, &running);
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            takeDone(multi, *message, succeeded);
        }
    }
    for (RawSlot& slot : slots) {
        curl_easy_cleanup(slot.easy);
    }
    curl_multi_cleanup(multi);
    ::close(driver.epoll);
    return succeeded == count;
}

// The library's blocking calls, `threads` at once, sharing one client.
bool blockingRun(IHttpClient& client, const std::string& url, int total, int threads) {
    Request request;
    request.url = Url(url);
    std::atomic<int> next{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            while (next.fetch_add(1) < total) {
                succeeded += answered(client.get(request, Options()), bodySize) ? 1 : 0;
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    return succeeded.load() == total;
}


// A call's CPU time, kept per call, so that the ratio of each pair of
// pairedRun (one pair a block) can be taken as its wall ratio is.
template <typename Call>
auto timedCpu(std::vector<double>& seconds, Call call) {
    return [&seconds, call]() mutable {
        const double start = cpuSeconds();
        const bool ok = call();
        seconds.push_back(cpuSeconds() - start);
        return ok;
    };
}

// "1.12x (110.3 ms vs 98.2 ms CPU; blocks 1.05-1.20x)", from the per-call
// CPU times of both sides (the warm-up first, left out).
std::string describeCpu(const std::vector<double>& first, const std::vector<double>& second, double& median) {
    std::vector<double> ratios;
    double firstTotal = 0;
    double secondTotal = 0;
    for (std::size_t i = 1; i < first.size() && i < second.size(); ++i) {
        ratios.push_back(first[i] / second[i]);
        firstTotal += first[i];
        secondTotal += second[i];
    }
    if (ratios.empty()) {
        median = 0;
        return "no measurement";
    }
    std::sort(ratios.begin(), ratios.end());
    median = ratios[ratios.size() / 2];
    const double calls = static_cast<double>(ratios.size());
    return formatRatio(median) + format(" (%.1f ms", firstTotal / calls * 1e3) +
           format(" vs %.1f ms CPU", secondTotal / calls * 1e3) + format("; blocks %.2f", ratios.front()) +
           format("-%.2fx)", ratios.back());
}

void againstRawMulti(OrbBench::DelayServerProcess& servers, int repetitions) {
    const std::unique_ptr<IHttpClient> client = reusingClient();
    TransferLoop loop;
    RawMulti raw(inFlight);
    const std::string libraryUrl = servers.url(0, delayedPath);
    const std::string rawUrl = servers.url(1, delayedPath);
    std::vector<double> libraryCpu;
    std::vector<double> rawCpu;
    const OrbBench::PairedResult wall = OrbBench::pairedRun(
        timedCpu(libraryCpu, [&] { return loopRun(*client, loop, libraryUrl, requestCount, inFlight); }),
        timedCpu(rawCpu, [&] { return raw.run(rawUrl, requestCount); }), std::max(11, repetitions), 1);
    const std::string what = "Loop, 1,000 GETs of 1 KiB answered after 50 ms, 100 in flight on one thread, library vs raw"
                             " curl_multi";
    printResult(what + " (wall)", OrbBench::describe(wall), "<= 1.10x", wall.ok && wall.ratio <= 1.10);
    double cpuRatio = 0;
    const std::string cpu = describeCpu(libraryCpu, rawCpu, cpuRatio);
    printResult(what + " (CPU)", wall.ok ? cpu : "a call failed", "<= 1.30x", wall.ok && cpuRatio <= 1.30);
}

void againstBlockingThreads(OrbBench::DelayServerProcess& servers, int repetitions) {
    const std::unique_ptr<IHttpClient> client = reusingClient();
    TransferLoop loop;
    const std::string loopUrl = servers.url(2, delayedPath);
    const std::string blockingUrl = servers.url(3, delayedPath);
    const OrbBench::PairedResult result = OrbBench::pairedRun(
        [&] { return loopRun(*client, loop, loopUrl, requestCount, inFlight); },
        [&] { return blockingRun(*client, blockingUrl, requestCount, 8); }, repetitions, 1);
    const double speedUp = result.ok ? 1.0 / result.ratio : 0;
    printResult("Loop, 1,000 GETs of 1 KiB answered after 50 ms, 100 in flight on one thread vs the library's"
                " blocking calls from 8 threads (speed-up, wall)",
                OrbBench::describe(result, true), ">= 10.00x", result.ok && speedUp >= 10.0);
}

// Every transfer in flight at once, each run on a fresh loop and client (the
// library) or multi handle (raw libcurl), each contender on a server port of
// its own: the library with 100, 1,000 and 10,000, raw libcurl with 100 and
// 10,000.
void scaling(OrbBench::DelayServerProcess& servers, int repetitions) {
    struct Contender {
        int count;
        bool raw;
        std::vector<double> cpuPerTransfer;
        std::vector<double> userPerTransfer;
        std::vector<double> wall;
        std::size_t peakWaiting = 0;
    };
    std::vector<Contender> contenders = {{100, false, {}, {}, {}}, {1000, false, {}, {}, {}},
                                         {largestCount, false, {}, {}, {}}, {100, true, {}, {}, {}},
                                         {largestCount, true, {}, {}, {}}};
    auto server = [](std::size_t i) { return 4 + static_cast<int>(i); };
    auto once = [&](std::size_t i, const std::function<void()>& whileRunning = nullptr) {
        const std::string url = servers.url(server(i), heldPath);
        if (contenders[i].raw) {
            return rawSocketRun(url, contenders[i].count);
        }
        const std::unique_ptr<IHttpClient> client = reusingClient();
        TransferLoop loop;
        return loopRun(*client, loop, url, contenders[i].count, contenders[i].count, whileRunning);
    };

    // The first run, of the library's largest count, from a process that has
    // done little else yet, gives the memory: what its transfers and their
    // connections hold at the peak.
    const std::size_t largest = 2;
    const double before = residentMiB();
    double peak = before;
    bool ok = once(largest, [&] { peak = std::max(peak, residentMiB()); });
    // The warm-up of the others.
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        ok = (i == largest || once(i)) && ok;
    }
    std::mt19937 order(20261230);
    std::vector<std::size_t> sequence(contenders.size());
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        sequence[i] = i;
    }
    for (int repetition = 0; repetition < repetitions && ok; ++repetition) {
        std::shuffle(sequence.begin(), sequence.end(), order);
        for (const std::size_t i : sequence) {
            Contender& contender = contenders[i];
            servers.reset();
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = cpuSeconds();
            const double userStart = userSeconds();
            ok = once(i) && ok;
            contender.cpuPerTransfer.push_back((cpuSeconds() - cpuStart) / contender.count * 1e6);
            contender.userPerTransfer.push_back((userSeconds() - userStart) / contender.count * 1e6);
            contender.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            contender.peakWaiting = std::max(contender.peakWaiting, servers.peakWaiting(server(i)));
        }
    }
    if (!ok) {
        printResult("Loop, 10,000 transfers in flight at once", "a transfer failed", "-", false);
        return;
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    for (const Contender& contender : contenders) {
        printResult(std::string(contender.raw ? "Raw curl_multi (socket interface), " : "Loop, ") +
                        std::to_string(contender.count) +
                        " transfers in flight at once (each answered after 3 s), CPU per transfer",
                    format("%.1f us", median(contender.cpuPerTransfer)) +
                        format(" (%.1f us of it user time", median(contender.userPerTransfer)) +
                        format("; wall %.2f s", median(contender.wall)) +
                        format("; %.0f held at once by the server)", static_cast<double>(contender.peakWaiting)),
                    "", true);
    }
    auto perTransfer = [&](std::size_t i) { return median(contenders[i].cpuPerTransfer); };
    auto userPerTransfer = [&](std::size_t i) { return median(contenders[i].userPerTransfer); };
    const double ratio = perTransfer(2) / perTransfer(0);
    printResult("Loop, CPU per transfer, 10,000 vs 100 in flight at once (1,000 vs 100; raw curl_multi's own 10,000"
                " vs 100)",
                formatRatio(ratio) + " (" + formatRatio(perTransfer(1) / perTransfer(0)) + "; raw " +
                    formatRatio(perTransfer(4) / perTransfer(3)) + ")",
                "<= 1.50x", ratio <= 1.50);
    printResult("Loop, user CPU per transfer, 10,000 vs 100 in flight at once (raw curl_multi's own in brackets)",
                formatRatio(userPerTransfer(2) / userPerTransfer(0)) + " (raw " +
                    formatRatio(userPerTransfer(4) / userPerTransfer(3)) + ")",
                "", true);
    printResult("Loop vs raw curl_multi (socket interface), CPU per transfer with 10,000 in flight at once (user"
                " CPU in brackets)",
                formatRatio(perTransfer(2) / perTransfer(4)) + format(" (%.1f us", perTransfer(2)) +
                    format(" vs %.1f us; ", perTransfer(4)) + formatRatio(userPerTransfer(2) / userPerTransfer(4)) +
                    ")",
                "", true);
    printResult("Loop, memory per transfer in flight, 10,000 at once (its connection included)",
                format("%.1f KiB", (peak - before) * 1024.0 / largestCount) +
                    format(" (%.1f MiB in all)", peak - before),
                "", true);
}

// 100 transfers at once to one HTTPS host that offers HTTP/2: one
// connection carries them all when they wait for it to multiplex.
void http2Connections(const std::string& httpsUrl, const std::string& statusUrl) {
    const char* bundle = std::getenv("ORB_BENCH_CA_BUNDLE");
    const std::unique_ptr<IHttpClient> client = reusingClient(bundle != nullptr ? bundle : "");
    const std::unique_ptr<IHttpClient> statusClient = createHttpClient(HttpClientType::Cpr);
    Request status;
    status.url = Url(statusUrl);
    // nginx's stub_status: "Active connections: 1 \nserver accepts handled requests\n 12 12 30 ..."
    auto accepted = [&]() -> long {
        const Response response = statusClient->get(status, Options());
        const auto line = response.text.find("requests\n");
        return line == std::string::npos ? -1 : std::strtol(response.text.c_str() + line + 9, nullptr, 10);
    };
    TransferLoop loop;
    Request request;
    request.url = Url(httpsUrl);
    int succeeded = 0;
    int http2 = 0;
    const long before = accepted();
    for (int i = 0; i < inFlight; ++i) {
        client->start(loop, request, "GET", "", Options(), [&](Response response) {
            succeeded += response.error.code == ErrorCode::Ok && response.statusCode == 200 ? 1 : 0;
            http2 += response.statusLine.rfind("HTTP/2", 0) == 0 ? 1 : 0;
        });
    }
    loop.run();
    // The status request's own new connection is one of those counted.
    const long connections = accepted() - before - 1;
    const bool ok = before >= 0 && succeeded == inFlight;
    printResult("Loop, 100 HTTPS GETs at once to one host offering HTTP/2 (nginx), connections it accepted",
                ok ? format("%.0f", static_cast<double>(connections)) +
                         format(" (%.0f of 100 answered over HTTP/2)", http2)
                   : "a transfer failed",
                "1", ok && connections == 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: the servers are a forked child.
    OrbBench::DelayServerProcess servers(9);
    raiseOpenFileLimit(static_cast<rlim_t>(largestCount) + 512);
    const char* repetitionsText = std::getenv("ORB_BENCH_REPETITIONS");
    const int repetitions = std::max(3, repetitionsText != nullptr ? std::atoi(repetitionsText) : 5);
    againstRawMulti(servers, repetitions);
    againstBlockingThreads(servers, repetitions);
    scaling(servers, 3);
    if (argc == 3) {
        http2Connections(argv[1], argv[2]);
    } else {
        std::printf("(no HTTPS URL and nginx status URL given: the HTTP/2 figure is left out)\n");
    }
    return 0;
}
