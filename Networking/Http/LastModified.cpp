#include <Networking/Http/Response.h>

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Velgar::Networking {
namespace {

// Days from 1970-01-01 to the first of `month` (1 to 12) of `year`, in the
// proleptic Gregorian calendar (H. Hinnant's days_from_civil).
long long daysFromCivil(long long year, long long month) {
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The broken-down time as UTC seconds. Out-of-range fields carry into the next
// unit, as timegm() does, but in 64-bit arithmetic that cannot overflow.
long long utcSeconds(const std::tm& time) {
    long long year = 1900LL + time.tm_year;
    long long month = time.tm_mon;
    year += month >= 0 ? month / 12 : (month - 11) / 12;
    month -= (month >= 0 ? month / 12 : (month - 11) / 12) * 12;
    const long long days = daysFromCivil(year, month + 1) + (time.tm_mday - 1LL);
    return days * 86400 + time.tm_hour * 3600LL + time.tm_min * 60LL + time.tm_sec;
}

constexpr long long latestSupported = 32535215999LL;  // 3000-12-31 23:59:59 UTC

}  // namespace

long long Response::getLastModified() const {
    if (error.code != ErrorCode::Ok) {
        return 0;
    }
    const auto header = headers.find("Last-Modified");
    if (header == headers.end()) {
        return 0;
    }
    std::tm time{};
    std::istringstream stream(header->second);
    // HTTP dates are English whatever the host's global locale (a GTK
    // application sets the user's at start-up).
    stream.imbue(std::locale::classic());
    // The stream's state is not examined: fields read before a failure stay,
    // the rest stay zero. The zone is never applied; HTTP dates are GMT.
    stream >> std::get_time(&time, "%a, %d %b %Y %T %Z");
    const long long seconds = utcSeconds(time);
    if (seconds < 0 || seconds > latestSupported) {
        return -1;
    }
    return seconds;
}

}  // namespace Velgar::Networking
