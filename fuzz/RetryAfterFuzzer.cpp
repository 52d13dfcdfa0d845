// The retry policy's reading of Retry-After on arbitrary values, clocks and
// caps. Properties:
// - It never throws and never overflows (the sanitizers stop the run).
// - A wait, when there is one, lies between 0 and the cap (0 for a negative
//   cap), whatever the number's size or the date's year.
// - It is the exact wait clamped to the cap: delay-seconds times 1000, or the
//   gap to the date libcurl reads, each worked out here in 128-bit integers.
// Half of the inputs are dates built field by field, years far past 2262 and
// before 1970 included, so that the date path is reached often.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <curl/curl.h>

#include <Networking/Adapters/Detail/RetryDelay.h>
#include <Networking/Detail/FieldText.h>

using std::chrono::milliseconds;
using Velgar::Networking::HeaderMap;

namespace {

std::string dateLike(FuzzedDataProvider& input) {
    static const char* const weekdays[] = {"Mon, ", "Sat, ", "Sunday, ", "", "Xyz, "};
    static const char* const months[] = {" Jan ", " Feb ", " Dec ", "-Jun-", " Foo "};
    std::string text = input.PickValueInArray(weekdays);
    text += std::to_string(input.ConsumeIntegralInRange<int>(0, 40));
    text += input.PickValueInArray(months);
    text += std::to_string(input.ConsumeIntegralInRange<long long>(-10000, 1000000000LL));
    text += " " + std::to_string(input.ConsumeIntegralInRange<int>(0, 30)) + ":" +
            std::to_string(input.ConsumeIntegralInRange<int>(0, 70)) + ":00 GMT";
    text += input.ConsumeRandomLengthString(6);
    return text;
}

[[noreturn]] void fail(const char* what, const std::string& value, long long got, long long cap) {
    std::fprintf(stderr, "%s: '%s' gives %lld with cap %lld\n", what, value.c_str(), got, cap);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Any time the clock can hold: its nanoseconds end in 2262.
    const long long nowMs = input.ConsumeIntegralInRange<long long>(0, 9000000000000LL);
    const long long cap = input.ConsumeBool() ? input.ConsumeIntegral<long long>()
                                              : input.ConsumeIntegralInRange<long long>(-1, 3600000);
    const std::string value =
        input.ConsumeBool() ? dateLike(input) : input.ConsumeRemainingBytesAsString();
    const auto now = std::chrono::system_clock::time_point(milliseconds(nowMs));

    const auto wait = Velgar::Networking::detail::retryAfter(HeaderMap{{"Retry-After", value}}, now,
                                                             milliseconds(cap));
    const __int128 limit = cap < 0 ? 0 : cap;
    const std::string text(Velgar::Networking::detail::trimmed(value));
    __int128 expected = -1;
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        __int128 seconds = 0;
        for (const char digit : text) {
            seconds = seconds * 10 + (digit - '0');
            if (seconds > limit) {
                break;
            }
        }
        expected = seconds * 1000;
    } else if (!text.empty()) {
        const std::time_t date = curl_getdate(text.c_str(), nullptr);
        if (date != -1) {
            // Whole seconds of the date against the clock's whole seconds,
            // less the part of the second already gone.
            const __int128 gap = static_cast<__int128>(date) - nowMs / 1000;
            expected = gap <= 0 ? 0 : gap * 1000 - nowMs % 1000;
        }
    }
    if (wait.has_value() != (expected >= 0)) {
        fail(wait ? "a wait for an unreadable value" : "no wait for a readable value", value,
             wait ? wait->count() : -1, cap);
    }
    if (!wait) {
        return 0;
    }
    if (wait->count() < 0 || wait->count() > limit) {
        fail("a wait outside [0, cap]", value, wait->count(), cap);
    }
    if (wait->count() != (expected < limit ? expected : limit)) {
        fail("a wait other than the exact one clamped", value, wait->count(), cap);
    }
    return 0;
}
