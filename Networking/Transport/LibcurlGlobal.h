// libcurl's process-wide set-up, done once before the first handle is made
// (on Windows it also starts Winsock). Internal to the library.
#pragma once

namespace Velgar::Networking::detail {

// Thread-safe; throws std::runtime_error when libcurl cannot start.
void initialiseLibcurl();

}  // namespace Velgar::Networking::detail
