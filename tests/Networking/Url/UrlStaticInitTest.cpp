// A Url parsed by a static initialiser that runs before those of the library's
// own objects: here the test's object file precedes the library's in the link
// of the static build, so its initialiser runs first.
#include <Networking/Url/Url.h>

#include <gtest/gtest.h>

namespace {

const Velgar::Networking::Url parsedEarly("http://host:8080/p?a=1#f");

TEST(UrlStaticInit, ParsesBeforeTheLibraryIsInitialised) {
    EXPECT_TRUE(parsedEarly.isValid());
    EXPECT_EQ(parsedEarly.toString(), "http://host:8080/p?a=1#f");
}

}  // namespace
