/*
 * Checks a wrapper that rejects null pointers, both at run time through an exception and at
 * compile time through type traits. The cases wrap a shared_ptr where ownership matters, because
 * its use count shows whether a pointer was shared, kept or given up. A unique_ptr stands for a
 * pointer that cannot be copied. The static_assert lines stop the build instead of failing a run,
 * and the cases share no state, so their order does not matter.
 */
#include <Utility/NotNull.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using StringPointer = std::shared_ptr<std::string>;

TEST(NotNullTest, RefusesANullPointer) {
    EXPECT_THROW(Velgar::NotNull<StringPointer>{StringPointer()}, std::invalid_argument);
    EXPECT_THROW(Velgar::NotNull<std::unique_ptr<int>>{std::unique_ptr<int>()},
                 std::invalid_argument);
}

TEST(NotNullTest, NullLiteralDoesNotCompile) {
    // A shared_ptr itself converts from nullptr, so the wrapper has to rule the literal out on
    // purpose. Otherwise the mistake would compile and only throw at run time.
    static_assert(!std::is_constructible_v<Velgar::NotNull<StringPointer>, std::nullptr_t>);
    // Only explicit construction: a plain pointer never turns into a NotNull unnoticed.
    static_assert(!std::is_convertible_v<StringPointer, Velgar::NotNull<StringPointer>>);
}

TEST(NotNullTest, HoldsTheSamePointerAndSharesOwnership) {
    auto text = std::make_shared<std::string>("held");
    Velgar::NotNull<StringPointer> notNull(text);

    EXPECT_EQ(notNull.get(), text);
    EXPECT_EQ(text.use_count(), 2);
    static_assert(std::is_same_v<decltype(notNull.get()), const StringPointer&>);

    // Drops the count from 2 to 1. The string survives this only because the wrapper owns a share
    // of it.
    text.reset();
    EXPECT_EQ(*notNull, "held");
    EXPECT_EQ(notNull.get().use_count(), 1);
}

TEST(NotNullTest, ReachesThePointee) {
    Velgar::NotNull<StringPointer> notNull(std::make_shared<std::string>("abc"));
    EXPECT_EQ(notNull->size(), 3u);
    (*notNull).append("d");
    notNull->append("e");
    EXPECT_EQ(*notNull.get(), "abcde");
}

TEST(NotNullTest, CopiesShareTheOnePointee) {
    Velgar::NotNull<StringPointer> first(std::make_shared<std::string>("x"));
    Velgar::NotNull<StringPointer> second = first;
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first.get().use_count(), 2);
}

// A moved-from NotNull must still hold its pointer: a move that emptied the
// source would break the invariant that the class exists for.
TEST(NotNullTest, MovingLeavesTheSourceNonNull) {
    Velgar::NotNull<StringPointer> source(std::make_shared<std::string>("kept"));
    Velgar::NotNull<StringPointer> constructed(std::move(source));
    ASSERT_NE(source.get(), nullptr);
    EXPECT_EQ(*source, "kept");

    Velgar::NotNull<StringPointer> assigned(std::make_shared<std::string>("other"));
    assigned = std::move(source);
    ASSERT_NE(source.get(), nullptr);
    EXPECT_EQ(*assigned, "kept");
    // The three owners are source, constructed and assigned. A move that emptied its source would
    // give a lower count.
    EXPECT_EQ(source.get().use_count(), 3);

    // Where a copy is impossible, so is a move.
    static_assert(!std::is_move_constructible_v<Velgar::NotNull<std::unique_ptr<int>>>);
    static_assert(!std::is_move_assignable_v<Velgar::NotNull<std::unique_ptr<int>>>);
}

TEST(NotNullTest, DeducesTheHeldType) {
    auto text = std::make_shared<std::string>("deduced");
    Velgar::NotNull deduced(text);
    static_assert(std::is_same_v<decltype(deduced), Velgar::NotNull<StringPointer>>);
    EXPECT_EQ(*deduced, "deduced");
}

}  // namespace
