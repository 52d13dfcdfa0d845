// Turns what the transport produced into the library's Response. Internal to
// the library.
#pragma once

#include <Networking/Http/Response.h>
#include <Networking/Http/Transport/Response.h>

namespace Velgar::Networking {

// Throws std::runtime_error("Uknown cpr::ErrorCode provided") when the
// transport's code is outside the conversion table.
Response convertResponse(Transport::Response source);

// The library's code for a transport class. Throws
// std::runtime_error("Uknown cpr::ErrorCode provided") for a value outside
// 0 to 17 other than 1000.
ErrorCode convertErrorCode(Transport::ErrorCode code);

}  // namespace Velgar::Networking
