// Compiled with the shared library's include directories alone: the public
// header must be found, the repository's tests (or internals) must not.
#include <Networking/Networking.h>

#include <tests/Support/TestServer.h>
