// Response::getLastModified on arbitrary header values. Properties:
// - It never throws (an escaping exception aborts the run).
// - The result is -1, or seconds between 1970-01-01 and 3000-12-31 23:59:59.
// - It equals the C library's timegm() of the fields that the standard
//   time-reading manipulator takes from the value, so the library's own
//   calendar arithmetic, carry-over of out-of-range days included, agrees with
//   the system's.
// The time reader lives in libstdc++, which carries no coverage counters, so
// half of the inputs are built as dates field by field (each field now and
// then malformed or cut short) to reach every range of every field.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <string>

#include <Networking/Http/Response.h>

using Velgar::Networking::ErrorCode;
using Velgar::Networking::Response;

namespace {

constexpr long long latestSupported = 32535215999LL;  // 3000-12-31 23:59:59 UTC

long long expectedSeconds(const std::string& value) {
    std::tm time{};
    std::istringstream stream(value);
    stream >> std::get_time(&time, "%a, %d %b %Y %T %Z");
    const long long seconds = static_cast<long long>(timegm(&time));
    return seconds < 0 || seconds > latestSupported ? -1 : seconds;
}

std::string digits(FuzzedDataProvider& input, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += static_cast<char>('0' + input.ConsumeIntegralInRange<int>(0, 9));
    }
    return text;
}

std::string dateLike(FuzzedDataProvider& input) {
    static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun",
                                           "Sunday", "Xyz", ""};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                         "Aug", "Sep", "Oct", "Nov", "Dec", "December", "Foo"};
    static const char* const zones[] = {"GMT", "UTC", "PST", "", "+0100"};
    std::string fields[] = {
        input.PickValueInArray(weekdays),
        ",",
        " " + digits(input, input.ConsumeIntegralInRange<int>(1, 3)),
        std::string(" ") + input.PickValueInArray(months),
        " " + digits(input, input.ConsumeIntegralInRange<int>(1, 5)),
        " " + digits(input, 2),
        ":" + digits(input, 2),
        ":" + digits(input, 2),
        std::string(" ") + input.PickValueInArray(zones),
    };
    std::string text;
    const int kept = input.ConsumeIntegralInRange<int>(0, 9);
    for (int i = 0; i < kept; ++i) {
        text += fields[i];
    }
    text += input.ConsumeRandomLengthString(8);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string value =
        input.ConsumeBool() ? dateLike(input) : input.ConsumeRemainingBytesAsString();
    Response response;
    response.error.code = ErrorCode::Ok;
    response.headers["last-modified"] = value;
    const long long seconds = response.getLastModified();
    if (seconds != -1 && (seconds < 0 || seconds > latestSupported)) {
        std::fprintf(stderr, "getLastModified out of range: %lld for '%s'\n", seconds,
                     value.c_str());
        std::abort();
    }
    const long long expected = expectedSeconds(value);
    if (seconds != expected) {
        std::fprintf(stderr, "getLastModified gives %lld, timegm %lld, for '%s'\n", seconds,
                     expected, value.c_str());
        std::abort();
    }
    return 0;
}
