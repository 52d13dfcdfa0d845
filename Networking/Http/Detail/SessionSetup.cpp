#include <Networking/Http/Detail/SessionSetup.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <Networking/Transport/RequestCookies.h>

namespace Velgar::Networking::detail {
namespace {

std::chrono::milliseconds toMilliseconds(std::chrono::seconds seconds) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max() / 1000;
    const std::int64_t count = seconds.count();
    if (count > largest) {
        return std::chrono::milliseconds(std::numeric_limits<std::int64_t>::max());
    }
    if (count < -largest) {
        return std::chrono::milliseconds(std::numeric_limits<std::int64_t>::min());
    }
    return std::chrono::milliseconds(count * 1000);
}

// libcurl takes a custom field whose value is nothing but these as "remove
// the field", dropping it, or one of its own of that name, from the request.
bool isBlankValue(const std::string& value) {
    return value.find_first_not_of(" \t\v\f\r\n") == std::string::npos;
}

bool isCookieField(const std::string& name) {
    static const std::string cookie = "Cookie";
    const CaseInsensitiveCompare less;
    return !less(name, cookie) && !less(cookie, name);
}

}  // namespace

std::unique_ptr<Session> setupCprSession(const ClientContext& context, RequestTarget target,
                                         const Request& request, const Options& options) {
    SessionSetup setup;
    setup.target = std::move(target);
    setup.headerLines.reserve(request.headers.size());
    for (const auto& [name, value] : request.headers) {
        if (isCookieField(name)) {
            // The caller's own field wins over the request's cookies, and is
            // scoped like them.
            setup.ownCookieField = &value;
            continue;
        }
        // "Name;" is libcurl's way to send a field with an empty (or blank)
        // value; "Name:" would remove the field instead.
        setup.headerLines.push_back(isBlankValue(value) ? name + ";" : name + ": " + value);
    }
    if (!request.cookies.empty()) {
        setup.cookies = &request.cookies;
    }
    setup.requestUrl = &request.url;
    setup.cookieJar = options.cookieJar;
    setup.timeout = toMilliseconds(options.timeout);
    setup.followRedirects = options.followRedirects;
    setup.maxRedirects = options.maxRedirects;
    if (!options.proxy.empty()) {
        // Only host and port count: the address has no scheme, so it is
        // used as an HTTP proxy whatever `options.proxy` says.
        const Url proxy(options.proxy);
        setup.proxy = proxy.host() + ":" + proxy.port();
    }
    setup.lowSpeedLimit = options.lowSpeedLimit;
    setup.lowSpeedTime = options.lowSpeedTime;
    setup.maxBodyBytes = context.settings().maxBodyBytes;
    return std::make_unique<Session>(context, options, std::move(setup));
}

}  // namespace Velgar::Networking::detail
