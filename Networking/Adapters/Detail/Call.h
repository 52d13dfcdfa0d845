// One call of an IHttpClient operation as a value: which operation, and what
// it was given. An adapter changes a call with `with` and makes it on the
// client below with `on` (or starts it on a loop with `startOn`), so that its
// one job is written once for all five operations and both starts. Internal
// to the library.
//
//   Response forward(const detail::Call& call) override {
//       Request copy = call.request();
//       copy.url.setProtocol("https");
//       return call.with(copy).on(wrapped());
//   }
//
// A Call only refers to its parts: everything it names must outlive it, which
// holds for the caller's arguments and for copies made in the same scope.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Networking/Http/HttpClient.h>

namespace Velgar::Networking::detail {

enum class Operation : unsigned char { Get, Head, PostForm, PostBody, Send };

class Call {
public:
    static Call get(const Request& request, const Options& options) {
        return Call(Operation::Get, request, options, nullptr, nullptr, nullptr);
    }
    static Call head(const Request& request, const Options& options) {
        return Call(Operation::Head, request, options, nullptr, nullptr, nullptr);
    }
    static Call post(const Request& request, const std::vector<MultipartPart>& parts,
                     const Options& options) {
        return Call(Operation::PostForm, request, options, &parts, nullptr, nullptr);
    }
    static Call post(const Request& request, const std::string& body, const Options& options) {
        return Call(Operation::PostBody, request, options, nullptr, &body, nullptr);
    }
    static Call send(const Request& request, const std::string& method, const std::string& body,
                     const Options& options) {
        return Call(Operation::Send, request, options, nullptr, &body, &method);
    }

    Operation operation() const { return operation_; }
    const Request& request() const { return *request_; }
    const Options& options() const { return *options_; }
    // The method this call asks for: "GET", "HEAD", "POST" or the one given
    // to send, as given.
    std::string_view method() const {
        switch (operation_) {
            case Operation::Get:
                return "GET";
            case Operation::Head:
                return "HEAD";
            case Operation::PostForm:
            case Operation::PostBody:
                return "POST";
            case Operation::Send:
                break;
        }
        return *method_;
    }

    // The same operation, form and body with another request or options.
    Call with(const Request& request) const {
        Call changed = *this;
        changed.request_ = &request;
        return changed;
    }
    Call with(const Options& options) const {
        Call changed = *this;
        changed.options_ = &options;
        return changed;
    }

    // Makes this call on `client`. Inline: it is on every adapter's path.
    Response on(IHttpClient& client) const {
        switch (operation_) {
            case Operation::Get:
                return client.get(*request_, *options_);
            case Operation::Head:
                return client.head(*request_, *options_);
            case Operation::PostForm:
                return client.post(*request_, *parts_, *options_);
            case Operation::PostBody:
                return client.post(*request_, *body_, *options_);
            case Operation::Send:
                break;
        }
        return client.send(*request_, *method_, *body_, *options_);
    }

    // Starts this call on `loop` through `client`; the transfer's id. A loop
    // starts a method and a body, or a multipart form.
    TransferId startOn(IHttpClient& client, TransferLoop& loop,
                       std::function<void(Response)> done) const {
        if (operation_ == Operation::PostForm) {
            return client.start(loop, *request_, *parts_, *options_, std::move(done));
        }
        static const std::string noBody;
        return client.start(loop, *request_, std::string(method()),
                            body_ != nullptr ? *body_ : noBody, *options_, std::move(done));
    }

private:
    Call(Operation operation, const Request& request, const Options& options,
         const std::vector<MultipartPart>* parts, const std::string* body,
         const std::string* method)
        : operation_(operation), request_(&request), options_(&options), parts_(parts),
          body_(body), method_(method) {}

    Operation operation_;
    const Request* request_;
    const Options* options_;
    const std::vector<MultipartPart>* parts_;
    const std::string* body_;
    const std::string* method_;
};

}  // namespace Velgar::Networking::detail
