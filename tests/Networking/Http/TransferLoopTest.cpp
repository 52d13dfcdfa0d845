// The loop's contract as a host sees it, over a host's own client that does
// not override start(): completions on the driving thread, once each, never
// from inside start() or cancel(); cancellation; exceptions; misuse refused.
#include <Networking/Http/HttpClient.h>
#include <Networking/Http/TransferLoop.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Velgar::Networking {
namespace {

// Answers every call with its method and URL in the body; counts the calls.
class HostClient : public IHttpClient {
public:
    Response get(const Request& request, const Options& options) override {
        return answer("GET", request, options);
    }
    Response head(const Request& request, const Options& options) override {
        return answer("HEAD", request, options);
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        return answer("POST " + std::to_string(parts.size()) + " parts", request, options);
    }
    Response post(const Request& request, const std::string&, const Options& options) override {
        return answer("POST", request, options);
    }

    int calls = 0;
    std::thread::id caller;

private:
    Response answer(const std::string& what, const Request& request, const Options& options) {
        ++calls;
        caller = std::this_thread::get_id();
        if (options.headCallback) {
            options.headCallback(200, {});  // lets a test throw from "inside" the transfer
        }
        Response response;
        response.statusCode = 200;
        response.error.code = ErrorCode::Ok;
        response.text = what + " " + request.url.toString();
        return response;
    }
};

Request requestFor(const std::string& url) {
    Request request;
    request.url = Url(url);
    return request;
}

TEST(TransferLoop, RunsEachStartedTransferAndCallsItsCompletionOnceOnTheDrivingThread) {
    HostClient client;
    TransferLoop loop;
    EXPECT_TRUE(loop.idle());
    std::vector<std::string> bodies;
    const TransferId first = client.start(loop, requestFor("http://a.test/1"), "GET", "", Options{},
                                          [&](Response response) { bodies.push_back(response.text); });
    MultipartPart part;
    part.name = "f";
    const TransferId second =
        client.start(loop, requestFor("http://a.test/2"), {part}, Options{},
                     [&](Response response) { bodies.push_back(response.text); });
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // Nothing runs inside start(): the loop has not been driven yet.
    EXPECT_EQ(client.calls, 0);
    EXPECT_FALSE(loop.idle());
    EXPECT_EQ(loop.timeout().count(), 0);

    loop.run();
    EXPECT_TRUE(loop.idle());
    EXPECT_EQ(client.caller, std::this_thread::get_id());
    EXPECT_EQ(bodies, (std::vector<std::string>{"GET http://a.test/1", "POST 1 parts http://a.test/2"}));
    EXPECT_EQ(loop.timeout().count(), -1);
    EXPECT_TRUE(loop.runFor(std::chrono::milliseconds(0)));
}

TEST(TransferLoop, ACompletionMayStartTheNextTransferOnTheSameLoop) {
    HostClient client;
    TransferLoop loop;
    int completed = 0;
    std::function<void(Response)> next = [&](Response) {
        if (++completed < 3) {
            client.start(loop, requestFor("http://a.test/"), "GET", "", Options{}, next);
        }
    };
    client.start(loop, requestFor("http://a.test/"), "GET", "", Options{}, next);
    loop.run();
    EXPECT_EQ(completed, 3);
}

TEST(TransferLoop, CancelEndsATransferWithItsCompletionCalledOnceOnTheNextDrive) {
    HostClient client;
    TransferLoop loop;
    std::vector<Response> responses;
    const TransferId id = client.start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                                       [&](Response response) { responses.push_back(response); });
    EXPECT_TRUE(loop.cancel(id));
    EXPECT_TRUE(responses.empty()) << "never called from inside cancel()";
    EXPECT_FALSE(loop.cancel(id)) << "already ended";
    EXPECT_FALSE(loop.cancel(id + 100)) << "no such transfer";
    EXPECT_EQ(loop.timeout().count(), 0) << "a completion is waiting";

    loop.run();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].error.code, ErrorCode::RequestCancelled);
    EXPECT_FALSE(responses[0].error.message.empty());
    EXPECT_EQ(client.calls, 0) << "cancelled before it ran";
    EXPECT_FALSE(loop.cancel(id));
}

TEST(TransferLoop, DestroyingTheLoopCompletesWhatIsLeftAsCancelled) {
    HostClient client;
    std::vector<ErrorCode> codes;
    {
        TransferLoop loop;
        for (int i = 0; i < 3; ++i) {
            client.start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                         [&](Response response) { codes.push_back(response.error.code); });
        }
    }
    EXPECT_EQ(codes, std::vector<ErrorCode>(3, ErrorCode::RequestCancelled));
    EXPECT_EQ(client.calls, 0);
}

TEST(TransferLoop, AnExceptionFromACallbackLeavesTheDrivingCallAndTheLoopStaysUsable) {
    HostClient client;
    TransferLoop loop;
    int completions = 0;
    client.start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                 [&](Response) { throw std::runtime_error("completion failed"); });
    Options throwing;
    throwing.headCallback = [](std::int32_t, const HeaderMap&) -> bool {
        throw std::runtime_error("head callback failed");
    };
    client.start(loop, requestFor("http://a.test/"), "GET", "", throwing,
                 [&](Response) { ++completions; });
    client.start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                 [&](Response) { ++completions; });

    std::vector<std::string> thrown;
    while (!loop.idle()) {
        try {
            loop.run();
        } catch (const std::runtime_error& error) {
            thrown.push_back(error.what());
        }
    }
    // A transfer's callback ran before the completions.
    EXPECT_EQ(thrown, (std::vector<std::string>{"head callback failed", "completion failed"}));
    EXPECT_EQ(completions, 1) << "the transfer whose callback threw has no completion";

    client.start(loop, requestFor("http://a.test/"), "GET", "", Options{},
                 [&](Response) { ++completions; });
    loop.run();
    EXPECT_EQ(completions, 2);
}

TEST(TransferLoop, DrivingTheLoopFromItsOwnCallbackIsRefused) {
    HostClient client;
    TransferLoop loop;
    std::vector<std::string> refusals;
    client.start(loop, requestFor("http://a.test/"), "GET", "", Options{}, [&](Response) {
        for (const auto& drive : std::vector<std::function<void()>>{
                 [&] { loop.run(); }, [&] { loop.runFor(std::chrono::milliseconds(1)); },
                 [&] { loop.processTimeout(); }, [&] { loop.process(NativeSocket{}, 0); }}) {
            try {
                drive();
            } catch (const std::logic_error& error) {
                refusals.push_back(error.what());
            }
        }
    });
    loop.run();
    ASSERT_EQ(refusals.size(), 4u);
    EXPECT_EQ(refusals[0], "TransferLoop::run called from inside a callback of the same loop");
    EXPECT_EQ(refusals[3], "TransferLoop::process called from inside a callback of the same loop");
}

TEST(TransferLoop, DestroyingTheLoopInsideItsOwnCompletionIsRefusedWithoutACrash) {
    HostClient client;
    auto loop = std::make_unique<TransferLoop>();
    TransferLoop* driven = loop.get();
    std::vector<ErrorCode> others;
    client.start(*loop, requestFor("http://a.test/"), "GET", "", Options{}, [&](Response) {
        client.start(*loop, requestFor("http://a.test/"), "GET", "", Options{},
                     [&](Response response) { others.push_back(response.error.code); });
        loop.reset();
    });
    try {
        driven->run();
        FAIL() << "run() must report the loop's end";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("destroyed from inside one of its own callbacks"),
                  std::string::npos);
    }
    EXPECT_EQ(loop, nullptr);
    EXPECT_EQ(others, std::vector<ErrorCode>{ErrorCode::RequestCancelled});
}

TEST(TransferLoop, AFutureIsReadyOnceTheLoopRanAndCarriesACallbacksException) {
    HostClient client;
    TransferLoop loop;
    std::future<Response> fine = startFuture(client, loop, requestFor("http://a.test/f"), "GET", "", {});
    Options throwing;
    throwing.headCallback = [](std::int32_t, const HeaderMap&) -> bool {
        throw std::invalid_argument("refused");
    };
    std::future<Response> failing =
        startFuture(client, loop, requestFor("http://a.test/g"), "GET", "", throwing);
    EXPECT_EQ(fine.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_THROW(loop.run(), std::invalid_argument);
    loop.run();
    EXPECT_EQ(fine.get().text, "GET http://a.test/f");
    EXPECT_THROW(failing.get(), std::invalid_argument);

    auto ending = std::make_unique<TransferLoop>();
    std::future<Response> cancelled =
        startFuture(client, *ending, requestFor("http://a.test/h"), "GET", "", {});
    ending.reset();
    EXPECT_EQ(cancelled.get().error.code, ErrorCode::RequestCancelled);
}

}  // namespace
}  // namespace Velgar::Networking
