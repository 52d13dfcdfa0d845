#include <Networking/Version.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// The header is generated at configure time and the library built from it; a
// stale copy of either, or a template that loses a part, shows up here.
TEST(Version, HeaderLibraryAndProjectAgree) {
    const std::string parts = std::to_string(ORB_NETWORKING_VERSION_MAJOR) + "." +
                              std::to_string(ORB_NETWORKING_VERSION_MINOR) + "." +
                              std::to_string(ORB_NETWORKING_VERSION_PATCH);
    EXPECT_EQ(parts, ORB_NETWORKING_VERSION_STRING);
    EXPECT_EQ(std::string(Velgar::Networking::version()), ORB_NETWORKING_VERSION_STRING);
    EXPECT_EQ(std::string(Velgar::Networking::version()), ORB_EXPECTED_VERSION);
}

}  // namespace
