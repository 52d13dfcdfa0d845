// The stack of decorators orbfetch fetches through, built from its options:
//
//   cookies -> retries -> forced protocol -> system proxy -> network
//
// The cookie adapter is outermost so that it sees each URL as the user wrote
// it, once per URL, however many attempts the retries adapter makes below it.
// The system proxy sits below the forced protocol, so that the proxy is chosen
// for the protocol that actually goes on the wire.
#pragma once

#include <functional>
#include <memory>

#include <Networking/Networking.h>

#include "Invocation.h"

namespace Orbfetch {

// With retries, `onAttempt` is called before each attempt goes down the
// chain: the body of an attempt that timed out has partly reached the write
// callback by then, and the next attempt delivers it again from its start.
std::shared_ptr<Velgar::Networking::IHttpClient> buildClientChain(
    const Invocation& invocation,
    const std::shared_ptr<Velgar::Networking::ICookieJar>& cookieJar,
    std::function<void()> onAttempt);

}  // namespace Orbfetch
