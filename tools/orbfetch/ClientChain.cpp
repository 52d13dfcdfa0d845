#include "ClientChain.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <sys/stat.h>
#ifdef _WIN32
#include "WidePath_win.h"
#endif

#include "Arguments.h"
#include "Messages.h"
#include "Printable.h"
#include "Trace.h"

namespace Orbfetch {

using namespace Velgar::Networking;
using Velgar::NotNull;

void AttemptLog::start(std::optional<std::chrono::steady_clock::duration> budget) {
    running_ = false;
    last_.reset();
    deadline_.reset();
    if (budget) {
        deadline_ = std::chrono::steady_clock::now() + *budget;
    }
}

bool AttemptLog::exhausted() const {
    return deadline_ && last_ && !running_ && std::chrono::steady_clock::now() >= *deadline_;
}

namespace {

// A decorator of orbfetch's own, right below the retry adapters, so that it
// sees every attempt: logs it, and refuses one that would start after
// --retry-max-time.
class AttemptWatch : public IHttpClient {
public:
    AttemptWatch(std::shared_ptr<IHttpClient> client, std::shared_ptr<AttemptLog> log)
        : client_(std::move(client)), log_(std::move(log)) {}

    Response get(const Request& request, const Options& options) override {
        return attempt([&] { return client_->get(request, options); });
    }
    Response head(const Request& request, const Options& options) override {
        return attempt([&] { return client_->head(request, options); });
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        return attempt([&] { return client_->post(request, parts, options); });
    }
    Response post(const Request& request, const std::string& body, const Options& options) override {
        return attempt([&] { return client_->post(request, body, options); });
    }
    Response send(const Request& request, const std::string& method, const std::string& body,
                  const Options& options) override {
        return attempt([&] { return client_->send(request, method, body, options); });
    }

    // An attempt refused needs no network: the blocking default calls send(),
    // which refuses at once.
    TransferId start(TransferLoop& loop, const Request& request, const std::string& method,
                     const std::string& body, const Options& options,
                     std::function<void(Response)> done) override {
        if (log_->exhausted()) {
            return IHttpClient::start(loop, request, method, body, options, std::move(done));
        }
        log_->begin();
        return client_->start(loop, request, method, body, options, logged(std::move(done)));
    }
    TransferId start(TransferLoop& loop, const Request& request, const std::vector<MultipartPart>& parts,
                     const Options& options, std::function<void(Response)> done) override {
        if (log_->exhausted()) {
            return IHttpClient::start(loop, request, parts, options, std::move(done));
        }
        log_->begin();
        return client_->start(loop, request, parts, options, logged(std::move(done)));
    }

private:
    std::function<void(Response)> logged(std::function<void(Response)> done) const {
        return [log = log_, done = std::move(done)](Response response) {
            log->end(response);
            done(std::move(response));
        };
    }

    template <typename Call>
    Response attempt(Call call) {
        if (log_->exhausted()) {
            // Not retried by any policy: the transfer ends here.
            Response refused;
            refused.error.code = ErrorCode::RequestCancelled;
            refused.error.message = "no time left for another attempt";
            return refused;
        }
        log_->begin();
        Response response = call();
        log_->end(response);
        return response;
    }

    std::shared_ptr<IHttpClient> client_;
    std::shared_ptr<AttemptLog> log_;
};

// -b FILE: a file that does not exist yet is no error, so that one command
// line can read and write (-c) the same file from its first run on.
void loadCookieFiles(const Invocation& invocation, BrowserCookieJar& jar) {
    for (const auto& path : invocation.cookieFiles) {
#ifdef _WIN32
        struct _stat64 status {};
        if (::_wstat64(widePath(path).c_str(), &status) != 0 && errno == ENOENT) {
            continue;
        }
#else
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 && errno == ENOENT) {
            continue;
        }
#endif
        const CookieFileResult loaded = jar.load(path);
        if (!loaded.ok && loaded.malformedLines.empty()) {
            throw InvalidArgument("-b '" + printable(path) + "': " + printable(loaded.message));
        }
        for (const std::size_t line : loaded.malformedLines) {
            printMessage("orbfetch: -b '%s': line %zu is no cookie; skipped", printable(path).c_str(), line);
        }
    }
}

// -b NAME=VALUE: into the jar for the host of every URL, so that the cookie
// adapter sends them as it sends the cookies responses set (which may replace
// them), and never to a host a redirect leads to.
void seedCookies(const Invocation& invocation, BrowserCookieJar& jar) {
    for (const auto& url : invocation.urls) {
        for (const auto& [name, value] : invocation.cookies) {
            Cookie cookie(name, value, url);
            cookie.path = "/";
            jar.insertCookie(std::move(cookie));
        }
    }
}

RetryPolicy retryPolicy(const Invocation& invocation) {
    RetryPolicy policy;
    policy.maxAttempts = invocation.retries + 1;
    return policy;
}

}  // namespace

ClientChain buildClientChain(const Invocation& invocation) {
    ClientSettings settings = invocation.settings;
    // The URLs of one run share connections, as a browser's tabs do.
    settings.reuseConnections = true;
    if (invocation.verbose) {
        settings.trace = standardErrorTrace();
    }
    ClientChain chain;
    std::shared_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr, settings);
    if (invocation.systemProxy) {
        client = addSystemProxyAdapter(NotNull(client));
    }
    if (invocation.forceProtocol) {
        client = addForceProtocolAdapter(NotNull(client), *invocation.forceProtocol);
    }
    chain.network = std::move(client);
    chain.jar = std::make_shared<BrowserCookieJar>();
    loadCookieFiles(invocation, *chain.jar);
    seedCookies(invocation, *chain.jar);
    return chain;
}

std::shared_ptr<IHttpClient> transferClient(const Invocation& invocation, const ClientChain& chain,
                                            std::shared_ptr<AttemptLog> attempts) {
    std::shared_ptr<IHttpClient> client = chain.network;
    const bool retrying = !invocation.retryTimeouts.empty() || invocation.retries > 0;
    if (retrying) {
        client = std::make_shared<AttemptWatch>(client, std::move(attempts));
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
    if (invocation.retries > 0) {
        client = addRetryPolicyAdapter(NotNull(client), retryPolicy(invocation));
    }
    return addCookieJarAdapter(NotNull(client), chain.jar);
}

bool saveCookieJar(const Invocation& invocation, const ClientChain& chain) {
    if (invocation.cookieJarPath.empty()) {
        return true;
    }
    // Session cookies too, as curl writes them: the next run continues the
    // same session.
    const CookieFileResult saved = chain.jar->save(invocation.cookieJarPath, true);
    if (!saved.ok) {
        printMessage("orbfetch: -c '%s': %s", printable(invocation.cookieJarPath).c_str(),
                     printable(saved.message).c_str());
    }
    return saved.ok;
}

}  // namespace Orbfetch
