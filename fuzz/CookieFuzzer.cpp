// The cookie parsers on arbitrary text: Set-Cookie field values read against a
// few request URLs and stored in a BrowserCookieJar, and cookies.txt lines.
// Properties:
// - Nothing throws (an escaping exception aborts the run).
// - A stored cookie has a path starting with "/", at most 4096 bytes of name
//   and value, and the Cookie field the jar builds holds no CR, LF or NUL and
//   no cookie for another host.
// - A cookies.txt line the jar accepts, written back and read again, gives
//   the same cookie.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <Networking/CookieJar/BrowserCookieJar.h>
#include <Networking/CookieJar/Detail/CookieFile.h>
#include <Networking/CookieJar/Detail/SetCookie.h>

using namespace Velgar::Networking;

namespace {

void check(bool property) {
    if (!property) {
        std::abort();
    }
}

bool sameSeconds(const std::optional<std::chrono::system_clock::time_point>& a,
                 const std::optional<std::chrono::system_clock::time_point>& b) {
    using std::chrono::seconds;
    return a.has_value() == b.has_value() &&
           (!a || std::chrono::duration_cast<seconds>(a->time_since_epoch()) ==
                      std::chrono::duration_cast<seconds>(b->time_since_epoch()));
}

void fuzzSetCookie(FuzzedDataProvider& input) {
    static const char* const origins[] = {"https://www.shop.example/a/b", "http://shop.example.co.uk/",
                                          "http://127.0.0.1:8080/x/", "https://co.uk/"};
    const Url origin(origins[input.ConsumeIntegralInRange<int>(0, 3)]);
    const auto now = std::chrono::system_clock::now();
    BrowserCookieJar jar;
    while (input.remaining_bytes() > 0) {
        const std::string field = input.ConsumeRandomLengthString(5000);
        if (std::optional<Cookie> cookie = detail::parseSetCookie(field, origin, now)) {
            jar.insertCookie(std::move(*cookie));
        }
    }
    for (const Cookie& cookie : jar.allCookies()) {
        check(!cookie.path.empty() && cookie.path.front() == '/');
        check(cookie.name.size() + cookie.value.size() <= 4096);
    }
    const std::string header = jar.cookieHeaderForUrl(origin).value();
    check(header.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
    check(jar.cookieHeaderForUrl(Url("http://elsewhere.test/")).value().empty());
}

void fuzzCookieLine(FuzzedDataProvider& input) {
    const std::string line = input.ConsumeRemainingBytesAsString();
    detail::CookieFileLine parsed = detail::parseCookieLine(line);
    auto* cookieLine = std::get_if<detail::CookieLine>(&parsed);
    if (cookieLine == nullptr) {
        return;
    }
    const Cookie original = cookieLine->cookie;
    BrowserCookieJar jar;
    jar.insertCookie(original);
    if (jar.allCookies().size() != 1) {
        return;
    }
    const Cookie stored = jar.allCookies().front();
    const std::string host = stored.domain.empty() ? stored.url.host() : stored.domain;
    const std::string written = detail::formatCookieLine(stored, host, stored.domain.empty());
    detail::CookieFileLine again = detail::parseCookieLine(written.substr(0, written.size() - 1));
    auto* reread = std::get_if<detail::CookieLine>(&again);
    check(reread != nullptr);
    const Cookie& back = reread->cookie;
    check(back.name == stored.name && back.value == stored.value && back.path == stored.path &&
          back.domain == stored.domain && back.secure == stored.secure &&
          back.httpOnly == stored.httpOnly && sameSeconds(back.expiry, stored.expiry));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        fuzzSetCookie(input);
    } else {
        fuzzCookieLine(input);
    }
    return 0;
}
