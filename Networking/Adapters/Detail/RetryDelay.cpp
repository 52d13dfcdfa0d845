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
                                                    std::chrono::system_clock::time_point now) {
    const auto field = headers.find("Retry-After");
    if (field == headers.end()) {
        return std::nullopt;
    }
    const std::string text(trimmed(field->second));
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        long long seconds = 0;
        for (char digit : text) {
            seconds = seconds * 10 + (digit - '0');
            if (seconds * 1000 > longestWaitMs) {
                return std::chrono::milliseconds(longestWaitMs);
            }
        }
        return std::chrono::milliseconds(seconds * 1000);
    }
    // libcurl reads the three date forms HTTP allows (RFC 9110 section 5.6.7).
    const std::time_t date = curl_getdate(text.c_str(), nullptr);
    if (date == -1) {
        return std::nullopt;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::from_time_t(date) - now);
    if (wait.count() < 0) {
        return std::chrono::milliseconds(0);
    }
    return std::min(wait, std::chrono::milliseconds(longestWaitMs));
}

}  // namespace Velgar::Networking::detail
