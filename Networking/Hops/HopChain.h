// HopChain: the hops of one call as a step machine, over exchanges it does
// not run itself. It says which exchange comes next, decides at each
// response head whether it is the answer or a redirect to follow (resolving
// the Location, deciding method, body and fields for the next hop), carries
// one deadline and one redirect count across the hops, consults the call's
// cookie engine on every hop, and describes the whole call at the end.
// Internal to the library.
//
//   detail::HopChain chain(setup, options, "GET", nullptr, nullptr);
//   while (const detail::ExchangeRequest* next = chain.next()) {
//       chain.take(exchange.run(*next, chain));   // or when a loop completes it
//   }
//   detail::TransferResult result = chain.finish();
//
// Whoever drives it (a blocking call, an event loop) runs each exchange to
// its end and hands the outcome back before asking for the next one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Networking/Hops/Session.h>
#include <Networking/Transport/Exchange.h>

namespace Velgar::Networking::detail {

class HopChain final : public HeadListener {
public:
    // Refers to `setup`, `options`, `method`, `body` and `parts` (each of the
    // last two may be null), which must outlive the chain.
    HopChain(const SessionSetup& setup, const Options& options, const std::string& method,
             const std::string* body, const std::vector<MultipartPart>* parts);
    ~HopChain();
    HopChain(const HopChain&) = delete;
    HopChain& operator=(const HopChain&) = delete;

    // The exchange to run next; null when the call is over. What it points
    // to stays valid until take().
    const ExchangeRequest* next();
    HeadVerdict onHead(const ResponseHead& head) override;
    // The outcome of the exchange next() gave.
    void take(ExchangeResult&& result);
    // The call as a whole; once, after next() gave null.
    TransferResult finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking::detail
