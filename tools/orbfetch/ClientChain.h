// The stack of decorators orbfetch fetches through, built from its options:
//
//   cookies -> retry policy (--retry) -> retries (--retry-timeouts)
//           -> forced protocol -> system proxy -> network
//
// The cookie adapter is outermost so that it sees each URL as the user wrote
// it, once per URL, however many attempts the retries adapters make below it.
// The system proxy sits below the forced protocol, so that the proxy is chosen
// for the protocol that actually goes on the wire. One network client serves
// every URL of the run, keeping connections open between them; the adapters
// above it are stacked for each transfer, so that transfers running at once
// (--parallel) each keep their own account of attempts.
//
//   ClientChain chain = buildClientChain(invocation);
//   auto attempts = std::make_shared<AttemptLog>();
//   std::shared_ptr<IHttpClient> client = transferClient(invocation, chain, attempts);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <Networking/Networking.h>

#include "Invocation.h"

namespace Orbfetch {

// Between the retry adapters and the network: what --retry-max-time needs
// to know of the attempts of the running transfer.
class AttemptLog {
public:
    // A transfer starts: its retries may go on until `budget` has passed.
    void start(std::optional<std::chrono::steady_clock::duration> budget);
    // The budget is spent, an attempt has been made and none is running: no
    // other may start.
    bool exhausted() const;
    // The last attempt's response, for a transfer whose retries ran out of
    // time: the retry adapter then reports a cancellation instead.
    const std::optional<Velgar::Networking::Response>& last() const { return last_; }

    // Called by the chain around each attempt.
    void begin() { running_ = true; }
    void end(const Velgar::Networking::Response& response) {
        running_ = false;
        last_ = response;
    }

private:
    bool running_ = false;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::optional<Velgar::Networking::Response> last_;
};

struct ClientChain {
    // Forced protocol, system proxy and the network: shared by every transfer.
    std::shared_ptr<Velgar::Networking::IHttpClient> network;
    // One jar for the whole run: what one URL sets, the next one sends.
    std::shared_ptr<Velgar::Networking::BrowserCookieJar> jar;
};

// Loads the -b cookie files; throws InvalidArgument when one cannot be read.
ClientChain buildClientChain(const Invocation& invocation);

// The whole stack for one transfer: cookies and retries over the chain's
// network, the attempts logged in `attempts`. The retry adapters continue a
// -C - request's own Range after the bytes it got, so no attempt restarts
// the body.
std::shared_ptr<Velgar::Networking::IHttpClient> transferClient(const Invocation& invocation,
                                                                const ClientChain& chain,
                                                                std::shared_ptr<AttemptLog> attempts);

// -c FILE: writes the jar at the end of the run. False, after a message, when
// it cannot.
bool saveCookieJar(const Invocation& invocation, const ClientChain& chain);

}  // namespace Orbfetch
