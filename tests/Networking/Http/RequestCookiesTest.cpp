// The Cookie text of a request's own cookies.
#include <Networking/Transport/RequestCookies.h>

#include <gtest/gtest.h>

namespace {

using namespace Velgar::Networking::detail;

TEST(CookieFieldValue, JoinsEncodedPairsInMapOrder) {
    EXPECT_EQ(cookieFieldValue({{"b", "2"}, {"a b", "x;y"}, {"", "anonymous"}, {"e", ""}}),
              "=anonymous; a%20b=x%3By; b=2; e=");
    EXPECT_EQ(cookieFieldValue({}), "");
}

}  // namespace
