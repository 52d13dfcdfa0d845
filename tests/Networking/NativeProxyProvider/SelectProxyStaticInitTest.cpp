// A proxy list read by a static initialiser that runs before those of the
// library's own objects: the test's object file precedes the library's in the
// link of the static build, so its initialiser runs first.
#include <Networking/NativeProxyProvider/SelectProxy.h>

#include <gtest/gtest.h>

namespace {

using Velgar::Networking::IProxyProvider;

const IProxyProvider::Proxy selectedEarly =
    Velgar::Networking::detail::selectProxy("http=alpha:80 https=beta:443", "https");

TEST(SelectProxyStaticInit, SelectsBeforeTheLibraryIsInitialised) {
    EXPECT_EQ(selectedEarly.type, IProxyProvider::ProxyType::Https);
    EXPECT_EQ(selectedEarly.host, "beta");
    EXPECT_EQ(selectedEarly.port, 443);
}

}  // namespace
