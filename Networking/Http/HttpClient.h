// IHttpClient: the one interface through which requests are made, and the
// factory of the library's own clients.
//
//   using namespace Velgar::Networking;
//   std::unique_ptr<IHttpClient> client = createHttpClient(HttpClientType::Cpr);
//   Request request;
//   request.url = Url("http://127.0.0.1:8080/");
//   Options options;
//   Response response = client->get(request, options);
//
// Every operation but start() is synchronous and runs on the calling thread,
// callbacks included; start() runs a request on an event loop instead. The
// library's clients hold no state, so one instance may serve several threads
// (and loops) at once. Adapters (Networking/Adapters/Adapters.h) implement
// the same interface and stack over any client, a host's own included.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <Networking/Export.h>
#include <Networking/Http/ClientSettings.h>
#include <Networking/Http/Request.h>
#include <Networking/Http/Response.h>
#include <Networking/Http/TransferLoop.h>

namespace Velgar::Networking {

class ORB_NETWORKING_API IHttpClient {
public:
    virtual ~IHttpClient();

    virtual Response get(const Request& request, const Options& options) = 0;
    virtual Response head(const Request& request, const Options& options) = 0;
    // Multipart form post; the parts are sent in vector order.
    virtual Response post(const Request& request, const std::vector<MultipartPart>& parts,
                          const Options& options) = 0;
    // Post of a body. The library adds no content type of its own: without a
    // Content-Type in the request, libcurl's default
    // "application/x-www-form-urlencoded" goes out.
    virtual Response post(const Request& request, const std::string& body,
                          const Options& options) = 0;

    // Any HTTP method, with a body sent as is. `method` must be an HTTP token
    // (letter case kept); anything else gives ErrorCode::NotPerformed before
    // any transfer. This default hands "GET", "HEAD" and "POST" to the
    // operations above and answers every other method with NotPerformed, so
    // clients written before it keep working.
    //
    //   client->send(request, "PUT", R"({"name":"orb"})", options);
    virtual Response send(const Request& request, const std::string& method,
                          const std::string& body, const Options& options);

    // Starts the request on `loop` (Networking/Http/TransferLoop.h) and
    // returns at once; `done` is called with the response on the thread that
    // drives the loop, once, never from inside start(). The records are
    // copied: the caller's may go as soon as start() returns; the client
    // itself must outlive the transfers it started (or the loop). The
    // library's clients and adapters run the request without blocking. This
    // default, for a client that does not override it, calls send() (or the
    // multipart post()) the next time the loop is driven: that call blocks
    // the loop's thread while it runs.
    //
    //   TransferId id = client->start(loop, request, "GET", "", options,
    //                                 [](Response response) { use(response); });
    virtual TransferId start(TransferLoop& loop, const Request& request, const std::string& method,
                             const std::string& body, const Options& options,
                             std::function<void(Response)> done);
    // The same for a multipart form post.
    virtual TransferId start(TransferLoop& loop, const Request& request,
                             const std::vector<MultipartPart>& parts, const Options& options,
                             std::function<void(Response)> done);
};

// start() with a future instead of a completion, for code that prefers one.
// The future is ready only once the loop has been driven far enough: waiting
// on it on the loop's own thread without driving the loop never ends. When a
// callback of the transfer throws, the future holds that exception (and the
// call driving the loop rethrows it as well).
ORB_NETWORKING_API std::future<Response> startFuture(IHttpClient& client, TransferLoop& loop,
                                                     const Request& request,
                                                     const std::string& method,
                                                     const std::string& body,
                                                     const Options& options);

enum class HttpClientType : std::int32_t {
    // Carries requests out over the network.
    Cpr = 0,
    // Performs nothing; answers every request with an empty Ok response.
    Stub = 1,
};

// Throws std::runtime_error("Unknown HttpClientType provided") for any other value.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> createHttpClient(HttpClientType type);
// The same, with settings for every request of the client (see
// Networking/Http/ClientSettings.h). The stub client ignores them.
ORB_NETWORKING_API std::unique_ptr<IHttpClient> createHttpClient(HttpClientType type,
                                                                 const ClientSettings& settings);

}  // namespace Velgar::Networking
