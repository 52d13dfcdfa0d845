#include "ClientChain.h"

namespace Orbfetch {

using namespace Velgar::Networking;
using Velgar::NotNull;

std::shared_ptr<IHttpClient> buildClientChain(const Invocation& invocation,
                                              const std::shared_ptr<ICookieJar>& cookieJar) {
    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
    if (invocation.systemProxy) {
        client = addSystemProxyAdapter(NotNull(client));
    }
    if (invocation.forceProtocol) {
        client = addForceProtocolAdapter(NotNull(client), *invocation.forceProtocol);
    }
    if (!invocation.retryTimeouts.empty()) {
        std::vector<Retry> retries;
        for (const auto timeout : invocation.retryTimeouts) {
            Retry retry;
            retry.timeout = timeout;
            retries.push_back(retry);
        }
        client = addRetriesAdapter(NotNull(client), retries);
    }
    return addCookieJarAdapter(NotNull(client), cookieJar);
}

}  // namespace Orbfetch
