// The names of the library's error codes, for messages.
#pragma once

#include <Networking/Http/Response.h>

namespace Orbfetch {

const char* errorCodeName(Velgar::Networking::ErrorCode code);

}  // namespace Orbfetch
