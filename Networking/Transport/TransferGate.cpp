#include <Networking/Transport/TransferGate.h>

#include <utility>
#include <vector>

namespace Velgar::Networking::detail {

bool TransferGate::fits(const std::string& host) const {
    if (limits_.total != 0 && running_.size() >= limits_.total) {
        return false;
    }
    if (limits_.perHost == 0) {
        return true;
    }
    auto found = perHost_.find(host);
    return found == perHost_.end() || found->second < limits_.perHost;
}

bool TransferGate::enter(TransferId id, const std::string& host, std::function<void()> admit) {
    // Nobody overtakes a transfer that waits for the same host, nor any
    // waiting one under the total limit.
    bool queued = false;
    for (const Waiting& waiting : waiting_) {
        if (limits_.total != 0 || waiting.host == host) {
            queued = true;
            break;
        }
    }
    if (queued || !fits(host)) {
        waiting_.push_back(Waiting{id, host, std::move(admit)});
        return false;
    }
    running_.emplace(id, host);
    ++perHost_[host];
    return true;
}

void TransferGate::leave(TransferId id) {
    auto found = running_.find(id);
    if (found == running_.end()) {
        for (auto waiting = waiting_.begin(); waiting != waiting_.end(); ++waiting) {
            if (waiting->id == id) {
                waiting_.erase(waiting);
                return;
            }
        }
        return;
    }
    auto count = perHost_.find(found->second);
    if (count != perHost_.end() && --count->second == 0) {
        perHost_.erase(count);
    }
    running_.erase(found);
    // The oldest that fit go first; a host at its limit does not hold up
    // the others.
    std::vector<std::function<void()>> admitted;
    for (auto waiting = waiting_.begin(); waiting != waiting_.end();) {
        if (!fits(waiting->host)) {
            if (limits_.total != 0 && running_.size() >= limits_.total) {
                break;
            }
            ++waiting;
            continue;
        }
        running_.emplace(waiting->id, waiting->host);
        ++perHost_[waiting->host];
        admitted.push_back(std::move(waiting->admit));
        waiting = waiting_.erase(waiting);
    }
    for (std::function<void()>& admit : admitted) {
        admit();
    }
}

}  // namespace Velgar::Networking::detail
