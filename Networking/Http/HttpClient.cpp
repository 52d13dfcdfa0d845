#include <Networking/Http/HttpClient.h>

#include <stdexcept>

#include <Networking/Http/Detail/CprHttpClient.h>
#include <Networking/Http/Detail/StubHttpClient.h>

namespace Velgar::Networking {

// Out of line so that the interface's vtable and type information live in, and
// are exported from, the library.
IHttpClient::~IHttpClient() = default;

std::unique_ptr<IHttpClient> createHttpClient(HttpClientType type) {
    switch (type) {
        case HttpClientType::Cpr:
            return std::make_unique<CprHttpClient>();
        case HttpClientType::Stub:
            return std::make_unique<StubHttpClient>();
    }
    throw std::runtime_error("Unknown HttpClientType provided");
}

}  // namespace Velgar::Networking
