#include "ClientChain.h"

#include <utility>

namespace Orbfetch {

using namespace Velgar::Networking;
using Velgar::NotNull;

namespace {

// A decorator of orbfetch's own: announces each call, then passes it on.
class AttemptAnnouncer : public IHttpClient {
public:
    AttemptAnnouncer(std::shared_ptr<IHttpClient> client, std::function<void()> onAttempt)
        : client_(std::move(client)), onAttempt_(std::move(onAttempt)) {}

    Response get(const Request& request, const Options& options) override {
        onAttempt_();
        return client_->get(request, options);
    }
    Response head(const Request& request, const Options& options) override {
        onAttempt_();
        return client_->head(request, options);
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        onAttempt_();
        return client_->post(request, parts, options);
    }
    Response post(const Request& request, const std::string& body, const Options& options) override {
        onAttempt_();
        return client_->post(request, body, options);
    }

private:
    std::shared_ptr<IHttpClient> client_;
    std::function<void()> onAttempt_;
};

// -b NAME=VALUE: into the jar for the host of every URL, so that the cookie
// adapter sends them as it sends the cookies responses set (which may replace
// them), and never to a host a redirect leads to.
void seedCookies(const Invocation& invocation, ICookieJar& jar) {
    for (const auto& url : invocation.urls) {
        for (const auto& [name, value] : invocation.cookies) {
            jar.insertCookie(Cookie(name, value, url));
        }
    }
}

}  // namespace

std::shared_ptr<IHttpClient> buildClientChain(const Invocation& invocation,
                                              const std::shared_ptr<ICookieJar>& cookieJar,
                                              std::function<void()> onAttempt) {
    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    if (invocation.systemProxy) {
        client = addSystemProxyAdapter(NotNull(client));
    }
    if (invocation.forceProtocol) {
        client = addForceProtocolAdapter(NotNull(client), *invocation.forceProtocol);
    }
    if (!invocation.retryTimeouts.empty()) {
        // Right below the retries adapter, so that it sees every attempt.
        client = std::make_shared<AttemptAnnouncer>(client, std::move(onAttempt));
        std::vector<Retry> retries;
        for (const auto timeout : invocation.retryTimeouts) {
            Retry retry;
            retry.timeout = timeout;
            retries.push_back(retry);
        }
        client = addRetriesAdapter(NotNull(client), retries);
    }
    seedCookies(invocation, *cookieJar);
    return addCookieJarAdapter(NotNull(client), cookieJar);
}

}  // namespace Orbfetch
