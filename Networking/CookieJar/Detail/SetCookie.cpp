/*
 * Parses one Set-Cookie field into a Cookie, with the date arithmetic that needs. parseSetCookie
 * splits off the name and value, then walks the attributes; Expires goes through parseCookieDate
 * and Max-Age through readDeltaSeconds, and timeFromSeconds keeps the resulting times within the
 * clock's range. An attribute that is unknown or does not parse is passed over while the cookie
 * stands. Whether `origin` may set the Domain or Secure it asks for is not decided here. The
 * current time comes in as `now`.
 */
#include <Networking/CookieJar/Detail/SetCookie.h>

#include <limits>
#include <string>

#include <Networking/CookieJar/Detail/CookieRules.h>

namespace Velgar::Networking::detail {
namespace {

using Clock = std::chrono::system_clock;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWhite(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhite(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhite(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

// RFC 6265bis: a field with any control byte but HTAB is dropped whole.
bool holdsControlBytes(std::string_view text) {
    for (const char c : text) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and count as
        // control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

// The delimiter class of section 5.1.1.
bool isDateDelimiter(char c) {
    // ":" (0x3a) is left out so that "08:49:37" stays one token, while "-" (0x2d) is in, so that
    // "06-Nov-94" splits into three.
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x09 || (byte >= 0x20 && byte <= 0x2f) || (byte >= 0x3b && byte <= 0x40) ||
           (byte >= 0x5b && byte <= 0x60) || (byte >= 0x7b && byte <= 0x7e);
}

// Reads 1 to `most` digits at `at`; at least `least`. The digits must end the
// token or be followed by a non-digit.
bool readDigits(std::string_view token, std::size_t& at, std::size_t least, std::size_t most,
                int& value) {
    // Stops after `most` digits and then fails if another follows, so "1994" read with `most` = 2
    // is no day. `at` and `value` may have changed even when the result is false.
    std::size_t count = 0;
    value = 0;
    while (at < token.size() && isDigit(token[at]) && count < most) {
        value = value * 10 + (token[at] - '0');
        ++at;
        ++count;
    }
    return count >= least && (at == token.size() || !isDigit(token[at]));
}

// Checks the shape only; parseCookieDate checks the ranges. Text after the seconds is accepted if
// it does not start with a digit, as in "08:49:37GMT".
bool readTime(std::string_view token, int& hour, int& minute, int& second) {
    std::size_t at = 0;
    if (!readDigits(token, at, 1, 2, hour) || at >= token.size() || token[at++] != ':' ||
        !readDigits(token, at, 1, 2, minute) || at >= token.size() || token[at++] != ':') {
        return false;
    }
    return readDigits(token, at, 1, 2, second);
}

int monthOf(std::string_view token) {
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        if (startsWithIgnoringCase(token, names[i])) {
            return i + 1;
        }
    }
    return 0;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(long long year, int month, int day) {
    // Years start in March here, which puts the leap day last. For 1994-11-06: era 4, yearOfEra
    // 394, dayOfYear 250, dayOfEra 144155, so 584388 + 144155 - 719468 = 9075 days.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Max-Age's value: an optional '-' and digits, nothing else.
std::optional<long long> readDeltaSeconds(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    // The cap leaves room for one more digit without overflow. A longer number drops back to the
    // cap instead, so it stays huge but its exact size means nothing.
    constexpr long long cap = std::numeric_limits<long long>::max() / 10 - 10;
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value > cap ? cap : value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

}  // namespace

Clock::time_point timeFromSeconds(long long seconds) {
    // Clamped before the cast, whose multiplication to clock ticks could overflow. With a
    // nanosecond clock `largest` is 9223372035, in the year 2262, so an expiry in 9999 becomes
    // that, and one in 1601 becomes -9223372035, still in the past.
    constexpr long long largest =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
    if (seconds > largest) {
        seconds = largest;
    } else if (seconds < -largest) {
        seconds = -largest;
    }
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds)));
}

std::optional<Clock::time_point> parseCookieDate(std::string_view text) {
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    std::size_t at = 0;
    // In "Sun, 06 Nov 1994 08:49:37 GMT", "Sun" and "GMT" fit no part and are ignored, "06" is the
    // day and "1994" the year; the result is 9075 * 86400 + 31777 = 784111777 seconds.
    while (at < text.size()) {
        while (at < text.size() && isDateDelimiter(text[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < text.size() && !isDateDelimiter(text[at])) {
            ++at;
        }
        const std::string_view token = text.substr(start, at - start);
        if (token.empty()) {
            continue;
        }
        // Each token fills the first part, in this order, that it fits.
        int h = 0, m = 0, s = 0;
        int number = 0;
        // A failed attempt still moves its position, so the day and the year each start from their
        // own 0.
        std::size_t dayEnd = 0, yearEnd = 0;
        if (!foundTime && readTime(token, h, m, s)) {
            foundTime = true;
            hour = h;
            minute = m;
            second = s;
        } else if (!foundDay && readDigits(token, dayEnd, 1, 2, number)) {
            foundDay = true;
            day = number;
        } else if (!foundMonth && monthOf(token) != 0) {
            foundMonth = true;
            month = monthOf(token);
        } else if (!foundYear && readDigits(token, yearEnd, 2, 4, number)) {
            foundYear = true;
            year = number;
        }
    }
    // "94" means 1994 and "26" means 2026; a three-digit year such as 101 is left alone and fails
    // the 1601 test below.
    if (foundYear && year >= 70 && year <= 99) {
        year += 1900;
    } else if (foundYear && year >= 0 && year <= 69) {
        year += 2000;
    }
    // daysInMonth indexes by month - 1, so foundMonth has to be tested before it is called. It
    // also refuses days such as 30 February.
    if (!foundTime || !foundDay || !foundMonth || !foundYear || year < 1601 || hour > 23 ||
        minute > 59 || second > 59 || day < 1 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    const long long seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return timeFromSeconds(seconds);
}

std::optional<Cookie> parseSetCookie(std::string_view field, const Url& origin,
                                     Clock::time_point now) {
    if (holdsControlBytes(field)) {
        return std::nullopt;
    }
    const std::size_t semicolon = field.find(';');
    const std::string_view pair = field.substr(0, semicolon);
    std::string_view attributes =
        semicolon == std::string_view::npos ? std::string_view() : field.substr(semicolon + 1);

    // RFC 6265bis: a pair without "=" is a value with an empty name.
    const std::size_t equals = pair.find('=');
    // Split at the first "=", so "a=b=c" is name "a" with value "b=c".
    const std::string_view name =
        equals == std::string_view::npos ? std::string_view() : trimmed(pair.substr(0, equals));
    const std::string_view value =
        trimmed(equals == std::string_view::npos ? pair : pair.substr(equals + 1));
    if (name.empty() && value.empty()) {
        return std::nullopt;
    }

    Cookie cookie{std::string(name), std::string(value), origin};
    std::optional<Clock::time_point> expires;
    std::optional<Clock::time_point> maxAge;
    std::string path;
    while (!attributes.empty()) {
        const std::size_t end = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, end);
        // Advanced before the attribute is looked at, or the `continue` below would loop forever.
        attributes = end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);

        const std::size_t split = attribute.find('=');
        const std::string_view key = trimmed(attribute.substr(0, split));
        const std::string_view argument =
            split == std::string_view::npos ? std::string_view() : trimmed(attribute.substr(split + 1));
        // RFC 6265bis: an over-long attribute value is ignored.
        if (argument.size() > 1024) {
            continue;
        }
        if (equalsIgnoringCase(key, "expires")) {
            // A date that does not parse leaves an earlier Expires in force.
            if (const auto date = parseCookieDate(argument)) {
                expires = date;
            }
        } else if (equalsIgnoringCase(key, "max-age")) {
            // The cap of 2^40 seconds, some 34,800 years, keeps the sum with the current time from
            // overflowing; timeFromSeconds then clamps it to the clock's range.
            if (const auto delta = readDeltaSeconds(argument)) {
                // Zero or less: "the earliest representable time".
                maxAge = *delta <= 0 ? Clock::time_point()
                                     : timeFromSeconds(
                                           std::chrono::duration_cast<std::chrono::seconds>(
                                               now.time_since_epoch())
                                               .count() +
                                           std::min(*delta, 1LL << 40));
            }
        } else if (equalsIgnoringCase(key, "domain")) {
            std::string_view domain = argument;
            if (!domain.empty() && domain.front() == '.') {
                domain.remove_prefix(1);
            }
            // An empty Domain attribute is ignored; a later one wins.
            if (!domain.empty()) {
                cookie.domain = canonicalHost(domain);
            }
        } else if (equalsIgnoringCase(key, "path")) {
            // A later Path without a leading "/" clears an earlier one, so the default path
            // applies.
            path = !argument.empty() && argument.front() == '/' ? std::string(argument) : std::string();
        } else if (equalsIgnoringCase(key, "secure")) {
            // An argument makes no difference: "Secure=false" sets the flag too.
            cookie.secure = true;
        } else if (equalsIgnoringCase(key, "httponly")) {
            cookie.httpOnly = true;
        }
    }
    cookie.path = path.empty() ? defaultPath(origin.path()) : path;
    // Max-Age wins wherever it stands in the field; with neither, the expiry is absent and this is
    // a session cookie.
    cookie.expiry = maxAge ? maxAge : expires;
    return cookie;
}

}  // namespace Velgar::Networking::detail
