#include <Networking/Http/Detail/SessionSetup.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <Networking/Detail/AsciiCase.h>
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

// Fields meant for the proxy, not the origin.
bool isProxyField(const std::string& name) { return equalIgnoringCase(name, "Proxy-Authorization"); }

}  // namespace

SessionSetup sessionSetupOf(const ClientContext& context, RequestTarget target,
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
        std::string line = isBlankValue(value) ? name + ";" : name + ": " + value;
        (isProxyField(name) ? setup.proxyHeaderLines : setup.headerLines).push_back(std::move(line));
    }
    if (!request.cookies.empty()) {
        setup.cookies = &request.cookies;
    }
    setup.requestUrl = &request.url;
    setup.cookieJar = options.cookieJar;
    setup.timeout =
        options.timeoutMs.count() > 0 ? options.timeoutMs : toMilliseconds(options.timeout);
    setup.followRedirects = options.followRedirects;
    setup.maxRedirects = options.maxRedirects;
    // The client refused a malformed proxy text before the session was made.
    std::string problem;
    setup.proxy = readProxyOption(options.proxy, problem).value_or(ProxyChoice{});
    setup.lowSpeedLimit = options.lowSpeedLimit;
    setup.lowSpeedTime = options.lowSpeedTime;
    setup.maxBodyBytes = context.settings().maxBodyBytes;
    return setup;
}

std::unique_ptr<Session> setupCprSession(const ClientContext& context, RequestTarget target,
                                         const Request& request, const Options& options) {
    return std::make_unique<Session>(context, options,
                                     sessionSetupOf(context, std::move(target), request, options));
}

}  // namespace Velgar::Networking::detail
