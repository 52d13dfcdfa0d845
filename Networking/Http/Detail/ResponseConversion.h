// Turns what the transport produced into the library's Response. Internal to
// the library.
#pragma once

#include <Networking/Http/Response.h>
#include <Networking/Hops/Session.h>

namespace Velgar::Networking::detail {

// A refused transfer gives the default Response with the refusal as its
// message. Throws std::runtime_error("Uknown cpr::ErrorCode provided") when
// the transport's error is outside the conversion table. The first form
// moves the body and the fields out of `source`.
Response convertResponse(TransferResult&& source);
Response convertResponse(const TransferResult& source);

// The library's code for a transport error. Throws
// std::runtime_error("Uknown cpr::ErrorCode provided") for a value outside
// 0 to 17 other than 1000.
ErrorCode convertErrorCode(TransportError code);

}  // namespace Velgar::Networking::detail
