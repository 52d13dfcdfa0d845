// Socket pieces shared by the raw loopback servers; internal to the support
// library.
#pragma once

#include <string>

namespace Velgar::Testing::detail {

// Binds `descriptor` to 127.0.0.1 on a port the OS chooses; returns the port,
// or -1.
int bindLoopback(int descriptor);

// Reads until the end of the request head, the peer's end, or a second of
// silence; what was read past the head stays in the result.
std::string readRequestHead(int connection);

// Reads the body after the head in `received` until it holds all that the
// head's Content-Length announces (none without one), the peer's end, or a
// second of silence.
void readBody(int connection, std::string& received);

// Sends all of `data` unless the peer goes away.
void sendAll(int connection, const std::string& data);

}  // namespace Velgar::Testing::detail
