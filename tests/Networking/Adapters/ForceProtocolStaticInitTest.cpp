// The force protocol adapter used from another translation unit's static
// initialiser, linked statically: that initialiser may run before any of the
// library's, so the protocol texts must need no initialisation of their own.
#include <Networking/Adapters/Adapters.h>

#include <Support/Doubles/RecordingHttpClient.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace Velgar::Networking {
namespace {

// The protocols that reached the client below, forced before main().
std::pair<std::string, std::string> forcedAtStaticInitialisation() {
    auto base = std::make_shared<Testing::RecordingHttpClient>();
    Request request;
    request.url = Url("ftp://example.com/file");
    const std::shared_ptr<IHttpClient> wrapped = base;
    addForceProtocolAdapter(NotNull(wrapped), ForceProtocolSettings::ForceHttp)
        ->get(request, Options{});
    const std::string http = base->lastCall().request.url.protocol();
    addForceProtocolAdapter(NotNull(wrapped), ForceProtocolSettings::ForceHttps)
        ->get(request, Options{});
    return {http, base->lastCall().request.url.protocol()};
}

const std::pair<std::string, std::string> forced = forcedAtStaticInitialisation();

TEST(ForceProtocolStaticInitTest, ProtocolTextsAreThereBeforeAnyInitialiserRuns) {
    EXPECT_EQ(forced.first, "http");
    EXPECT_EQ(forced.second, "https");
}

}  // namespace
}  // namespace Velgar::Networking
