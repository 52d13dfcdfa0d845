// LoopRequest: one request of the network client carried out on a
// TransferLoop, with the same hop chain (Networking/Hops/HopChain.h) and
// exchanges (Networking/Transport/Exchange.h) as a blocking call; the loop's
// events drive it instead of a wait. Internal to the library.
//
//   detail::LoopCall call{request, options, "GET"};
//   TransferId id = detail::LoopRequest::start(core, context, std::move(call),
//                                              std::move(target), done);
//
// The client's limits (ClientSettings::maxTransfers, maxTransfersPerHost)
// hold per loop: a request past one waits, in order, for one of the same
// client to end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Networking/Http/Request.h>
#include <Networking/Http/Response.h>
#include <Networking/Transport/ClientContext.h>
#include <Networking/Transport/LoopCore.h>
#include <Networking/Transport/RequestTarget.h>

namespace Velgar::Networking::detail {

// The records of one request, copied: the caller's may go at once.
struct LoopCall {
    Request request;
    Options options;
    std::string method;
    // Sent when `hasBody` (GET and HEAD have none); `parts` make a form
    // instead when `hasParts`.
    bool hasBody = false;
    std::string body;
    bool hasParts = false;
    std::vector<MultipartPart> parts;
};

class LoopRequest final : public LoopTask {
public:
    // Runs `call` to `target` (read from call.request.url, not refused) on
    // the loop; `done` follows on the driving thread.
    static TransferId start(LoopCore& core, std::shared_ptr<const ClientContext> context,
                            LoopCall call, RequestTarget target,
                            std::function<void(Response)> done);

    LoopRequest(LoopCore& core, std::shared_ptr<const ClientContext> context, LoopCall call,
                std::function<void(Response)> done);
    ~LoopRequest() override;

    void cancel() override;
    void easyDone(CURL* easy, CURLcode code) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Velgar::Networking::detail
