#include <Networking/Adapters/Detail/RetryDelay.h>

#include <Networking/Detail/FieldText.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include <curl/curl.h>

namespace Velgar::Networking::detail {
namespace {

// Longer than any wait worth having, short enough for every conversion below.
constexpr long long longestWaitMs = 1000LL * 60 * 60 * 24 * 365;

// The date libcurl reads from `text`, in seconds since 1970; -1 for none.
long long curlDate(const std::string& text) {
#if defined(ORB_CURL_64BIT_TIME_T)
    // This libcurl has a 64-bit time_t where the library's is 32 bits
    // (mingw-w64 on i686): its result fills EDX:EAX, and a date after 2038
    // needs both halves.
    using WideGetDate = long long (*)(const char*, const long long*);
    const auto getDate = reinterpret_cast<WideGetDate>(reinterpret_cast<void (*)()>(&curl_getdate));
    return getDate(text.c_str(), nullptr);
#else
    return static_cast<long long>(curl_getdate(text.c_str(), nullptr));
#endif
}

}  // namespace

std::chrono::milliseconds backoffDelay(const RetryPolicy& policy, int retry, double fraction) {
    const double cap = std::min(static_cast<double>(policy.maxDelay.count()),
                                static_cast<double>(longestWaitMs));
    double delay = static_cast<double>(policy.initialDelay.count()) *
                   std::pow(policy.multiplier, static_cast<double>(retry - 1));
    // Comparisons written so that NaN falls to the first branch.
    if (!(delay > 0) || !(cap > 0)) {
        return std::chrono::milliseconds(0);
    }
    if (!(delay < cap)) {
        delay = cap;
    }
    // Full jitter: anywhere between no wait and the capped delay.
    if (policy.jitter) {
        delay *= fraction;
    }
    return std::chrono::milliseconds(static_cast<long long>(delay));
}

std::optional<std::chrono::milliseconds> retryAfter(const HeaderMap& headers,
                                                    std::chrono::system_clock::time_point now,
                                                    std::chrono::milliseconds longest) {
    using std::chrono::milliseconds;
    const auto field = headers.find("Retry-After");
    if (field == headers.end()) {
        return std::nullopt;
    }
    const std::string text(trimmed(field->second));
    if (text.empty()) {
        return std::nullopt;
    }
    const long long cap = std::max<long long>(0, longest.count());
    // Waits of more whole seconds than this are the cap; fewer fit in a count
    // of milliseconds.
    const long long capSeconds = cap / 1000;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        long long seconds = 0;
        for (char digit : text) {
            seconds = seconds * 10 + (digit - '0');
            if (seconds > capSeconds) {
                return milliseconds(cap);
            }
        }
        return milliseconds(std::min(seconds * 1000, cap));
    }
    // libcurl reads the three date forms HTTP allows (RFC 9110 section 5.6.7).
    const long long date = curlDate(text);
    if (date == -1) {
        return std::nullopt;
    }
    // In whole seconds first: a far date overflows a clock's finer count
    // (system_clock::from_time_t after the year 2262).
    const long long nowMs =
        std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
    const long long nowSeconds = nowMs / 1000;
    const long long dateSeconds = date;
    if (dateSeconds <= nowSeconds) {
        return milliseconds(0);
    }
    if (dateSeconds - nowSeconds > capSeconds) {
        return milliseconds(cap);
    }
    const long long wait = (dateSeconds - nowSeconds) * 1000 - (nowMs - nowSeconds * 1000);
    return milliseconds(std::min(std::max(wait, 0LL), cap));
}

}  // namespace Velgar::Networking::detail
