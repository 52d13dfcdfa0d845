#include <Networking/Http/HttpClient.h>

namespace Velgar::Networking {

// Out of line so that the interface's vtable and type information live in, and
// are exported from, the library.
IHttpClient::~IHttpClient() = default;

}  // namespace Velgar::Networking
