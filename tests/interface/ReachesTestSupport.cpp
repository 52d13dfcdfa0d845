// Must not compile: a host linking the shared library reaches only the public
// headers, never the repository's tests or internals.
#include <tests/Support/TestServer.h>

int main() {
    return 0;
}
