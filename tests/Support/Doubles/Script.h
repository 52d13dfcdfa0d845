// Script: the answers a scripted test double gives out, one per call, in
// order. A call beyond the end throws std::logic_error, so a test whose code
// under test makes one call too many fails instead of passing on a made-up
// answer. Safe to use from several threads at once.
#pragma once

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Velgar::Networking::Testing {

template <typename Item>
class Script {
public:
    // `owner` names the double in the message of a call too many.
    Script(std::string owner, std::vector<Item> items)
        : owner_(std::move(owner)), items_(std::move(items)) {}

    Item next() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (position_ == items_.size()) {
            throw std::logic_error(owner_ + ": call " + std::to_string(position_ + 1) +
                                   " beyond a script of " + std::to_string(items_.size()));
        }
        return items_[position_++];
    }

    // Items not yet given out.
    std::size_t remaining() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size() - position_;
    }

private:
    const std::string owner_;
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    std::size_t position_ = 0;
};

}  // namespace Velgar::Networking::Testing
