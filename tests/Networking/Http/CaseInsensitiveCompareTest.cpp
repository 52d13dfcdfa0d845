/*
 * Pins the order that header names sort by and what a map built on that order does with them.
 * Pairs of strings go through the comparator in both directions, so each row fixes "before",
 * "equivalent" or "after". The map tests then show the effect on insertion, lookup and iteration,
 * also with a Turkish locale in force.
 */
#include <Networking/Http/CaseInsensitiveCompare.h>

#include <gtest/gtest.h>

#include <string>

#include <Support/TestLocale.h>

using Velgar::Networking::CaseInsensitiveCompare;
using Velgar::Networking::HeaderMap;

namespace {

struct OrderCase {
    std::string a;
    std::string b;
    // -1: a before b, 0: equivalent, 1: b before a.
    int order;
};

void PrintTo(const OrderCase& c, std::ostream* out) {
    *out << "'" << c.a << "' vs '" << c.b << "'";
}

class CaseInsensitiveOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(CaseInsensitiveOrder, ComparesLowerCasedBytes) {
    const CaseInsensitiveCompare less;
    const OrderCase& c = GetParam();
    // Both directions are asked because a map treats two keys as one only when neither is less
    // than the other; order 0 therefore needs false twice.
    EXPECT_EQ(less(c.a, c.b), c.order < 0);
    EXPECT_EQ(less(c.b, c.a), c.order > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CaseInsensitiveOrder,
    testing::Values(OrderCase{"Content-Type", "content-type", 0}, OrderCase{"ETAG", "etag", 0},
                    OrderCase{"", "", 0}, OrderCase{"", "a", -1}, OrderCase{"ab", "abc", -1},
                    OrderCase{"AB", "abc", -1}, OrderCase{"abd", "ABC", 1},
                    // "A" compares as "a", which lies above "_".
                    OrderCase{"X_", "XA", -1}, OrderCase{"X_", "Xa", -1},
                    OrderCase{"Z", "a", 1}, OrderCase{"[", "a", -1}, OrderCase{"@", "`", -1},
                    // Bytes compare unsigned, and only A to Z are folded.
                    OrderCase{"z", "\x80", -1}, OrderCase{"\xc9", "\xe9", -1},
                    OrderCase{std::string("a\0b", 3), std::string("a\0B", 3), 0},
                    OrderCase{std::string("a\0", 2), "a", 1}));

TEST(HeaderMap, KeepsTheFirstSpellingOfAName) {
    HeaderMap headers;
    headers.emplace("Content-Type", "text/plain");
    EXPECT_FALSE(headers.emplace("content-type", "text/html").second);
    // Finds the entry under its other spelling and replaces only the value; a map never rewrites a
    // stored key.
    headers["CONTENT-TYPE"] = "application/json";
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers.begin()->first, "Content-Type");
    EXPECT_EQ(headers.begin()->second, "application/json");
    EXPECT_EQ(headers.count("content-TYPE"), 1u);
}

TEST(HeaderMap, OrdersByLowerCasedName) {
    // Each value is the expected position of its name. "X_" comes before "XA" because '_' (0x5F)
    // lies below 'a' (0x61), though above 'A' (0x41).
    const HeaderMap headers{{"b", "2"}, {"A", "1"}, {"X_", "4"}, {"XA", "5"}, {"C", "3"}};
    std::string order;
    for (const auto& [name, value] : headers) {
        order += value;
    }
    EXPECT_EQ(order, "12345");
}

// In a Turkish session tolower('I') is 'I' (its lower case is the dotless
// letter): header names must still fold by ASCII only.
TEST(HeaderMap, FoldsAsciiOnlyUnderATurkishLocale) {
    const std::string turkish = Velgar::Testing::findLocale("tr_TR");
    if (turkish.empty()) {
        GTEST_SKIP() << Velgar::Testing::missingLocaleMessage("tr_TR");
    }
    const Velgar::Testing::GlobalLocale scope(turkish);
    HeaderMap headers;
    headers.emplace("X-Request-ID", "1");
    EXPECT_FALSE(headers.emplace("x-request-id", "2").second);
    EXPECT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers.count("x-request-Id"), 1u);
    EXPECT_EQ(headers.count("IF-MATCH"), 0u);
    headers.emplace("if-match", "3");
    EXPECT_EQ(headers.at("IF-MATCH"), "3");
    // The order stays that of the lower-cased names.
    const CaseInsensitiveCompare less;
    // Folded, 'i' (0x69) lies above 'h' (0x68). An unfolded 'I' (0x49) would lie below it and make
    // this true.
    EXPECT_FALSE(less("I", "h"));
    EXPECT_FALSE(less("i", "I"));
    EXPECT_FALSE(less("I", "i"));
}

TEST(CaseInsensitiveCompare, AssignmentsAreHarmless) {
    CaseInsensitiveCompare a;
    const CaseInsensitiveCompare b;
    a = b;
    a = CaseInsensitiveCompare();
    // Unfolded, 'B' (0x42) would come before 'a' (0x61), so the pair shows that the assigned
    // comparator still folds.
    EXPECT_TRUE(a("a", "B"));
    EXPECT_FALSE(a("B", "a"));
}

}  // namespace
