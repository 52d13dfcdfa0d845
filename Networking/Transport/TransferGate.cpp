/*
 * Keeps two sets of books: running_ with the counts in perHost_, and the queues in waiting_ with
 * waitingHost_, which tells whose queue holds an id. enter() books an id in one set or the other
 * and leave() takes it out; after a running one ends, leave() has admitFrom() move waiting ids
 * across. Counts and queues are erased once they reach zero or run empty, so a missing host means
 * none.
 */
#include <Networking/Transport/TransferGate.h>

#include <utility>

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
    // Nobody overtakes a transfer that waits for the same host, nor, under
    // the total limit, any that waits.
    const bool queued = limits_.total != 0 ? !waiting_.empty() : waiting_.count(host) != 0;
    if (queued || !fits(host)) {
        waiting_[host].push_back(Waiting{id, ++turns_, std::move(admit)});
        waitingHost_.emplace(id, host);
        return false;
    }
    running_.emplace(id, host);
    ++perHost_[host];
    return true;
}

void TransferGate::admitFrom(std::map<std::string, std::deque<Waiting>>::iterator queue) {
    Waiting next = std::move(queue->second.front());
    queue->second.pop_front();
    // Copied, because erasing an emptied queue destroys the key as well.
    const std::string host = queue->first;
    if (queue->second.empty()) {
        waiting_.erase(queue);
    }
    waitingHost_.erase(next.id);
    running_.emplace(next.id, host);
    ++perHost_[host];
    // Called last, with the books already settled, so that a callback that enters or leaves the
    // gate finds this transfer counted.
    next.admit();
}

void TransferGate::leave(TransferId id) {
    auto waiting = waitingHost_.find(id);
    if (waiting != waitingHost_.end()) {
        auto queue = waiting_.find(waiting->second);
        std::deque<Waiting>& line = queue->second;
        for (auto place = line.begin(); place != line.end(); ++place) {
            if (place->id == id) {
                line.erase(place);
                break;
            }
        }
        if (line.empty()) {
            waiting_.erase(queue);
        }
        waitingHost_.erase(waiting);
        return;
    }
    auto found = running_.find(id);
    if (found == running_.end()) {
        return;
    }
    auto count = perHost_.find(found->second);
    if (count != perHost_.end() && --count->second == 0) {
        perHost_.erase(count);
    }
    // Must precede the search, since fits() counts running_ against the total.
    running_.erase(found);
    // The oldest first of those whose host has room; a host at its limit
    // does not hold up the others.
    while (!waiting_.empty()) {
        auto oldest = waiting_.end();
        // With total 2 and perHost 1, say A and B run while A (turn 1) and C (turn 2) wait. When B
        // ends, A's queue is passed over and C is admitted.
        for (auto queue = waiting_.begin(); queue != waiting_.end(); ++queue) {
            if (fits(queue->first) &&
                (oldest == waiting_.end() || queue->second.front().turn < oldest->second.front().turn)) {
                oldest = queue;
            }
        }
        if (oldest == waiting_.end()) {
            return;
        }
        admitFrom(oldest);
    }
}

}  // namespace Velgar::Networking::detail
