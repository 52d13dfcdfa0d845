// LoopFakeClient: a client that runs every call it is started with on the
// loop, as a transfer of its own: after the reply's delay (a loop timer) it
// hands the reply's head to headCallback, its chunks to writeCallback, and
// completes. Its blocking operations throw, so a test that passes shows
// that nothing below an adapter blocked the loop.
//
//   LoopFakeClient base([](const LoopFakeClient::Started& call) {
//       return LoopFakeClient::Reply{50ms, answer(200)};
//   });
//   adapter->start(loop, request, "GET", "", options, done);
//   loop.run();
//   EXPECT_EQ(base.started().size(), 1u);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <Networking/Http/HttpClient.h>
#include <Networking/Transport/LoopCore.h>

namespace Velgar::Networking::Testing {

inline Response answer(std::int32_t status, HeaderMap headers = {}, std::string text = {}) {
    Response response;
    response.statusCode = status;
    response.error.code = ErrorCode::Ok;
    response.headers = std::move(headers);
    response.text = std::move(text);
    return response;
}

inline Response failure(ErrorCode code) {
    Response response;
    response.error.code = code;
    response.error.message = "made up";
    return response;
}

class LoopFakeClient : public IHttpClient {
public:
    using Clock = std::chrono::steady_clock;

    struct Started {
        Request request;
        std::string method;
        std::string body;
        std::size_t parts = 0;
        Options options;
        Clock::time_point at;
        std::thread::id thread;
    };
    struct Reply {
        std::chrono::milliseconds delay{0};
        Response response;
        // Handed to writeCallback when set, else they make Response::text.
        std::vector<std::string> chunks = {};
    };

    explicit LoopFakeClient(std::function<Reply(const Started&)> reply) : reply_(std::move(reply)) {}

    Response get(const Request&, const Options&) override { return refuse(); }
    Response head(const Request&, const Options&) override { return refuse(); }
    Response post(const Request&, const std::vector<MultipartPart>&, const Options&) override {
        return refuse();
    }
    Response post(const Request&, const std::string&, const Options&) override { return refuse(); }

    TransferId start(TransferLoop& loop, const Request& request, const std::string& method,
                     const std::string& body, const Options& options,
                     std::function<void(Response)> done) override {
        return begin(loop, Started{request, method, body, 0, options, Clock::now(),
                                   std::this_thread::get_id()},
                     std::move(done));
    }
    TransferId start(TransferLoop& loop, const Request& request,
                     const std::vector<MultipartPart>& parts, const Options& options,
                     std::function<void(Response)> done) override {
        return begin(loop, Started{request, "POST", "", parts.size(), options, Clock::now(),
                                   std::this_thread::get_id()},
                     std::move(done));
    }

    const std::vector<Started>& started() const { return started_; }
    int cancelled() const { return cancelled_; }
    int abandoned() const { return abandoned_; }

private:
    class Transfer final : public detail::LoopTask {
    public:
        Transfer(LoopFakeClient& client, detail::LoopCore& core, Options options, Reply reply,
                 std::function<void(Response)> done)
            : client_(client), core_(core), options_(std::move(options)), reply_(std::move(reply)),
              done_(std::move(done)) {}

        void begin(TransferId id) {
            id_ = id;
            timer_ = core_.addTimer(reply_.delay, id, [this] { deliver(); });
        }
        void cancel() override {
            core_.cancelTimer(timer_);
            ++client_.cancelled_;
            finish(detail::cancelledOnLoop());
        }
        void abandon(const std::exception_ptr&) override { ++client_.abandoned_; }

    private:
        void deliver() {
            Response response = reply_.response;
            if (options_.headCallback &&
                !options_.headCallback(response.statusCode, response.headers)) {
                finish(failure(ErrorCode::RequestCancelled));
                return;
            }
            for (std::string& chunk : reply_.chunks) {
                if (options_.writeCallback) {
                    options_.writeCallback(std::move(chunk));
                } else {
                    response.text += chunk;
                }
            }
            finish(std::move(response));
        }
        void finish(Response response) {
            core_.complete(id_, [done = std::move(done_), response = std::move(response)] {
                done(response);
            });
        }

        LoopFakeClient& client_;
        detail::LoopCore& core_;
        Options options_;
        Reply reply_;
        std::function<void(Response)> done_;
        TransferId id_ = 0;
        detail::LoopCore::TimerId timer_ = 0;
    };

    static Response refuse() {
        throw std::logic_error("LoopFakeClient: a blocking call on the loop's path");
    }

    TransferId begin(TransferLoop& loop, Started started, std::function<void(Response)> done) {
        detail::LoopCore& core = detail::LoopCore::of(loop);
        Reply reply = reply_(started);
        auto transfer =
            std::make_unique<Transfer>(*this, core, started.options, std::move(reply), std::move(done));
        started_.push_back(std::move(started));
        Transfer& added = *transfer;
        const TransferId id = core.add(std::move(transfer));
        added.begin(id);
        return id;
    }

    std::function<Reply(const Started&)> reply_;
    std::vector<Started> started_;
    int cancelled_ = 0;
    int abandoned_ = 0;
};

}  // namespace Velgar::Networking::Testing
