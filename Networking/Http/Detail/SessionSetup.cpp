#include <Networking/Http/Detail/SessionSetup.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <Networking/Http/Detail/RequestCallbacks.h>

namespace Velgar::Networking {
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

}  // namespace

std::unique_ptr<Transport::Session> setupCprSession(const Request& request, const Options& options) {
    auto session = std::make_unique<Transport::Session>();

    Url withoutQuery = request.url;
    withoutQuery.setParameters(std::map<std::string, std::string>());
    session->setUrl(withoutQuery.toString());

    std::vector<Transport::Parameter> parameters;
    for (const auto& [name, value] : request.url.parameters()) {
        parameters.push_back({name, value});
    }
    session->setParameters(std::move(parameters));

    session->setHeaders(request.headers);

    std::vector<Transport::Cookie> cookies;
    for (const auto& [name, value] : request.cookies) {
        cookies.push_back({name, value});
    }
    session->setCookies(std::move(cookies));

    session->setTimeout(toMilliseconds(options.timeout));

    Transport::Redirect redirect;
    redirect.maximum = options.maxRedirects;
    redirect.follow = options.followRedirects;
    redirect.continueSendingAuth = false;
    redirect.keepPost = true;
    session->setRedirect(redirect);

    if (!options.proxy.empty()) {
        // Only host and port count: the address has no scheme, so it is
        // used as an HTTP proxy whatever `options.proxy` says.
        const Url proxy(options.proxy);
        session->setProxies({{request.url.protocol(), proxy.host() + ":" + proxy.port()}});
    }

    const std::function<bool()> cancel = cancelPredicateOf(options);
    if (options.writeCallback) {
        session->setWriteCallback(makeWriteCallback(options, cancel));
    }
    // Carries the cancellation poll as well as the reports; with neither
    // there is nothing for it to do, and libcurl is spared the calls.
    if (options.progressCallback || options.isCancelled) {
        session->setProgressCallback(makeProgressCallback(options, cancel));
    }

    if (options.lowSpeedLimit > 0 && options.lowSpeedTime > 0) {
        session->setLowSpeed(options.lowSpeedLimit, options.lowSpeedTime);
    }
    return session;
}

}  // namespace Velgar::Networking
