#include <Networking/Http/Detail/StubHttpClient.h>

#include <utility>

#include <Networking/Http/Detail/HeaderCheck.h>
#include <Networking/Transport/LoopCore.h>

namespace Velgar::Networking::detail {
namespace {

Response emptyOk() {
    Response response;
    // Needed because a default Response starts as NotPerformed; statusCode stays 0, so a caller
    // testing for 200 sees no match.
    response.error.code = ErrorCode::Ok;
    return response;
}

}  // namespace

Response StubHttpClient::get(const Request&, const Options&) { return emptyOk(); }

Response StubHttpClient::head(const Request&, const Options&) { return emptyOk(); }

Response StubHttpClient::post(const Request&, const std::vector<MultipartPart>&, const Options&) {
    return emptyOk();
}

Response StubHttpClient::post(const Request&, const std::string&, const Options&) {
    return emptyOk();
}

// A method that is no token is refused here too, as every client refuses it.
Response StubHttpClient::send(const Request&, const std::string& method, const std::string&,
                              const Options&) {
    std::string refused = refusedMethodMessage(method);
    if (!refused.empty()) {
        // The code keeps its default, NotPerformed.
        Response response;
        response.error.message = std::move(refused);
        return response;
    }
    return emptyOk();
}

TransferId StubHttpClient::start(TransferLoop& loop, const Request& request,
                                 const std::string& method, const std::string& body,
                                 const Options& options, std::function<void(Response)> done) {
    return answerOnLoop(LoopCore::of(loop), send(request, method, body, options), std::move(done));
}

TransferId StubHttpClient::start(TransferLoop& loop, const Request&,
                                 const std::vector<MultipartPart>&, const Options&,
                                 std::function<void(Response)> done) {
    return answerOnLoop(LoopCore::of(loop), emptyOk(), std::move(done));
}

}  // namespace Velgar::Networking::detail
