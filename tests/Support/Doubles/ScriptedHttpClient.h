// ScriptedHttpClient: a RecordingHttpClient that answers its calls from a
// script, one response per call in order, whatever the operation.
//
//   using namespace Velgar::Networking::Testing;
//   auto base = std::make_shared<ScriptedHttpClient>(std::vector<Response>{
//       makeResponse(ErrorCode::OperationTimedOut),
//       makeResponse(ErrorCode::OperationTimedOut),
//       makeResponse(ErrorCode::ConnectionFailure)});
//   ... three attempts through a retries adapter ...
//   EXPECT_EQ(base->callCount(), 3u);
//
// A call beyond the end of the script throws std::logic_error, so a test whose
// code under test makes one call too many fails instead of passing on a
// made-up answer.
#pragma once

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Support/Doubles/RecordingHttpClient.h>

namespace Velgar::Networking::Testing {

class ScriptedHttpClient : public RecordingHttpClient {
public:
    explicit ScriptedHttpClient(std::vector<Response> script) : script_(std::move(script)) {
        setResponder([this](const RecordedCall&) { return next(); });
    }

    // Responses not yet given out.
    std::size_t remaining() const {
        std::lock_guard<std::mutex> lock(scriptMutex_);
        return script_.size() - position_;
    }

private:
    Response next() {
        std::lock_guard<std::mutex> lock(scriptMutex_);
        if (position_ == script_.size()) {
            throw std::logic_error("ScriptedHttpClient: call " + std::to_string(position_ + 1) +
                                   " beyond a script of " + std::to_string(script_.size()));
        }
        return script_[position_++];
    }

    mutable std::mutex scriptMutex_;
    std::vector<Response> script_;
    std::size_t position_ = 0;
};

}  // namespace Velgar::Networking::Testing
