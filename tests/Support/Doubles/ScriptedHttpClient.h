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
#include <utility>
#include <vector>

#include <tests/Support/Doubles/RecordingHttpClient.h>
#include "Script.h"

namespace Velgar::Networking::Testing {

class ScriptedHttpClient : public RecordingHttpClient {
public:
    explicit ScriptedHttpClient(std::vector<Response> script)
        : script_("ScriptedHttpClient", std::move(script)) {
        setResponder([this](const RecordedCall&) { return script_.next(); });
    }

    // Responses not yet given out.
    std::size_t remaining() const { return script_.remaining(); }

private:
    Script<Response> script_;
};

}  // namespace Velgar::Networking::Testing
