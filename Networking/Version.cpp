/*
 * Hands out the version text fixed when this source is compiled.
 */
#include <Networking/Version.h>

namespace Velgar::Networking {

const char* version() {
    return ORB_NETWORKING_VERSION_STRING;
}

}  // namespace Velgar::Networking
