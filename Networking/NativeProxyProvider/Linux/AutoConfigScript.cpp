#include <Networking/NativeProxyProvider/Linux/AutoConfigScript.h>

#include <Networking/NativeProxyProvider/ProxyLookup.h>

#include <duktape.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

// The engine's hooks (DuktapeEngine.cpp): the checks it calls between
// instructions and on every call or regular-expression step, and the stop.
extern "C" int orbDuktapeTimedOut(void* heapUserData);
extern "C" int orbDuktapeNativeCheck(void);
extern "C" void orbDuktapeStop(void* context);

namespace Velgar::Networking::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Why a run was stopped; the first reason stays.
enum class Stop { None, Time, Memory };

// What the allocator and the checks share with one run.
struct HeapState {
    std::size_t used = 0;
    std::size_t cap = 0;
    Clock::time_point deadline;
    Stop stop = Stop::None;
    void* context = nullptr;
    // Calls since the clock was last read.
    unsigned sinceClock = 0;

    // Once stopped, every check fails and every allocation is refused until
    // the run has unwound.
    void stopFor(Stop reason) {
        if (stop == Stop::None) {
            stop = reason;
            if (context != nullptr) {
                orbDuktapeStop(context);
            }
        }
    }
    // Reads the clock on every `every`-th call; true once stopped.
    bool stopped(unsigned every) {
        if (stop == Stop::None && ++sinceClock >= every) {
            sinceClock = 0;
            if (Clock::now() >= deadline) {
                stopFor(Stop::Time);
            }
        }
        return stop != Stop::None;
    }
};

// The run on this thread, for the check that has no user data of its own.
thread_local HeapState* runningHeap = nullptr;

// Every block carries its size in front, so that the total can be kept.
constexpr std::size_t blockHeader = alignof(std::max_align_t);

// A large block costs more than a clock reading, a small one less.
constexpr std::size_t largeBlock = 4096;
constexpr unsigned allocationsPerClockReading = 32;

// The size is stored at the start of the header, blockHeader bytes before the pointer the engine
// holds. Valid only for non-null pointers handed out by heapAlloc or heapRealloc.
std::size_t& blockSize(void* block) {
    return *static_cast<std::size_t*>(static_cast<void*>(static_cast<char*>(block) - blockHeader));
}

// Whether `growth` more bytes are refused: past the deadline, or beyond the
// cap. Either stops the run, so that a script that catches the error and
// goes on allocating is not collected for again and again.
bool refused(HeapState& state, std::size_t growth) {
    if (state.stopped(growth >= largeBlock ? 1 : allocationsPerClockReading)) {
        return true;
    }
    if (growth > state.cap - state.used) {
        state.stopFor(Stop::Memory);
        return true;
    }
    return false;
}

void* heapAlloc(void* userData, duk_size_t size) {
    auto& state = *static_cast<HeapState*>(userData);
    if (size == 0 || refused(state, size)) {
        return nullptr;
    }
    char* raw = static_cast<char*>(std::malloc(size + blockHeader));
    if (raw == nullptr) {
        return nullptr;
    }
    state.used += size;
    void* block = raw + blockHeader;
    blockSize(block) = size;
    return block;
}

void heapFree(void* userData, void* block) {
    if (block == nullptr) {
        return;
    }
    // The size has to be read before the block is freed, as it lives in the same allocation.
    static_cast<HeapState*>(userData)->used -= blockSize(block);
    std::free(static_cast<char*>(block) - blockHeader);
}

void* heapRealloc(void* userData, void* block, duk_size_t size) {
    auto& state = *static_cast<HeapState*>(userData);
    if (block == nullptr) {
        return heapAlloc(userData, size);
    }
    if (size == 0) {
        heapFree(userData, block);
        return nullptr;
    }
    const std::size_t old = blockSize(block);
    if (size > old && refused(state, size - old)) {
        return nullptr;
    }
    char* raw = static_cast<char*>(std::realloc(static_cast<char*>(block) - blockHeader,
                                                size + blockHeader));
    if (raw == nullptr) {
        return nullptr;
    }
    state.used = state.used - old + size;
    void* moved = raw + blockHeader;
    blockSize(moved) = size;
    return moved;
}

// Every call runs protected, so this is reached only by a fault inside the
// engine itself.
void heapFatal(void*, const char* message) {
    // Duktape does not allow its fatal handler to return, hence the abort.
    std::fprintf(stderr, "Duktape fatal error: %s\n", message ? message : "");
    std::abort();
}

bool isIpv4Literal(const char* text) {
    in_addr address{};
    return inet_pton(AF_INET, text, &address) == 1;
}

bool endsWith(const char* text, const char* suffix) {
    const std::size_t length = std::strlen(text);
    const std::size_t suffixLength = std::strlen(suffix);
    // The length test comes first, as a suffix longer than the text would put the pointer before
    // its start. Case is ignored: "A.LocalHost" ends with ".localhost".
    return length >= suffixLength && strcasecmp(text + length - suffixLength, suffix) == 0;
}

// The first IPv4 address of `host`, looked up within what is left of the
// run's time. A lookup still under way then is given up: its record stays
// with the resolver's own thread, which may still be writing it.
addrinfo* lookUpInTime(const char* host) {
    struct Lookup {
        std::string name;
        addrinfo hints{};
        gaicb request{};
    };
    auto lookup = std::make_unique<Lookup>();
    lookup->name = host;
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
        return nullptr;
    }
    const Clock::time_point deadline =
        runningHeap != nullptr ? runningHeap->deadline : Clock::now() + std::chrono::seconds(1);
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>((left - seconds) / std::chrono::nanoseconds(1))};
        if (gai_suspend(requests, 1, &wait) == EAI_AGAIN) {
            if (gai_cancel(&lookup->request) != EAI_CANCELED) {
                lookup.release();
            }
            return nullptr;
        }
    }
    return gai_error(&lookup->request) == 0 ? lookup->request.ar_result : nullptr;
}

// The IPv4 address of `host` in `out`, false when there is none. Names
// reserved for testing and documentation (RFC 2606, RFC 6761) are answered
// without a lookup, so scripts run against them never wait for a resolver.
bool resolve(const char* host, char (&out)[INET_ADDRSTRLEN]) {
    if (isIpv4Literal(host)) {
        std::snprintf(out, sizeof out, "%s", host);
        return true;
    }
    if (strcasecmp(host, "localhost") == 0 || endsWith(host, ".localhost")) {
        std::snprintf(out, sizeof out, "127.0.0.1");
        return true;
    }
    for (const char* reserved : {"test", ".test", "invalid", ".invalid", "example", ".example"}) {
        if (reserved[0] == '.' ? endsWith(host, reserved) : strcasecmp(host, reserved) == 0) {
            return false;
        }
    }
    addrinfo* found = lookUpInTime(host);
    if (found == nullptr) {
        return false;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool written = inet_ntop(AF_INET, &address->sin_addr, out, sizeof out) != nullptr;
    freeaddrinfo(found);
    return written;
}

// Natives push nothing but plain values: Duktape reports errors by a long
// jump, which must not cross a C++ object with a destructor.
duk_ret_t dnsResolveNative(duk_context* context) {
    // Converts the argument in place on the engine's stack, which keeps the text alive while it is
    // used. The function is registered with one argument, so index 0 exists even when the script
    // passes none.
    const char* host = duk_safe_to_string(context, 0);
    char address[INET_ADDRSTRLEN];
    if (resolve(host, address)) {
        duk_push_string(context, address);
    } else {
        // A null is what the isResolvable and isInNet helpers test for to recognise a name without
        // an address.
        duk_push_null(context);
    }
    // Tells the engine that the value on top of the stack is the result; 0 would make the call
    // return undefined.
    return 1;
}

// The first IPv4 address of an interface that is up and not the loopback,
// else 127.0.0.1; no name is looked up.
duk_ret_t myIpAddressNative(duk_context* context) {
    char address[INET_ADDRSTRLEN] = "127.0.0.1";
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
            // An interface may be listed without an address, so the pointer is tested before its
            // family is read.
            if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
                (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
                inet_ntop(AF_INET, &in->sin_addr, address, sizeof address);
                break;
            }
        }
        // Freed before the push below, because a push that fails leaves this function by a long
        // jump and would leak the list.
        freeifaddrs(interfaces);
    }
    duk_push_string(context, address);
    return 1;
}

// The helpers every PAC script may call, written against the Netscape
// definitions. A trailing "GMT" argument selects UTC for the date and time
// ranges.
constexpr const char helpers[] = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  host = String(host); domain = String(domain);
  return host.length >= domain.length &&
         host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
  host = String(host); hostdom = String(hostdom);
  return host === hostdom ||
         (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0);
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function __ipv4(text) {
  var m = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(String(text));
  if (!m) return null;
  var value = 0;
  for (var i = 1; i <= 4; i++) {
    var part = Number(m[i]);
    if (part > 255) return null;
    value = value * 256 + part;
  }
  return value;
}
function isInNet(host, pattern, mask) {
  var address = __ipv4(host);
  if (address === null) {
    var resolved = dnsResolve(host);
    address = resolved === null ? null : __ipv4(resolved);
  }
  var p = __ipv4(pattern), m = __ipv4(mask);
  if (address === null || p === null || m === null) return false;
  return ((address & m) >>> 0) === ((p & m) >>> 0);
}
function shExpMatch(text, pattern) {
  var source = String(pattern).replace(/[.+^${}()|[\]\\\/]/g, '\\$&')
                              .replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + source + '$').test(String(text));
}
function __rangeArgs(args) {
  var list = Array.prototype.slice.call(args);
  var gmt = list.length > 0 && list[list.length - 1] === 'GMT';
  if (gmt) list.pop();
  return { values: list, now: new Date(), gmt: gmt };
}
function __inRange(value, low, high, highExclusive) {
  if (low <= high) return value >= low && (highExclusive ? value < high : value <= high);
  return value >= low || (highExclusive ? value < high : value <= high);
}
var __days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN',
                'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function weekdayRange() {
  var a = __rangeArgs(arguments);
  var first = __days.indexOf(a.values[0]);
  var last = a.values.length > 1 ? __days.indexOf(a.values[1]) : first;
  if (first < 0 || last < 0) return false;
  var today = a.gmt ? a.now.getUTCDay() : a.now.getDay();
  return __inRange(today, first, last, false);
}
function dateRange() {
  var a = __rangeArgs(arguments);
  var now = a.now;
  var today = { day: a.gmt ? now.getUTCDate() : now.getDate(),
                month: a.gmt ? now.getUTCMonth() : now.getMonth(),
                year: a.gmt ? now.getUTCFullYear() : now.getFullYear() };
  function field(v) {
    if (typeof v === 'string' && __months.indexOf(v) >= 0)
      return { kind: 'month', value: __months.indexOf(v) };
    var n = Number(v);
    if (isNaN(n)) return null;
    return n > 31 ? { kind: 'year', value: n } : { kind: 'day', value: n };
  }
  var fields = a.values.map(field);
  if (fields.length === 0 || fields.some(function (f) { return f === null; })) return false;
  if (fields.length === 1) return today[fields[0].kind] === fields[0].value;
  if (fields.length % 2 !== 0) return false;
  var half = fields.length / 2;
  var scale = { year: 10000, month: 100, day: 1 };
  function key(list, source) {
    var total = 0;
    for (var i = 0; i < list.length; i++)
      total += scale[list[i].kind] * (source ? source[list[i].kind] : list[i].value);
    return total;
  }
  var low = fields.slice(0, half), high = fields.slice(half);
  return __inRange(key(low, today), key(low), key(high), false);
}
function timeRange() {
  var a = __rangeArgs(arguments);
  var v = a.values.map(Number);
  var now = a.now;
  var h = a.gmt ? now.getUTCHours() : now.getHours();
  var m = a.gmt ? now.getUTCMinutes() : now.getMinutes();
  var s = a.gmt ? now.getUTCSeconds() : now.getSeconds();
  if (v.length === 1) return h === v[0];
  if (v.length === 2) return __inRange(h, v[0], v[1], true);
  if (v.length === 4) return __inRange(h * 60 + m, v[0] * 60 + v[1], v[2] * 60 + v[3], false);
  if (v.length === 6)
    return __inRange(h * 3600 + m * 60 + s, v[0] * 3600 + v[1] * 60 + v[2],
                     v[3] * 3600 + v[4] * 60 + v[5], false);
  return false;
}
)JS";

class Heap {
public:
    explicit Heap(const AutoConfigLimits& limits) : outer_(runningHeap) {
        state_.cap = limits.memory;
        state_.deadline = Clock::now() + limits.time;
        runningHeap = &state_;
        context_ = duk_create_heap(&heapAlloc, &heapRealloc, &heapFree, &state_, &heapFatal);
        if (context_ == nullptr) {
            runningHeap = outer_;
            throw std::runtime_error(": the auto-config script engine could not start");
        }
        state_.context = context_;
    }
    ~Heap() {
        duk_destroy_heap(context_);
        runningHeap = outer_;
    }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    duk_context* context() const { return context_; }

    // The error on the top of the stack, said in the words that fit its cause.
    // `beforeTheCall`: no URL would have fared better.
    [[noreturn]] void fail(const char* stage, bool beforeTheCall) const {
        std::string reason;
        if (state_.stop == Stop::Time) {
            reason = "ran out of time";
        } else if (state_.stop == Stop::Memory) {
            reason = "ran out of memory";
        } else {
            std::string text = duk_safe_to_string(context_, -1);
            if (text.size() > 200) {
                text = text.substr(0, 200) + "...";
            }
            reason = std::string(stage) + ": " + text;
        }
        throw AutoConfigScriptError(": the auto-config script " + reason, beforeTheCall);
    }

private:
    HeapState state_;
    HeapState* outer_;
    duk_context* context_ = nullptr;
};

// The run itself, on the thread that calls it.
std::string evaluate(const std::string& script, const std::string& url, const std::string& host,
                     const AutoConfigLimits& limits) {
    Heap heap(limits);
    duk_context* context = heap.context();
    duk_push_c_function(context, &dnsResolveNative, 1);
    duk_put_global_string(context, "dnsResolve");
    duk_push_c_function(context, &myIpAddressNative, 0);
    duk_put_global_string(context, "myIpAddress");
    if (duk_peval_lstring(context, helpers, sizeof helpers - 1) != 0) {
        heap.fail("helpers failed", true);
    }
    duk_pop(context);
    if (duk_pcompile_lstring(context, 0, script.data(), script.size()) != 0) {
        heap.fail("does not compile", true);
    }
    if (duk_pcall(context, 0) != 0) {
        heap.fail("threw", true);
    }
    duk_pop(context);
    if (!duk_get_global_string(context, "FindProxyForURL") || !duk_is_function(context, -1)) {
        throw AutoConfigScriptError(": the auto-config script defines no FindProxyForURL", true);
    }
    duk_push_lstring(context, url.data(), url.size());
    duk_push_lstring(context, host.data(), host.size());
    if (duk_pcall(context, 2) != 0) {
        heap.fail("threw", false);
    }
    if (!duk_is_string(context, -1)) {
        throw AutoConfigScriptError(": the auto-config script answered with no string", false);
    }
    duk_size_t length = 0;
    const char* answer = duk_get_lstring(context, -1, &length);
    return std::string(answer, length);
}

// What a run on a thread of its own shares with the caller, who may stop
// waiting before it ends.
struct Run {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::string answer;
    std::exception_ptr failure;
};

// Runs left behind by callers that stopped waiting and not ended yet.
std::atomic<int> runsLeftBehind{0};
constexpr int mostRunsLeftBehind = 2;

}  // namespace

AutoConfigScriptError::AutoConfigScriptError(const std::string& what, bool forEveryUrl)
    : std::runtime_error(what), forEveryUrl(forEveryUrl) {}

std::string runAutoConfigScript(const std::string& script, const std::string& url,
                                const std::string& host, const AutoConfigLimits& limits) {
    if (script.size() > maxAutoConfigScriptBytes) {
        throw AutoConfigScriptError(": the auto-config script is larger than 4 MiB", true);
    }
    if (runsLeftBehind.load() >= mostRunsLeftBehind) {
        throw std::runtime_error(
            ": the auto-config script engine is still busy with runs that ran out of time");
    }
    // The engine stops itself at its time bound in every case known; the
    // thread bounds the wait for the rest (a builtin such as sort that runs
    // long in native code).
    auto run = std::make_shared<Run>();
    std::thread worker([run, script, url, host, limits] {
        std::string answer;
        std::exception_ptr failure;
        try {
            answer = evaluate(script, url, host, limits);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(run->mutex);
        run->answer = std::move(answer);
        run->failure = failure;
        run->done = true;
        run->ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(run->mutex);
    if (!run->ended.wait_for(lock, limits.answerBound, [&run] { return run->done; })) {
        ++runsLeftBehind;
        lock.unlock();
        // The run ends by itself: its next instruction fails the time check.
        std::thread([worker = std::move(worker)]() mutable {
            worker.join();
            --runsLeftBehind;
        }).detach();
        throw AutoConfigScriptError(": the auto-config script ran out of time", false);
    }
    lock.unlock();
    worker.join();
    if (run->failure) {
        std::rethrow_exception(run->failure);
    }
    return run->answer;
}

std::string autoConfigAnswerToList(const std::string& answer) {
    std::istringstream entries(answer);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        std::istringstream words(entry);
        std::string kind;
        std::string address;
        words >> kind >> address;
        if (strcasecmp(kind.c_str(), "DIRECT") == 0) {
            return "";
        }
        const std::size_t colon = address.rfind(':');
        const bool hasPort =
            colon != std::string::npos && colon > 0 && colon + 1 < address.size() &&
            address.find_first_not_of("0123456789", colon + 1) == std::string::npos;
        if (strcasecmp(kind.c_str(), "PROXY") == 0 && hasPort &&
            address.find_first_of("=/;") == std::string::npos && address.find(':') == colon) {
            return address;
        }
    }
    throw AutoConfigScriptError(": the auto-config script's answer has no usable entry", false);
}

std::string autoConfigScriptUrl(const std::string& text) {
    const UrlText url = readUrlText(text);
    if (!url.readable) {
        return "";
    }
    std::string result = url.protocol + "://" + url.host;
    if (!url.port.empty()) {
        result += ":" + url.port;
    }
    return result + (url.path.empty() ? "/" : url.path);
}

}  // namespace Velgar::Networking::detail

extern "C" int orbDuktapeTimedOut(void* heapUserData) {
    return static_cast<Velgar::Networking::detail::HeapState*>(heapUserData)->stopped(1) ? 1 : 0;
}

// A backtracking expression takes a step per call here, a few nanoseconds.
extern "C" int orbDuktapeNativeCheck(void) {
    Velgar::Networking::detail::HeapState* state = Velgar::Networking::detail::runningHeap;
    return state != nullptr && state->stopped(1024) ? 1 : 0;
}
