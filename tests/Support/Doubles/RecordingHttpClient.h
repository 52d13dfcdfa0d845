// RecordingHttpClient: an IHttpClient test double that performs nothing and
// remembers every call made on it, for testing adapters.
//
//   auto base = std::make_shared<Velgar::Networking::Testing::RecordingHttpClient>();
//   auto adapter = addForceProtocolAdapter(Velgar::NotNull<std::shared_ptr<IHttpClient>>(base),
//                                          ForceProtocolSettings::ForceHttp);
//   adapter->get(request, options);
//   ASSERT_EQ(base->callCount(), 1u);
//   RecordedCall call = base->lastCall();
//   EXPECT_EQ(call.operation, Operation::Get);
//   EXPECT_EQ(call.request.url.protocol(), "http");
//   EXPECT_EQ(call.options.timeout, options.timeout);
//
// Each of the five operations, send included, stores a copy of what reached
// the double as one RecordedCall (operation, method, Request, Options, and the
// form or body) and answers with the fixed response
// (by default status 200, ErrorCode::Ok) or, when a responder is set, with what
// the responder returns for that call. A responder may also throw, to stand for
// a failing client. Safe to call from several threads at once; the responder
// runs outside the double's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Networking/Http/HttpClient.h>

namespace Velgar::Networking::Testing {

enum class Operation { Get, Head, PostMultipart, PostBody, Send };

// One call of an IHttpClient operation and what it was given.
struct RecordedCall {
    Operation operation = Operation::Get;
    Request request;
    Options options;
    // Only for Operation::PostMultipart.
    std::vector<MultipartPart> parts;
    // For Operation::PostBody and Operation::Send.
    std::string body;
    // "GET", "HEAD", "POST", or the method given to send.
    std::string method = "GET";
};

// Every operation, in the interface's order.
inline constexpr std::array<Operation, 5> everyOperation = {
    Operation::Get, Operation::Head, Operation::PostMultipart, Operation::PostBody,
    Operation::Send};

// A call of `operation` that carries what that operation takes: `parts` for a
// multipart post, `body` for a body post and for send, `method` for send.
inline RecordedCall makeCall(Operation operation, const Request& request, const Options& options,
                             const std::vector<MultipartPart>& parts, const std::string& body,
                             const std::string& method = "PUT") {
    RecordedCall call{operation, request, options, {}, {}, method};
    switch (operation) {
        case Operation::Get:
            call.method = "GET";
            break;
        case Operation::Head:
            call.method = "HEAD";
            break;
        case Operation::PostMultipart:
            call.parts = parts;
            call.method = "POST";
            break;
        case Operation::PostBody:
            call.body = body;
            call.method = "POST";
            break;
        case Operation::Send:
            call.body = body;
            break;
    }
    return call;
}

// Makes `call` on `client`.
inline Response invoke(IHttpClient& client, const RecordedCall& call) {
    switch (call.operation) {
        case Operation::Get:
            return client.get(call.request, call.options);
        case Operation::Head:
            return client.head(call.request, call.options);
        case Operation::PostMultipart:
            return client.post(call.request, call.parts, call.options);
        case Operation::PostBody:
            return client.post(call.request, call.body, call.options);
        case Operation::Send:
            return client.send(call.request, call.method, call.body, call.options);
    }
    throw std::logic_error("unknown operation");
}

// A response that a transfer which reached the server with `status` would give.
inline Response makeResponse(ErrorCode code, std::int32_t status = 0) {
    Response response;
    response.error.code = code;
    response.statusCode = status;
    if (code != ErrorCode::Ok) {
        response.error.message = "scripted failure";
    }
    return response;
}

class RecordingHttpClient : public IHttpClient {
public:
    using Responder = std::function<Response(const RecordedCall&)>;

    RecordingHttpClient() : response_(makeResponse(ErrorCode::Ok, 200)) {}
    explicit RecordingHttpClient(Response response) : response_(std::move(response)) {}

    Response get(const Request& request, const Options& options) override {
        return record({Operation::Get, request, options, {}, {}, "GET"});
    }
    Response head(const Request& request, const Options& options) override {
        return record({Operation::Head, request, options, {}, {}, "HEAD"});
    }
    Response post(const Request& request, const std::vector<MultipartPart>& parts,
                  const Options& options) override {
        return record({Operation::PostMultipart, request, options, parts, {}, "POST"});
    }
    Response post(const Request& request, const std::string& body,
                  const Options& options) override {
        return record({Operation::PostBody, request, options, {}, body, "POST"});
    }
    Response send(const Request& request, const std::string& method, const std::string& body,
                  const Options& options) override {
        return record({Operation::Send, request, options, {}, body, method});
    }

    // The response of every later call, unless a responder is set.
    void setResponse(Response response) {
        std::lock_guard<std::mutex> lock(mutex_);
        response_ = std::move(response);
    }
    // Decides the answer per call; takes precedence over setResponse.
    void setResponder(Responder responder) {
        std::lock_guard<std::mutex> lock(mutex_);
        responder_ = std::move(responder);
    }

    std::vector<RecordedCall> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::size_t callCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_.size();
    }
    // Throws std::logic_error when no call was made.
    RecordedCall lastCall() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (calls_.empty()) {
            throw std::logic_error("RecordingHttpClient: no call was recorded");
        }
        return calls_.back();
    }

private:
    Response record(RecordedCall call) {
        Responder responder;
        Response response;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(call);
            responder = responder_;
            response = response_;
        }
        return responder ? responder(call) : response;
    }

    mutable std::mutex mutex_;
    Response response_;
    Responder responder_;
    std::vector<RecordedCall> calls_;
};

}  // namespace Velgar::Networking::Testing
