#include <Networking/Http/Detail/StubHttpClient.h>

namespace Velgar::Networking {
namespace {

Response emptyOk() {
    Response response;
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

}  // namespace Velgar::Networking
