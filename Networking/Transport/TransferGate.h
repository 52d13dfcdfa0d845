// TransferGate: the limits one client sets on its transfers on one loop
// (ClientSettings::maxTransfers and maxTransfersPerHost). A transfer past a
// limit waits, in the order it was started, until one of the same client
// ends. Internal to the library.
//
//   detail::TransferGate& gate = core.gate(context, limits);
//   if (gate.enter(id, "http://example.com:80", [&] { launch(); })) launch();
//   ...
//   gate.leave(id);   // it ended, or was cancelled while waiting
//
// Lives on the loop's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include <Networking/Http/TransferLoop.h>

namespace Velgar::Networking::detail {

struct TransferLimits {
    // 0: no limit.
    std::size_t total = 0;
    std::size_t perHost = 0;
};

class TransferGate {
public:
    explicit TransferGate(TransferLimits limits) : limits_(limits) {}

    // True: `id` may run now and counts from now on. False: it waits, and
    // `admit` is called (once, counted from then on) when its turn comes.
    bool enter(TransferId id, const std::string& host, std::function<void()> admit);
    // `id` ran and ended, or waited and was cancelled; admits those next in
    // line that fit now.
    void leave(TransferId id);
    // Nothing runs or waits.
    bool empty() const { return running_.empty() && waiting_.empty(); }

private:
    struct Waiting {
        TransferId id;
        // Order of arrival, across hosts.
        std::uint64_t turn;
        std::function<void()> admit;
    };
    bool fits(const std::string& host) const;
    void admitFrom(std::map<std::string, std::deque<Waiting>>::iterator queue);

    const TransferLimits limits_;
    std::unordered_map<TransferId, std::string> running_;
    std::map<std::string, std::size_t> perHost_;
    // Each host's waiting transfers in order: only a queue's first can be
    // next, so an end looks at one transfer per host, not at all of them.
    std::map<std::string, std::deque<Waiting>> waiting_;
    std::unordered_map<TransferId, std::string> waitingHost_;
    std::uint64_t turns_ = 0;
};

}  // namespace Velgar::Networking::detail
